// What the writer is told when a render of the document fails: one plain sentence, never a stack.

/** The reason a render of the document failed, as a short phrase. */
export function renderFailureReason(error: unknown): string {
  // The renderers read nested constructs by recursion: thousands of levels exhaust the stack.
  if (error instanceof RangeError && /call stack/i.test(error.message)) {
    return 'the document nests quotes, lists or emphasis too deeply (thousands of levels)';
  }
  if (error instanceof Error) return error.message.split('\n')[0];
  return String(error).split('\n')[0];
}

/** The one-line notice over a preview that still shows its last render. */
export function previewFailureNotice(error: unknown): string {
  return `The preview shows the last version it could render: ${renderFailureReason(error)}.`;
}
