// The texts of the status bar's git segment.

/** "{n} change" or "{n} changes". */
export function changeCount(count: number): string {
  return `${count} ${count === 1 ? 'change' : 'changes'}`;
}

/** "Merging · {n} conflict(s)". */
export function mergeState(conflicts: number): string {
  return `Merging · ${conflicts} ${conflicts === 1 ? 'conflict' : 'conflicts'}`;
}

/** The automatic-commit state: off, on with nothing pending, due now, or the minutes left. */
export function autoCommitState(autoCommit: boolean, minutesLeft: number | null): string {
  if (!autoCommit) return 'Manual commits';
  if (minutesLeft === null) return 'Auto-commit on';
  if (minutesLeft === 0) return 'Auto-commit · now';
  return `Auto-commit · next in ${minutesLeft} min`;
}

/** What the sync button counts of a status: commits to pull and to push, "new" where only their being there is known. */
export interface SyncCountsOf {
  behind: number;
  ahead: number;
  hasUpstream?: boolean;
  unborn?: boolean;
}

/**
 * "↓{behind} ↑{ahead}". A remote that refused a push holds commits the status cannot count
 * before a pull fetches them, and a branch not yet on the remote has every commit to send:
 * those read "new", as the source-control panel says them, never 0.
 */
export function syncCounts(status: SyncCountsOf, remoteHasNewCommits: boolean): string {
  const behind = remoteHasNewCommits && status.behind === 0 ? 'new' : String(status.behind);
  const ahead = status.hasUpstream === false && status.unborn !== true && status.ahead === 0 ? 'new' : String(status.ahead);
  return `↓${behind} ↑${ahead}`;
}

/** The automatic-commit state during a merge: paused while automatic commits are on. */
export function mergeAutoCommitState(autoCommit: boolean): string {
  return autoCommit ? 'Auto-commit paused' : 'Manual commits';
}
