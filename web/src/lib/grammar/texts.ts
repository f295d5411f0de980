// The grammar area's own texts, in one place for the components and their tests.

export const grammarTexts = {
  groupName: 'Grammar · on-device',
  unavailable: 'Unavailable',
  checking: 'Checking…',
  ready: 'Ready',
  updateAvailable: 'Update available',
  notInstalled: 'Not installed',
  unavailableView: "The grammar checker isn't available on this computer.",
  noSourceView:
    'This copy of Sorvane was built without a source for the grammar model, so the model cannot be downloaded here. Copies of Sorvane packaged for release come with one.',
  downloading: 'Downloading the grammar model…',
  updateNote:
    'This version of Sorvane comes with a newer grammar model. Update it to keep checking grammar; only the files that changed are downloaded.',
  installNote: (size: string) =>
    `Suggests grammar and punctuation fixes, sentence by sentence, for you to accept or dismiss. The model (${size}) is downloaded once; after that nothing you write ever leaves this computer.`,
  updateButton: (size: string) => `Update (${size})`,
  downloadButton: (size: string) => `Download (${size})`,
  remove: 'Remove the model',
  upToDate: 'The grammar model is up to date.',
  ready_: 'Ready. From now on, grammar checks run entirely on this computer.',
  removed: 'The grammar model was removed from this computer.',
  statusFailed: 'could not read grammar checker status',
} as const;

export const checkerTexts = {
  check: 'Check grammar',
  checkTitle: 'Check grammar · Cmd/Ctrl+Shift+G',
  checking: 'Checking…',
  checkingProgress: (done: number, total: number) => `Checking… ${done}/${total}`,
  progressLabel: 'Sentences checked',
  punctuationOnly: 'Punctuation and capitals only',
  acceptAll: 'Accept all',
  dismissAll: 'Dismiss all',
  show: 'Show in editor',
  accept: 'Accept',
  dismiss: 'Dismiss',
  ignore: (word: string) => `Ignore “${word}”`,
  ignoreTitle: (word: string) => `Never suggest changing “${word}” again`,
  ignoredWords: (n: number) => `Ignored words (${n})`,
  stopIgnoring: 'stop ignoring',
  stopIgnoringTitle: (word: string) => `Stop ignoring “${word}”`,
  updateFirst: 'This version of Sorvane comes with a newer grammar model; update it first.',
  markdownOnly: 'The grammar checker reads Markdown documents; switch the editor to Markdown to use it.',
  none: 'No suggestions: the grammar model found nothing to change.',
  count: (n: number) => `${n} ${n === 1 ? 'suggestion' : 'suggestions'} to review.`,
  sentenceChanged: 'That sentence has changed since it was checked, so the suggestion was dropped.',
  saveFailed: 'could not save grammar settings',
} as const;
