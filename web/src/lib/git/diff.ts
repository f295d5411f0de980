// Text comparison in three grains (lines, words, paragraphs) on one bounded Myers search. The
// search gives up after a fixed number of edits and answers the middle as one deletion and one
// insertion, so a huge replacement costs little time; and it keeps only the diagonals each pass
// can reach, so it costs little memory either.

export type DiffKind = 'equal' | 'delete' | 'insert';

/** One step of a comparison: half-open ranges in the first (a) and the second (b) sequence. */
export interface DiffOp {
  op: DiffKind;
  aStart: number;
  aEnd: number;
  bStart: number;
  bEnd: number;
}

export interface WordRun {
  text: string;
  op: DiffKind;
}

export interface ParagraphRow {
  before: WordRun[] | null;
  after: WordRun[] | null;
  changed: boolean;
}

export type LineChangeKind = 'added' | 'modified' | 'deleted';

/** A line of the current text (from 1) and how it differs from the base. */
export interface LineChangeMarker {
  line: number;
  kind: LineChangeKind;
}

/** The most edits the search tries before it answers one deletion and one insertion. */
export const MAX_EDIT_DISTANCE = 4000;

/** Compares two sequences element by element (strict equality); the ops cover both in order. */
export function diffSequences<T>(a: readonly T[], b: readonly T[]): DiffOp[] {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n++;
  let r = 0;
  while (r < a.length - n && r < b.length - n && a[a.length - 1 - r] === b[b.length - 1 - r]) r++;
  const lengthA = a.length - n - r;
  const lengthB = b.length - n - r;
  let middle: DiffOp[] = [];
  if (lengthA === 0 && lengthB > 0) middle = [op('insert', n, n, n, n + lengthB)];
  else if (lengthB === 0 && lengthA > 0) middle = [op('delete', n, n + lengthA, n, n)];
  else if (lengthA > 0 && lengthB > 0) middle = myersMiddle(a, b, n, lengthA, lengthB);
  const ops: DiffOp[] = [];
  for (const next of [op('equal', 0, n, 0, n), ...middle, op('equal', a.length - r, a.length, b.length - r, b.length)]) {
    if (next.aStart === next.aEnd && next.bStart === next.bEnd) continue;
    const last = ops[ops.length - 1];
    if (last && last.op === next.op && last.aEnd === next.aStart && last.bEnd === next.bStart) {
      last.aEnd = next.aEnd;
      last.bEnd = next.bEnd;
    } else {
      ops.push(next);
    }
  }
  return ops;
}

function op(kind: DiffKind, aStart: number, aEnd: number, bStart: number, bEnd: number): DiffOp {
  return { op: kind, aStart, aEnd, bStart, bEnd };
}

/**
 * The forward greedy search over the middle parts. A first run keeps one vector and only learns
 * whether (and at which pass) the search ends; only then does a second run keep, for each pass,
 * the diagonals -D..D that the walk back reads. A search that gives up never keeps more than one
 * vector.
 */
function myersMiddle<T>(a: readonly T[], b: readonly T[], n: number, lengthA: number, lengthB: number): DiffOp[] {
  const limit = Math.min(lengthA + lengthB, MAX_EDIT_DISTANCE);
  const last = forwardSearch(a, b, n, lengthA, lengthB, limit, null);
  if (last < 0) {
    return [op('delete', n, n + lengthA, n, n), op('insert', n + lengthA, n + lengthA, n, n + lengthB)];
  }
  const passes: Int32Array[] = [];
  forwardSearch(a, b, n, lengthA, lengthB, last, passes);
  const ops: DiffOp[] = [];
  let x = lengthA;
  let y = lengthB;
  for (let d = last; d >= 0 && (x > 0 || y > 0); d--) {
    const k = x - y;
    if (d === 0) {
      if (x > 0) ops.push(op('equal', n, n + x, n, n + y));
      break;
    }
    const before = passes[d - 1];
    const at = (diagonal: number) => before[diagonal + d - 1];
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    const snakeX = down ? prevX : prevX + 1;
    if (x > snakeX) ops.push(op('equal', n + snakeX, n + x, n + snakeX - k, n + y));
    if (down) ops.push(op('insert', n + prevX, n + prevX, n + prevY, n + prevY + 1));
    else ops.push(op('delete', n + prevX, n + prevX + 1, n + prevY, n + prevY));
    x = prevX;
    y = prevY;
  }
  return ops.reverse();
}

/**
 * Runs passes 0..limit; answers the pass that reached the end, or -1. With `passes`, each pass's
 * vector is kept as its diagonals -D..D (the only ones the pass wrote).
 */
