import { describe, expect, it } from 'vitest';
import { commitStamp, dayLabel } from './commit-dates';

const at = (date: Date) => date.getTime() / 1000;

describe('dayLabel', () => {
  const now = new Date(2026, 5, 15, 9, 30);
  it.each<[string, Date, string]>([
    ['earlier today', new Date(2026, 5, 15, 0, 5), 'Today'],
    ['late yesterday', new Date(2026, 5, 14, 23, 59), 'Yesterday'],
    ['early yesterday', new Date(2026, 5, 14, 0, 1), 'Yesterday'],
  ])('reads %s as %j', (_name, date, label) => {
    expect(dayLabel(at(date), now)).toBe(label);
  });

  it('names the weekday within the week, a short date after it, and the year only for another year', () => {
    const threeDays = new Date(2026, 5, 12, 18, 0);
    expect(dayLabel(at(threeDays), now)).toBe(
      threeDays.toLocaleDateString(undefined, { weekday: 'long', month: 'short', day: 'numeric' }),
    );
    const twoWeeks = new Date(2026, 5, 1, 12, 0);
    expect(dayLabel(at(twoWeeks), now)).toBe(twoWeeks.toLocaleDateString(undefined, { month: 'short', day: 'numeric' }));
    const lastYear = new Date(2025, 11, 30, 12, 0);
    expect(dayLabel(at(lastYear), now)).toBe(
      lastYear.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' }),
    );
  });

  it('counts calendar days, not 24-hour spans, across a daylight-saving change', () => {
    // Whatever the zone, midnight to midnight rounds to whole days.
    expect(dayLabel(at(new Date(2026, 2, 29, 23, 0)), new Date(2026, 2, 30, 1, 0))).toBe('Yesterday');
    expect(dayLabel(at(new Date(2026, 9, 25, 0, 30)), new Date(2026, 9, 25, 23, 30))).toBe('Today');
  });
});

describe('commitStamp', () => {
  it('reads the short month and day, then the time with two-digit hours and minutes', () => {
    const time = new Date(2026, 2, 4, 7, 5);
    const stamp = commitStamp({ time: at(time) });
    expect(stamp).toBe(
      `${time.toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}, ${time.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })}`,
    );
    expect(stamp).toMatch(/07:05|7:05/);
  });
});
