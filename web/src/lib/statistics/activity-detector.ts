// Decides, for every change of the editor's document, whether the writer authored it by typing,
// and measures what it added in words and visible graphemes. Only trusted typing (whose change
// is exactly the typed data at the selection the keystroke saw) and finished input-method
// compositions count; paste, drop, undo, redo, deletions and the program's own edits carry
// another user event, or none, and count nothing. The detector keeps at most one witness of
// each kind between events and never reads more of the document than the runs of non-space
// text around a change, so its cost does not grow with the document.

import { Transaction, type EditorState, type Text } from '@codemirror/state';
import type { ViewUpdate } from '@codemirror/view';
import type {
  WritingActivityDelta,
  WritingActivityDetector as EditorActivityDetector,
  WritingActivityOptions,
} from '../shell/writing-activity';

export type { WritingActivityDelta };

export const ZERO_DELTA: Readonly<WritingActivityDelta> = Object.freeze({ authoredWords: 0, authoredGraphemes: 0 });

/** The input types of a keystroke that may add authored text. */
export const activityInputTypes: readonly string[] = ['insertText', 'insertLineBreak', 'insertParagraph'];

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
const words = new Intl.Segmenter(undefined, { granularity: 'word' });
const ALL_WHITESPACE = /^\p{White_Space}+$/u;
const ONE_WHITESPACE = /^\p{White_Space}$/u;
const WORD_CHARACTER = /[\p{L}\p{M}\p{N}]/u;
const LINE_BREAK_INSERT = /^\n[ \t]*$/;

/** A document to read runs from: a CodeMirror text or a plain string. */
export type DocumentText = Text | string;

/** One change of a transaction in positions of the document before it. */
export interface ActivityChange {
  from: number;
  to: number;
  inserted: string;
}

interface SelectionRange {
  from: number;
  to: number;
}

interface DirectWitness {
  inputType: string;
  data: string;
  ranges: SelectionRange[];
}

interface CompositionRange extends SelectionRange {
  leftContext: string;
  rightContext: string;
}

interface CompositionWitness {
  ranges: CompositionRange[];
  transactionObserved: boolean;
  finalData?: string;
}

export type UserEventClass = 'direct' | 'composition' | 'excluded';

function addDeltas(a: WritingActivityDelta, b: WritingActivityDelta): WritingActivityDelta {
  return { authoredWords: a.authoredWords + b.authoredWords, authoredGraphemes: a.authoredGraphemes + b.authoredGraphemes };
}

function isActivity(delta: WritingActivityDelta): boolean {
  return delta.authoredWords > 0 || delta.authoredGraphemes > 0;
}

/** The grapheme clusters of the text that are not entirely whitespace. */
export function countVisibleGraphemes(text: string): number {
  let count = 0;
  for (const { segment } of graphemes.segment(text)) if (!ALL_WHITESPACE.test(segment)) count++;
  return count;
}

/** The word-like segments of the text. */
export function countWords(text: string): number {
  let count = 0;
  for (const segment of words.segment(text)) if (segment.isWordLike) count++;
  return count;
}

/**
 * What inserting `inserted` between `left` and `right` adds: its visible graphemes and words,
 * bounded by how much the context grows, so that a mark merging into its neighbour or a letter
 * joining a word adds no more than the text around it gained.
 */
export function measureAuthoredDelta(left: string, right: string, inserted: string): WritingActivityDelta {
  const joined = left + inserted + right;
  const around = left + right;
  const authoredGraphemes = Math.min(
    countVisibleGraphemes(inserted),
    Math.max(0, countVisibleGraphemes(joined) - countVisibleGraphemes(around)),
  );
  const authoredWords = WORD_CHARACTER.test(inserted)
    ? Math.min(countWords(inserted), Math.max(0, countWords(joined) - countWords(around)))
    : 0;
  return { authoredWords, authoredGraphemes };
}

