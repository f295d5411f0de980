import { describe, expect, it } from 'vitest';
import { PhraseTable } from './phrase-table';

describe('the phrase table', () => {
  it('numbers each phrase once in the order made, and finds it again after growing', () => {
    const table = new PhraseTable(1);
    const made = new Map<string, number>();
    for (let a = 0; a < 40; a++) {
      const first = table.extend(0, a, a, 0);
      made.set(`${a}`, first);
      for (let b = 0; b < 30; b++) made.set(`${a} ${b}`, table.extend(first, b, a, 0));
    }
    expect(table.size).toBe(1 + 40 * 31);
    expect([...made.values()]).toEqual(Array.from({ length: 40 * 31 }, (_, i) => i + 1));
    for (const [key, phrase] of made) {
      const [a, b] = key.split(' ').map(Number);
      const first = table.find(0, a);
      expect(b === undefined ? first : table.find(first, b)).toBe(phrase);
      expect(table.length[phrase]).toBe(b === undefined ? 1 : 2);
      expect(table.segment[phrase]).toBe(a);
    }
    expect(table.find(0, 99)).toBe(-1);
    expect(table.extend(0, 3, 7, 7)).toBe(made.get('3'));
  });

  it('counts weight, occurrences and distinct sections', () => {
    const table = new PhraseTable(4);
    const phrase = table.extend(0, 5, 0, 0);
    for (const [weight, section] of [[1, 0], [3, 0], [1.5, 2], [1, 4], [1, 4]]) table.note(phrase, weight, section);
    expect([table.weight[phrase], table.count[phrase], table.sections[phrase]]).toEqual([7.5, 5, 3]);
  });
});
