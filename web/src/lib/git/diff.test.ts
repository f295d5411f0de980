import { describe, expect, it } from 'vitest';
import {
  diffSequences,
  lineChangeMarkers,
  paragraphDiff,
  splitParagraphs,
  wordDiff,
  wordTokens,
  type DiffOp,
} from './diff';

const eq = (aStart: number, aEnd: number, bStart: number, bEnd: number): DiffOp => ({ op: 'equal', aStart, aEnd, bStart, bEnd });
const del = (aStart: number, aEnd: number, bStart: number, bEnd: number): DiffOp => ({ op: 'delete', aStart, aEnd, bStart, bEnd });
const ins = (aStart: number, aEnd: number, bStart: number, bEnd: number): DiffOp => ({ op: 'insert', aStart, aEnd, bStart, bEnd });

/** Rebuilds b from a and the ops, which must cover both sequences in order. */
function apply<T>(a: readonly T[], b: readonly T[], ops: DiffOp[]): T[] {
  const out: T[] = [];
  let aAt = 0;
  let bAt = 0;
  for (const step of ops) {
    expect([step.aStart, step.bStart]).toEqual([aAt, bAt]);
    if (step.op === 'equal') {
      expect(a.slice(step.aStart, step.aEnd)).toEqual(b.slice(step.bStart, step.bEnd));
      out.push(...a.slice(step.aStart, step.aEnd));
    }
    if (step.op === 'insert') out.push(...b.slice(step.bStart, step.bEnd));
    aAt = step.aEnd;
    bAt = step.bEnd;
  }
  expect([aAt, bAt]).toEqual([a.length, b.length]);
  return out;
}

describe('diffSequences', () => {
  it.each<[string, string[], string[], DiffOp[]]>([
    ['puts the deletion first on a tie', ['a', 'b', 'c'], ['a', 'x', 'c'], [eq(0, 1, 0, 1), del(1, 2, 1, 1), ins(2, 2, 1, 2), eq(2, 3, 2, 3)]],
    ['answers nothing for two empty lists', [], [], []],
    ['answers one equal op for the same lists', ['a', 'b'], ['a', 'b'], [eq(0, 2, 0, 2)]],
    ['inserts into an empty list', [], ['a', 'b'], [ins(0, 0, 0, 2)]],
    ['deletes down to an empty list', ['a', 'b'], [], [del(0, 2, 0, 0)]],
    ['finds an insertion in the middle', ['a', 'c'], ['a', 'b', 'c'], [eq(0, 1, 0, 1), ins(1, 1, 1, 2), eq(1, 2, 2, 3)]],
    ['finds a deletion at the end', ['a', 'b', 'c'], ['a', 'b'], [eq(0, 2, 0, 2), del(2, 3, 2, 2)]],
    ['deletes one of two equal elements between equal ends', ['a', 'b', 'b', 'c'], ['a', 'b', 'c'], [eq(0, 2, 0, 2), del(2, 3, 2, 2), eq(3, 4, 2, 3)]],
    ['inserts a copy of the last element', ['a'], ['a', 'a'], [eq(0, 1, 0, 1), ins(1, 1, 1, 2)]],
    ['keeps the common middle of two changes', ['x', 'a', 'b', 'y'], ['a', 'b', 'z'], [del(0, 1, 0, 0), eq(1, 3, 0, 2), del(3, 4, 2, 2), ins(4, 4, 2, 3)]],
  ])('%s', (_name, a, b, expected) => {
    const ops = diffSequences(a, b);
    expect(ops).toEqual(expected);
    expect(apply(a, b, ops)).toEqual(b);
  });

  it('covers both sequences for random edits', () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let round = 0; round < 200; round++) {
      const a = Array.from({ length: Math.floor(next() * 30) }, () => 'abcd'[Math.floor(next() * 4)]);
      const b = Array.from({ length: Math.floor(next() * 30) }, () => 'abcd'[Math.floor(next() * 4)]);
      expect(apply(a, b, diffSequences(a, b))).toEqual(b);
    }
  });

  it('answers one delete and one insert when the middle needs more than 4,000 edits', () => {
    const a = ['head', ...Array.from({ length: 2001 }, (_, i) => `old ${i}`), 'tail'];
    const b = ['head', ...Array.from({ length: 2001 }, (_, i) => `new ${i}`), 'tail'];
    expect(diffSequences(a, b)).toEqual([eq(0, 1, 0, 1), del(1, 2002, 1, 1), ins(2002, 2002, 1, 2002), eq(2002, 2003, 2002, 2003)]);
  }, 60_000);

  it('gives up on a huge pasted replacement without holding a vector per pass', () => {
    // A copy of the whole diagonal vector per pass would need 4,000 × 400,001 numbers here.
    const a = Array.from({ length: 100_000 }, (_, i) => `pasted ${i}`);
    const b = Array.from({ length: 100_000 }, (_, i) => `other ${i}`);
    expect(diffSequences(a, b)).toEqual([del(0, 100_000, 0, 0), ins(100_000, 100_000, 0, 100_000)]);
  }, 60_000);

  it('keeps searching below the bound: scattered edits keep the lines between them', () => {
    const a = Array.from({ length: 600 }, (_, i) => `line ${i}`);
    const b = a.map((line, i) => (i % 3 === 1 ? `${line} edited` : line));
    const ops = diffSequences(a, b);
    expect(apply(a, b, ops)).toEqual(b);
    expect(ops.filter((step) => step.op === 'equal').reduce((sum, step) => sum + step.aEnd - step.aStart, 0)).toBe(400);
  });
});

