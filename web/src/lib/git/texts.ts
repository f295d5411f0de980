// The git area's own sentences, in one place for the flows, the views and their tests.

export const GIT_TEXTS = {
  statusFailed: 'could not read git status',
  versionHistoryOn: 'Version history is on. Your first commit will hold everything in this folder.',
  couldNotTurnOn: (error: string) => `Could not turn on version history: ${error}`,
  committed: (id: string) => `Committed (${id}).`,
  committedAndPushed: (id: string) => `Committed and pushed (${id}).`,
  beforePublishing: (title: string, platform: string) => `Before publishing “${title.trim() || 'Untitled'}” to ${platform}`,
  pushed: (host: string) => `Pushed to ${host}.`,
  commitFirst: 'Commit your changes first, then sync.',
  conflicts: (count: number) =>
    count === 1
      ? 'One file changed in both places. Decide what to keep, then finish the merge.'
      : `${count} files changed in both places. Decide what to keep, then finish the merge.`,
  upToDate: (host: string) => `Up to date with ${host}.`,
  synced: (host: string) => `Synced with ${host}.`,
  nothingToPush: 'Nothing to push',
  /** What the core's refusal of a push says when the remote has commits the folder lacks. */
  pullFirst: "has commits you don't have yet",
  notOnRemote: (host: string) => `Not on ${host} yet: Sync sends your commits.`,
  newCommitsToPull: 'new commits',
  theRemote: 'the remote',
  mergeFinished: (id: string) => `Merge finished (${id}).`,
  mergeFinishedAndPushed: (id: string) => `Merge finished (${id}) and pushed.`,
  mergeCancelled: 'The merge was cancelled; everything is as it was before the sync.',
  remoteAdded: (host: string) => `Remote added. Sync to push your commits to ${host}.`,
} as const;

/** The text of a failure as the page shows it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
