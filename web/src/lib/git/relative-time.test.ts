import { describe, expect, it } from 'vitest';
import { relativeTime } from './relative-time';

describe('relativeTime', () => {
  const now = new Date(2026, 5, 15, 12, 0, 0);
  const ago = (seconds: number) => now.getTime() / 1000 - seconds;
  it.each<[string, number, string]>([
    ['a future time', -600, 'now'],
    ['20 seconds', 20, 'now'],
    ['90 seconds (halves round up)', 90, '2 min'],
    ['59 minutes', 59 * 60, '59 min'],
    ['5 hours', 5 * 3600, '5 h'],
    ['30 hours', 30 * 3600, 'yesterday'],
  ])('reads %s ago as %j', (_name, seconds, text) => {
    expect(relativeTime(ago(seconds), now)).toBe(text);
  });

  it('gives a short date from 36 hours on, with the year only for another year', () => {
    const shortDate = (date: Date, year: boolean) =>
      date.toLocaleDateString(undefined, { month: 'short', day: 'numeric', ...(year ? { year: 'numeric' } : {}) });
    expect(relativeTime(ago(36 * 3600), now)).toBe(shortDate(new Date(now.getTime() - 36 * 3600_000), false));
    const lastYear = new Date(2025, 10, 2, 9, 0, 0);
    expect(relativeTime(lastYear.getTime() / 1000, now)).toBe(shortDate(lastYear, true));
  });
});