describe('lineChangeMarkers', () => {
  it.each<[string, string, string, { line: number; kind: string }[]]>([
    ['marks nothing for equal texts', 'a\nb', 'a\nb', []],
    ['marks two replaced lines modified and a third added', 'a\nb\nc\nd', 'a\nx\ny\nz\nd', [
      { line: 2, kind: 'modified' },
      { line: 3, kind: 'modified' },
      { line: 4, kind: 'added' },
    ]],
    ['puts one deleted marker on the new last line', 'a\nb\nc\nd', 'a\nb', [{ line: 2, kind: 'deleted' }]],
    ['marks a deletion on the line that follows it', 'a\nb\nc', 'a\nc', [{ line: 2, kind: 'deleted' }]],
    ['marks an inserted line added', 'a\nc', 'a\nb\nc', [{ line: 2, kind: 'added' }]],
    ['marks deleting one of two equal lines', 'a\nb\nb\nc', 'a\nb\nc', [{ line: 3, kind: 'deleted' }]],
    ['marks deleting the second of two equal last lines', 'a\na', 'a', [{ line: 1, kind: 'deleted' }]],
    ['compares an uncommitted file with one empty line', '', 'one\ntwo\nthree', [
      { line: 1, kind: 'modified' },
      { line: 2, kind: 'added' },
      { line: 3, kind: 'added' },
    ]],
    ['pairs an empty line of the file with the empty base', '', 'one\n\nthree', [
      { line: 1, kind: 'added' },
      { line: 3, kind: 'added' },
    ]],
    ['reads Windows and old Mac line breaks as plain ones', 'a\r\nb\rc', 'a\nb\nc', []],
  ])('%s', (_name, base, current, expected) => {
    expect(lineChangeMarkers(base, current)).toEqual(expected);
  });
});

describe('words and paragraphs', () => {
  it.each<[string, string[]]>([
    ["don't stop", ["don't", ' ', 'stop']],
    ['it’s fine', ['it’s', ' ', 'fine']],
    ['well-known', ['well', '-', 'known']],
    ['naïve 42_x, ok', ['naïve', ' ', '42_x', ',', ' ', 'ok']],
    ['a😀b', ['a', '😀', 'b']],
    ['', []],
  ])('cuts %j into its tokens', (text, tokens) => {
    expect(wordTokens(text)).toEqual(tokens);
    expect(tokens.join('')).toBe(text);
  });

  it.each<[string, string[]]>([
    ['one\n \t\n\ntwo', ['one', 'two']],
    ['one\r\n\r\ntwo\nstill two', ['one', 'two\nstill two']],
    ['\n\none\n\n   \n\n', ['one']],
    ['   ', []],
  ])('splits %j into paragraphs', (text, paragraphs) => {
    expect(splitParagraphs(text)).toEqual(paragraphs);
  });

  it('marks the changed words of a pair on both sides', () => {
    expect(wordDiff('the quick fox', 'the slow fox')).toEqual({
      before: [
        { text: 'the ', op: 'equal' },
        { text: 'quick', op: 'delete' },
        { text: ' fox', op: 'equal' },
      ],
      after: [
        { text: 'the ', op: 'equal' },
        { text: 'slow', op: 'insert' },
        { text: ' fox', op: 'equal' },
      ],
    });
  });

  it('pairs changed paragraphs and lists the rest alone', () => {
    expect(paragraphDiff('same\n\nold one\n\ngone', 'same\n\nnew one')).toEqual([
      { before: [{ text: 'same', op: 'equal' }], after: [{ text: 'same', op: 'equal' }], changed: false },
      {
        before: [
          { text: 'old', op: 'delete' },
          { text: ' one', op: 'equal' },
        ],
        after: [
          { text: 'new', op: 'insert' },
          { text: ' one', op: 'equal' },
        ],
        changed: true,
      },
      { before: [{ text: 'gone', op: 'delete' }], after: null, changed: true },
    ]);
    expect(paragraphDiff('a', 'a\n\nadded')).toEqual([
      { before: [{ text: 'a', op: 'equal' }], after: [{ text: 'a', op: 'equal' }], changed: false },
      { before: null, after: [{ text: 'added', op: 'insert' }], changed: true },
    ]);
  });
});
