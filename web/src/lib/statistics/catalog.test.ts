import { describe, expect, it } from 'vitest';
import {
  categoryLabels,
  formatCount,
  tierLabels,
  trophiesById,
  trophyCatalog,
  trophyCriterion,
  trophyProgressText,
} from './catalog';

const trophy = (id: string) => trophiesById.get(id)!;

describe('the trophy catalogue of the page', () => {
  it('has 100 frozen trophies: 50 bronze, 30 silver, 20 gold, ten per metric, ids unique', () => {
    expect(trophyCatalog).toHaveLength(100);
    expect(Object.isFrozen(trophyCatalog) && Object.isFrozen(trophyCatalog[0])).toBe(true);
    const count = (key: 'tier' | 'metric') =>
      trophyCatalog.reduce<Record<string, number>>((map, t) => ({ ...map, [t[key]]: (map[t[key]] ?? 0) + 1 }), {});
    expect(count('tier')).toEqual({ bronze: 50, silver: 30, gold: 20 });
    expect(new Set(Object.values(count('metric')))).toEqual(new Set([10]));
    expect(trophiesById.size).toBe(100);
    expect(trophyCatalog.filter((t) => t.windowDays !== undefined).map((t) => t.windowDays)).toEqual([
      5, 8, 7, 10, 14, 21, 30, 45, 60, 90,
    ]);
    expect([tierLabels.gold, categoryLabels.characters]).toEqual(['Gold', 'Characters']);
  });

  it.each([
    ['write.first_spark', 'Write 1 authored word.'],
    ['rhythm.four_in_seven', 'Write on 4 qualifying days in any 7-day window.'],
    ['volume.hundred_thousand', 'Write 100,000 authored words.'],
    ['practice.three_visits', 'Begin 3 sessions with eligible authored input.'],
    ['craft.day_150_graphemes', 'Write 150 authored characters in one day.'],
  ])('the criterion of %s reads "%s"', (id, text) => {
    expect(trophyCriterion(trophy(id), 'en-US')).toBe(text);
  });

  it('writes progress as the current value over the target with the progress text', () => {
    expect(trophyProgressText(trophy('volume.two_thousand_five_hundred'), 1250, 'en-US')).toBe(
      '1,250 / 2,500 authored words',
    );
    expect(trophyProgressText(trophy('rhythm.five_in_eight'), 2, 'en-US')).toBe('2 / 5 qualifying days in a 8-day window');
    expect(formatCount(1234567, 'de-DE')).toBe('1.234.567');
  });

  it('describes the windowed trophy the way its criterion does', () => {
    expect(trophy('rhythm.four_in_seven').description).toBe(trophyCriterion(trophy('rhythm.four_in_seven'), 'en-US'));
  });
});