function forwardSearch<T>(
  a: readonly T[],
  b: readonly T[],
  n: number,
  lengthA: number,
  lengthB: number,
  limit: number,
  passes: Int32Array[] | null,
): number {
  const offset = limit + 1;
  const v = new Int32Array(2 * limit + 3);
  for (let d = 0; d <= limit; d++) {
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < lengthA && y < lengthB && a[n + x] === b[n + y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= lengthA && y >= lengthB) {
        passes?.push(v.slice(offset - d, offset + d + 1));
        return d;
      }
    }
    passes?.push(v.slice(offset - d, offset + d + 1));
  }
  return -1;
}

/** The lines of a text: CR LF and lone CR read as LF; the empty text is one empty line. */
export function textLines(text: string): string[] {
  return normaliseLineBreaks(text).split('\n');
}

function normaliseLineBreaks(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/** The gutter markers of the current text against a base text. */
export function lineChangeMarkers(base: string, current: string): LineChangeMarker[] {
  const currentLines = textLines(current);
  const ops = diffSequences(textLines(base), currentLines);
  const markers: LineChangeMarker[] = [];
  for (let i = 0; i < ops.length; i++) {
    const step = ops[i];
    if (step.op === 'equal') continue;
    if (step.op === 'delete') {
      const next = ops[i + 1];
      if (next?.op === 'insert') {
        const deleted = step.aEnd - step.aStart;
        for (let line = 0; line < next.bEnd - next.bStart; line++) {
          markers.push({ line: next.bStart + line + 1, kind: line < deleted ? 'modified' : 'added' });
        }
        i++;
      } else {
        markers.push({ line: Math.min(step.bStart + 1, currentLines.length), kind: 'deleted' });
      }
      continue;
    }
    for (let line = step.bStart; line < step.bEnd; line++) markers.push({ line: line + 1, kind: 'added' });
  }
  return markers;
}

/** The paragraphs of a text: pieces between blank lines, without their outer line breaks. */
export function splitParagraphs(text: string): string[] {
  return normaliseLineBreaks(text)
    .split(/\n[ \t]*\n+/)
    .map((piece) => piece.replace(/^\n+|\n+$/g, ''))
    .filter((piece) => /\S/.test(piece));
}

const WORD_TOKEN = /\s+|[\p{L}\p{N}_'\u2019]+|./gsu;

/** A text cut into runs of white space, runs of word characters and single other characters. */
export function wordTokens(text: string): string[] {
  return text.match(WORD_TOKEN) ?? [];
}

/** The word-level runs of two texts, each side with its equal and changed stretches. */
export function wordDiff(before: string, after: string): { before: WordRun[]; after: WordRun[] } {
  const a = wordTokens(before);
  const b = wordTokens(after);
  const sides = { before: [] as WordRun[], after: [] as WordRun[] };
  const add = (runs: WordRun[], text: string, kind: DiffKind) => {
    if (!text) return;
    const last = runs[runs.length - 1];
    if (last && last.op === kind) last.text += text;
    else runs.push({ text, op: kind });
  };
  for (const step of diffSequences(a, b)) {
    if (step.op !== 'insert') add(sides.before, a.slice(step.aStart, step.aEnd).join(''), step.op);
    if (step.op !== 'delete') add(sides.after, b.slice(step.bStart, step.bEnd).join(''), step.op);
  }
  return sides;
}

/** The rows of two texts compared paragraph by paragraph, changed pairs by word. */
export function paragraphDiff(before: string, after: string): ParagraphRow[] {
  const a = splitParagraphs(before);
  const b = splitParagraphs(after);
  const ops = diffSequences(a, b);
  const rows: ParagraphRow[] = [];
  for (let i = 0; i < ops.length; i++) {
    const step = ops[i];
    if (step.op === 'equal') {
      for (let j = 0; j < step.aEnd - step.aStart; j++) {
        rows.push({
          before: [{ text: a[step.aStart + j], op: 'equal' }],
          after: [{ text: b[step.bStart + j], op: 'equal' }],
          changed: false,
        });
      }
      continue;
    }
    let deleted: string[] = [];
    let inserted: string[] = [];
    if (step.op === 'delete') {
      deleted = a.slice(step.aStart, step.aEnd);
      if (ops[i + 1]?.op === 'insert') {
        const next = ops[++i];
        inserted = b.slice(next.bStart, next.bEnd);
      }
    } else {
      inserted = b.slice(step.bStart, step.bEnd);
    }
    const paired = Math.min(deleted.length, inserted.length);
    for (let j = 0; j < paired; j++) rows.push({ ...wordDiff(deleted[j], inserted[j]), changed: true });
    for (const text of deleted.slice(paired)) rows.push({ before: [{ text, op: 'delete' }], after: null, changed: true });
    for (const text of inserted.slice(paired)) rows.push({ before: null, after: [{ text, op: 'insert' }], changed: true });
  }
  return rows;
}