function sliceOf(doc: DocumentText, from: number, to: number): string {
  return typeof doc === 'string' ? doc.slice(from, to) : doc.sliceString(from, to);
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

// Runs are read in growing windows, so a keystroke reads the word around it, not the line or
// the document. A surrogate half at a window's edge is never whitespace, and neither is the
// pair it belongs to, so the windows need not line up with code points.
const FIRST_WINDOW = 64;

/** The run of non-whitespace code points that ends at `position`. */
export function leftRun(doc: DocumentText, position: number): string {
  let start = position;
  let size = FIRST_WINDOW;
  while (start > 0) {
    const from = Math.max(0, start - size);
    const chunk = sliceOf(doc, from, start);
    let end = chunk.length;
    while (end > 0) {
      let begin = end - 1;
      if (begin > 0 && isLowSurrogate(chunk.charCodeAt(begin)) && isHighSurrogate(chunk.charCodeAt(begin - 1))) begin--;
      if (ONE_WHITESPACE.test(chunk.slice(begin, end))) return sliceOf(doc, from + end, position);
      end = begin;
    }
    start = from;
    size *= 2;
  }
  return sliceOf(doc, 0, position);
}

/** The run of non-whitespace code points that begins at `position`. */
export function rightRun(doc: DocumentText, position: number): string {
  const length = doc.length;
  let end = position;
  let size = FIRST_WINDOW;
  while (end < length) {
    const to = Math.min(length, end + size);
    const chunk = sliceOf(doc, end, to);
    let begin = 0;
    while (begin < chunk.length) {
      let next = begin + 1;
      if (next < chunk.length && isHighSurrogate(chunk.charCodeAt(begin)) && isLowSurrogate(chunk.charCodeAt(next))) next++;
      if (ONE_WHITESPACE.test(chunk.slice(begin, next))) return sliceOf(doc, position, end + begin);
      begin = next;
    }
    end = to;
    size *= 2;
  }
  return sliceOf(doc, position, length);
}

/** The sum of every non-empty insertion's delta, measured in the document before the changes. */
export function sumAuthoredDelta(doc: DocumentText, changes: readonly ActivityChange[]): WritingActivityDelta {
  let sum: WritingActivityDelta = ZERO_DELTA;
  for (const change of changes) {
    if (change.inserted === '') continue;
    sum = addDeltas(sum, measureAuthoredDelta(leftRun(doc, change.from), rightRun(doc, change.to), change.inserted));
  }
  return sum;
}

/** Whether a transaction's user event is typing, an input-method composition, or neither. */
export function classifyUserEvent(userEvent: string | undefined): UserEventClass {
  if (userEvent === 'input.type') return 'direct';
  if (userEvent === 'input.type.compose' || userEvent?.startsWith('input.type.compose.')) return 'composition';
  return 'excluded';
}

/** Each single change of a transaction, adjacent changes kept apart. */
export function transactionInserts(transaction: Transaction): ActivityChange[] {
  const changes: ActivityChange[] = [];
  transaction.changes.iterChanges((from, to, _fromB, _toB, inserted) => {
    changes.push({ from, to, inserted: inserted.toString() });
  }, true);
  return changes;
}

/** Same number of ranges, each with the same ends, in order. */
export function sameRanges(a: readonly SelectionRange[], b: readonly SelectionRange[]): boolean {
  return a.length === b.length && a.every((range, i) => range.from === b[i].from && range.to === b[i].to);
}

/** Whether a typing transaction put exactly the keystroke's text at every range it saw. */
export function matchesDirectWitness(changes: readonly ActivityChange[], witness: DirectWitness): boolean {
  if (!sameRanges(changes, witness.ranges)) return false;
  return changes.every((change) => {
    if (change.inserted === '') return false;
    if (witness.inputType === 'insertText') return change.inserted === witness.data;
    return LINE_BREAK_INSERT.test(change.inserted);
  });
}

/** The writing-activity detector of one editor view. */
export class WritingActivityDetector implements EditorActivityDetector {
  private direct: DirectWitness | null = null;
  private composition: CompositionWitness | null = null;
  private readonly onActivity: (delta: WritingActivityDelta) => void;

  constructor(options: WritingActivityOptions) {
    this.onActivity = options.onActivity;
  }

  notifyBeforeInput(event: InputEvent, state: EditorState): void {
    this.direct = null;
    if (this.composition?.finalData !== undefined && event.inputType !== 'insertCompositionText') this.composition = null;
    if (!event.isTrusted || event.isComposing || !activityInputTypes.includes(event.inputType)) return;
    const data = event.data ?? '';
    if (event.inputType === 'insertText' && data === '') return;
    this.direct = {
      inputType: event.inputType,
      data,
      ranges: state.selection.ranges.map(({ from, to }) => ({ from, to })),
    };
  }

  notifyCompositionStart(event: CompositionEvent, state: EditorState): void {
    this.direct = null;
    this.composition = null;
    if (!event.isTrusted) return;
    const doc = state.doc;
    this.composition = {
      ranges: state.selection.ranges.map(({ from, to }) => ({
        from,
        to,
        leftContext: leftRun(doc, from),
        rightContext: rightRun(doc, to),
      })),
      transactionObserved: false,
    };
  }

  notifyCompositionEnd(event: CompositionEvent): WritingActivityDelta {
    if (!event.isTrusted || !this.composition || !event.data) {
      this.composition = null;
      return ZERO_DELTA;
    }
    this.composition.finalData = event.data;
    return this.finishCompositionIfReady();
  }

  inspectUpdate(update: ViewUpdate): WritingActivityDelta {
    let sum: WritingActivityDelta = ZERO_DELTA;
    for (const transaction of update.transactions) sum = addDeltas(sum, this.inspectTransaction(transaction));
    return sum;
  }

  inspectTransaction(transaction: Transaction): WritingActivityDelta {
    if (!transaction.docChanged) return ZERO_DELTA;
    const kind = classifyUserEvent(transaction.annotation(Transaction.userEvent));
    if (kind === 'composition') {
      this.direct = null;
      const witness = this.composition;
      if (!witness) return ZERO_DELTA;
      if (!witness.transactionObserved) {
        const changes = transactionInserts(transaction);
        if (sameRanges(changes, witness.ranges) && changes.some((change) => change.inserted !== '')) {
          witness.transactionObserved = true;
        }
      }
      return this.finishCompositionIfReady();
    }
    const witness = this.direct;
    this.direct = null;
    if (!witness || kind !== 'direct') return ZERO_DELTA;
    const changes = transactionInserts(transaction);
    if (!matchesDirectWitness(changes, witness)) return ZERO_DELTA;
    return this.emit(sumAuthoredDelta(transaction.startState.doc, changes));
  }

  /** Emits a composition once it both changed the document and ended with its committed text. */
  finishCompositionIfReady(): WritingActivityDelta {
    const witness = this.composition;
    if (!witness || !witness.transactionObserved || witness.finalData === undefined) return ZERO_DELTA;
    const finalData = witness.finalData;
    this.composition = null;
    let sum: WritingActivityDelta = ZERO_DELTA;
    for (const range of witness.ranges) {
      sum = addDeltas(sum, measureAuthoredDelta(range.leftContext, range.rightContext, finalData));
    }
    return this.emit(sum);
  }

  /** Hands an activity delta to the callback; answers the delta. */
  emit(delta: WritingActivityDelta): WritingActivityDelta {
    if (isActivity(delta)) this.onActivity(delta);
    return delta;
  }
}

/** Makes the detector of one editor view; the statistics port offers this to the editor. */
export function createActivityDetector(options: WritingActivityOptions): EditorActivityDetector {
  return new WritingActivityDetector(options);
}
