// How the history lists name the days and times of commits, in the local time zone.

const DAY_MS = 86_400_000;

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** "Today", "Yesterday", a weekday within the week, else a short date (the year when not this one). */
export function dayLabel(seconds: number, now: Date = new Date()): string {
  const date = new Date(seconds * 1000);
  // Midnights a daylight-saving change apart differ by 23 or 25 hours: rounding keeps whole days.
  const days = Math.round((localMidnight(now) - localMidnight(date)) / DAY_MS);
  if (days === 0) return 'Today';
  if (days === 1) return 'Yesterday';
  return date.toLocaleDateString(undefined, {
    ...(days < 7 ? { weekday: 'long' } : {}),
    month: 'short',
    day: 'numeric',
    ...(date.getFullYear() === now.getFullYear() ? {} : { year: 'numeric' }),
  });
}

/** The local time of a commit as "hh:mm". */
export function commitTime(seconds: number): string {
  return new Date(seconds * 1000).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

/** A commit's local date and time: short month and day, ", ", then "hh:mm". */
export function commitStamp(commit: { time: number }): string {
  const date = new Date(commit.time * 1000);
  return `${date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}, ${commitTime(commit.time)}`;
}
