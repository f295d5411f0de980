// The clock of automatic commits: their message (the local date and time) and the minutes left
// before the next one.

const two = (value: number) => String(value).padStart(2, '0');

/** The automatic commit message: the local "YYYY-MM-DD hh:mm:ss" of a time. */
export function autoCommitMessage(date: Date = new Date()): string {
  const day = `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  return `${day} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

const AUTO_COMMIT_SHAPE = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

/** Whether a commit message has the shape of an automatic one. */
export function isAutoCommitMessage(text: string): boolean {
  return AUTO_COMMIT_SHAPE.test(text.trim());
}

/** Whole minutes (rounded up) until first + interval; 0 once due; null without a first change. */
export function minutesUntilAutoCommit(first: number | null, now: number, intervalMinutes: number): number | null {
  if (first === null) return null;
  const left = first + intervalMinutes * 60_000 - now;
  return left <= 0 ? 0 : Math.ceil(left / 60_000);
}
