// How long ago a commit was made, in the few words the recent-commits list has room for.

/** "now", "{m} min", "{h} h", "yesterday", or a short local date (with the year when not this one). */
export function relativeTime(seconds: number, now: Date = new Date()): string {
  const minutes = Math.round((now.getTime() / 1000 - seconds) / 60);
  if (minutes < 1) return 'now';
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} h`;
  if (Math.round(hours / 24) === 1) return 'yesterday';
  const date = new Date(seconds * 1000);
  return date.toLocaleDateString(undefined, {
    month: 'short',
    day: 'numeric',
    ...(date.getFullYear() === now.getFullYear() ? {} : { year: 'numeric' }),
  });
}
