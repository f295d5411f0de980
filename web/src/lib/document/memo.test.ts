import { describe, expect, it } from 'vitest';
import { BudgetMemo } from './memo';

describe('BudgetMemo', () => {
  it('lets the least recently used go once over its budget, never the value just kept', () => {
    const cases: { name: string; steps: [string, string?][]; kept: string[] }[] = [
      { name: 'under the budget', steps: [['a', 'xx'], ['b', 'yy']], kept: ['a', 'b'] },
      { name: 'the oldest goes', steps: [['a', 'xxxx'], ['b', 'yyy'], ['c', 'zzz']], kept: ['b', 'c'] },
      { name: 'a read keeps it', steps: [['a', 'xxxx'], ['b', 'yyy'], ['a'], ['c', 'zzz']], kept: ['a', 'c'] },
      { name: 'a new value replaces its size', steps: [['a', 'xxxxxx'], ['a', 'x'], ['b', 'yyyy']], kept: ['a', 'b'] },
      { name: 'one over the budget stays alone', steps: [['a', 'xx'], ['b', 'yyyyyyyyyyyy']], kept: ['b'] },
    ];
    for (const { name, steps, kept } of cases) {
      const memo = new BudgetMemo<string, string>(8, (value) => value.length);
      for (const [key, value] of steps) {
        if (value === undefined) memo.get(key);
        else memo.set(key, value);
      }
      expect(memo.entries().map(([key]) => key), name).toEqual(kept);
      expect(memo.size, name).toBe(kept.length);
    }
  });
});
