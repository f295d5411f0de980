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
