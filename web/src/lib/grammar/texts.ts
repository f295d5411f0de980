// The grammar area's own texts, in one place for the components and their tests.

export const grammarTexts = {
  groupName: 'Grammar · on-device',
  unavailable: 'Unavailable',
  checking: 'Checking…',
  ready: 'Ready',
  updateAvailable: 'Update available',
  notInstalled: 'Not installed',
  unavailableView: "The grammar checker isn't available on this computer.",
  downloading: 'Downloading the grammar model…',
  updateNote:
    'This version of Sorvane comes with a newer grammar model. Update it to keep checking grammar; only the files that changed are downloaded.',
  installNote: (size: string) =>
    `Suggests grammar and punctuation fixes, sentence by sentence, for you to accept or dismiss. The model (${size}) is downloaded once; after that nothing you write ever leaves this computer.`,
  installedNote: 'The grammar model is on this computer; checks run here, and nothing you write leaves it.',
  updateButton: (size: string) => `Update (${size})`,
  downloadButton: (size: string) => `Download (${size})`,
  remove: 'Remove the model',
  upToDate: 'The grammar model is up to date.',
  ready_: 'Ready. From now on, grammar checks run entirely on this computer.',
  removed: 'The grammar model was removed from this computer.',
  statusFailed: 'could not read grammar checker status',
} as const;
