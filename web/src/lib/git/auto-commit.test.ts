import { describe, expect, it } from 'vitest';
import { autoCommitMessage, isAutoCommitMessage, minutesUntilAutoCommit } from './auto-commit';
import { commitAuthor, parseGitPreferences } from './preferences.svelte';

describe('automatic commit messages', () => {
  it('writes the local date and time zero-padded', () => {
    expect(autoCommitMessage(new Date(2026, 0, 5, 7, 3, 9))).toBe('2026-01-05 07:03:09');
    expect(autoCommitMessage(new Date(2026, 11, 31, 23, 59, 58))).toBe('2026-12-31 23:59:58');
  });

  it.each([
    ['2026-01-05 07:03:09', true],
    ['  2026-01-05 07:03:09\n', true],
    ['2026-1-05 07:03:09', false],
    ['2026-01-05 07:03', false],
    ['2026-01-05T07:03:09', false],
    ['Fix 2026-01-05 07:03:09', false],
  ])('tells whether %j is an automatic message', (text, expected) => {
    expect(isAutoCommitMessage(text)).toBe(expected);
  });
});

describe('minutesUntilAutoCommit', () => {
  const start = Date.UTC(2026, 0, 1, 10, 0, 5);
  it.each<[number | null, number, number, number | null]>([
    [null, start, 10, null],
    // A change first seen at 10:00:05, read at the tick of 10:00:00, then at 10:00:20.
    [start, start - 5_000, 10, 11],
    [start, start + 15_000, 10, 10],
    [start, start + 10 * 60_000 - 1, 10, 1],
    [start, start + 10 * 60_000, 10, 0],
    [start, start + 11 * 60_000, 10, 0],
    [start, start + 4 * 60_000 + 1, 5, 1],
  ])('first %s, now %s, every %s minutes: %s', (first, now, interval, expected) => {
    expect(minutesUntilAutoCommit(first, now, interval)).toBe(expected);
  });
});

describe('git preferences', () => {
  const defaults = {
    autoCommit: true,
    intervalMinutes: 10,
    pushAfterCommit: true,
    pullOnOpen: true,
    commitBeforePublish: false,
    authorName: '',
    authorEmail: '',
  };

  it.each<[string, string | null, Partial<typeof defaults>]>([
    ['missing', null, {}],
    ['not JSON', '{oops', {}],
    ['an array', '[true]', {}],
    ['a number', '5', {}],
    ['an interval not in the list', '{"intervalMinutes":20}', {}],
    ['an interval as text', '{"intervalMinutes":"5"}', {}],
    ['a text in a boolean field', '{"autoCommit":"false","pushAfterCommit":0}', {}],
    ['a number in a text field', '{"authorName":7}', {}],
    [
      'every field set',
      '{"autoCommit":false,"intervalMinutes":30,"pushAfterCommit":false,"pullOnOpen":false,"commitBeforePublish":true,"authorName":" Ada ","authorEmail":"ada@example.org","extra":1}',
      { autoCommit: false, intervalMinutes: 30, pushAfterCommit: false, pullOnOpen: false, commitBeforePublish: true, authorName: ' Ada ', authorEmail: 'ada@example.org' },
    ],
  ])('reads %s', (_name, stored, expected) => {
    expect(parseGitPreferences(stored)).toEqual({ ...defaults, ...expected });
  });

  it('uses the author only when both fields are set after trimming', () => {
    expect(commitAuthor({ authorName: ' Ada ', authorEmail: ' ada@example.org ' })).toEqual({ name: 'Ada', email: 'ada@example.org' });
    expect(commitAuthor({ authorName: 'Ada', authorEmail: '  ' })).toBeNull();
    expect(commitAuthor({ authorName: '', authorEmail: 'ada@example.org' })).toBeNull();
  });
});
