import { redo, undo, history } from '@codemirror/commands';
import { EditorSelection, EditorState, Text, type Transaction, type TransactionSpec } from '@codemirror/state';
import type { ViewUpdate } from '@codemirror/view';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  countVisibleGraphemes,
  countWords,
  leftRun,
  measureAuthoredDelta,
  rightRun,
  WritingActivityDetector,
  type WritingActivityDelta,
} from './activity-detector';

let deltas: WritingActivityDelta[];
let detector: WritingActivityDetector;

beforeEach(() => {
  deltas = [];
  detector = new WritingActivityDetector({ onActivity: (delta) => deltas.push(delta) });
});

/** A state with `|` marking the cursors (or `[` `]` a selection), with undo history. */
function stateOf(marked: string): EditorState {
  const ranges = [];
  let doc = '';
  let anchor = -1;
  for (const ch of marked) {
    if (ch === '|') ranges.push(EditorSelection.cursor(doc.length));
    else if (ch === '[') anchor = doc.length;
    else if (ch === ']') ranges.push(EditorSelection.range(anchor, doc.length));
    else doc += ch;
  }
  return EditorState.create({
    doc,
    selection: EditorSelection.create(ranges.length ? ranges : [EditorSelection.cursor(doc.length)]),
    extensions: [EditorState.allowMultipleSelections.of(true), history()],
  });
}

function inputEvent(inputType: string, data: string | null, trusted = true, composing = false): InputEvent {
  return { isTrusted: trusted, isComposing: composing, inputType, data } as unknown as InputEvent;
}

function compositionEvent(data: string, trusted = true): CompositionEvent {
  return { isTrusted: trusted, data } as unknown as CompositionEvent;
}

/** Runs one transaction through the detector as the editor's update would; answers the new state. */
function apply(state: EditorState, spec: TransactionSpec): EditorState {
  const transaction = state.update(spec);
  detector.inspectUpdate({ transactions: [transaction] } as unknown as ViewUpdate);
  return transaction.state;
}

/** Types `text` as one keystroke: the trusted beforeinput, then CodeMirror's typing transaction. */
function type(state: EditorState, text: string, trusted = true): EditorState {
  detector.notifyBeforeInput(inputEvent('insertText', text, trusted), state);
  return apply(state, { ...state.replaceSelection(text), userEvent: 'input.type' });
}

/** Types each character of `text` as its own keystroke. */
function typeEach(state: EditorState, text: string): EditorState {
  for (const ch of text) state = type(state, ch);
  return state;
}

const total = () =>
  deltas.reduce((sum, d) => ({ words: sum.words + d.authoredWords, graphemes: sum.graphemes + d.authoredGraphemes }), {
    words: 0,
    graphemes: 0,
  });

describe('typing', () => {
  it.each([
    ['between two letters of a word', 'c|t', 'a', [0, 1]],
    ['after a space with a space after', 'x | y', 'a', [1, 1]],
    ['after a space at the end of the text', 'x |', 'a', [1, 1]],
    ['just before an existing word', '|cat', 'a', [0, 1]],
    ['a punctuation mark', 'word|', '.', [0, 1]],
    ['a space', 'word|', ' ', [0, 0]],
    ['over a selection', 'a [bcd] e', 'z', [1, 1]],
    ['an emoji with a skin tone', 'x |', '👍🏽', [0, 1]],
    ['a family emoji', 'x |', '👨‍👩‍👧', [0, 1]],
    ['a digit alone', '|', '7', [1, 1]],
  ])('typing %s counts [words, graphemes] %o', (_what, marked, text, [words, graphemes]) => {
    type(stateOf(marked as string), text as string);
    expect(total()).toEqual({ words, graphemes });
    expect(deltas).toHaveLength(words || graphemes ? 1 : 0);
  });

  it('typing "hello world" key by key counts 2 words and 10 graphemes', () => {
    const state = typeEach(stateOf('|'), 'hello world');
    expect(state.doc.toString()).toBe('hello world');
    expect(total()).toEqual({ words: 2, graphemes: 10 });
  });

  it('a combining acute accent after "e" counts nothing', () => {
    type(stateOf('caf|'), 'e');
    deltas = [];
    type(stateOf('cafe|'), '\u0301');
    expect(deltas).toEqual([]);
  });

  it('one keystroke with two cursors counts once per cursor, in one call', () => {
    type(stateOf('a | b | c'), 'x');
    expect(deltas).toEqual([{ authoredWords: 2, authoredGraphemes: 2 }]);
  });

  it('Enter counts nothing, a continued list marker neither', () => {
    let state = stateOf('- item|');
    detector.notifyBeforeInput(inputEvent('insertParagraph', null), state);
    state = apply(state, { ...state.replaceSelection('\n'), userEvent: 'input.type' });
    detector.notifyBeforeInput(inputEvent('insertLineBreak', null), state);
    apply(state, { ...state.replaceSelection('\n- '), userEvent: 'input.type' });
    expect(deltas).toEqual([]);
  });

  it('a keystroke whose transaction inserts other text than the typed data counts nothing', () => {
    const state = stateOf('x |');
    detector.notifyBeforeInput(inputEvent('insertText', '('), state);
    apply(state, { ...state.replaceSelection('(word)'), userEvent: 'input.type' });
    expect(deltas).toEqual([]);
  });

  it('a change elsewhere than the keystroke saw counts nothing', () => {
    const state = stateOf('ab|');
    detector.notifyBeforeInput(inputEvent('insertText', 'x'), state);
    apply(state, { changes: { from: 0, insert: 'x' }, userEvent: 'input.type' });
    expect(deltas).toEqual([]);
  });

  it('an untrusted beforeinput leaves no witness, so the typed-looking transaction counts nothing', () => {
    type(stateOf('x |'), 'word', false);
    expect(deltas).toEqual([]);
  });

  it('a witness lives for one document change only', () => {
    let state = stateOf('x |');
    detector.notifyBeforeInput(inputEvent('insertText', 'a'), state);
    state = apply(state, { scrollIntoView: true });
    state = apply(state, { ...state.replaceSelection('a'), userEvent: 'input.type' });
    expect(deltas).toHaveLength(1);
    apply(state, { ...state.replaceSelection('a'), userEvent: 'input.type' });
    expect(deltas).toHaveLength(1);
  });
});

describe('what never counts', () => {
  it('pasting a paragraph counts nothing', () => {
    const state = stateOf('|');
    detector.notifyBeforeInput(inputEvent('insertFromPaste', null), state);
    apply(state, { ...state.replaceSelection('hello world, pasted here'), userEvent: 'input.paste' });
    expect(deltas).toEqual([]);
  });

  it('undo and redo count nothing', () => {
    let state = typeEach(stateOf('|'), 'hello');
    deltas = [];
    const run = (command: typeof undo) =>
      command({
        state,
        dispatch: (transaction: Transaction) => {
          detector.inspectUpdate({ transactions: [transaction] } as unknown as ViewUpdate);
          state = transaction.state;
        },
      });
    expect(run(undo)).toBe(true);
    expect(state.doc.toString()).toBe('');
    expect(run(redo)).toBe(true);
    expect(state.doc.toString()).toBe('hello');
    expect(deltas).toEqual([]);
  });

  it("the program's own edits, deletions and drops count nothing, even right after a keystroke", () => {
    for (const spec of [
      { changes: { from: 0, insert: 'generated text' } },
      { changes: { from: 0, to: 1 }, userEvent: 'delete.backward' },
      { changes: { from: 0, insert: 'dropped' }, userEvent: 'input.drop' },
    ] as TransactionSpec[]) {
      const state = stateOf('a|');
      detector.notifyBeforeInput(inputEvent('insertText', 'x'), state);
      apply(state, spec);
    }
    expect(deltas).toEqual([]);
  });
});

describe('input-method composition', () => {
  /** A composition at the cursor that shows `steps` in turn and commits the last. */
  function compose(state: EditorState, steps: string[], committed: string, trusted = true): EditorState {
    detector.notifyCompositionStart(compositionEvent('', trusted), state);
    const at = state.selection.main.from;
    let shown = '';
    for (const step of steps) {
      detector.notifyBeforeInput(inputEvent('insertCompositionText', step, true, true), state);
      state = apply(state, { changes: { from: at, to: at + shown.length, insert: step }, userEvent: 'input.type.compose' });
      shown = step;
    }
    detector.notifyCompositionEnd(compositionEvent(committed, trusted));
    return state;
  }

  it('counts a composition once, with the text it committed, after several intermediate changes', () => {
    compose(stateOf('x |'), ['n', 'ni', 'にほ', 'にほん', '日本語'], '日本語');
    expect(deltas).toHaveLength(1);
    expect(deltas[0].authoredGraphemes).toBe(3);
  });

  it('counts a composition whose last change comes after its end', () => {
    const state = stateOf('x |');
    detector.notifyCompositionStart(compositionEvent(''), state);
    expect(detector.notifyCompositionEnd(compositionEvent('été'))).toEqual({ authoredWords: 0, authoredGraphemes: 0 });
    apply(state, { changes: { from: 2, insert: 'été' }, userEvent: 'input.type.compose.end' });
    expect(deltas).toEqual([{ authoredWords: 1, authoredGraphemes: 3 }]);
  });

  it('counts nothing for a cancelled or untrusted composition, or one that never changed the text', () => {
    compose(stateOf('x |'), ['n', 'ni'], '');
    compose(stateOf('x |'), ['n', 'ni'], 'に', false);
    const state = stateOf('x |');
    detector.notifyCompositionStart(compositionEvent(''), state);
    expect(detector.notifyCompositionEnd(compositionEvent('に'))).toEqual({ authoredWords: 0, authoredGraphemes: 0 });
    expect(deltas).toEqual([]);
  });
});

describe('measuring', () => {
  it.each([
    ['', '', 'hello', [1, 5]],
    ['hel', '', 'lo', [0, 2]],
    ['e', '', '\u0301', [0, 0]],
    ['', '', '   \n\t', [0, 0]],
    ['', '', '...', [0, 3]],
    ['', 'world', 'big ', [1, 3]],
    ['', '', 'naïve café', [2, 9]],
  ])('measureAuthoredDelta(%j, %j, %j) is [words, graphemes] %o', (left, right, inserted, [words, graphemes]) => {
    expect(measureAuthoredDelta(left as string, right as string, inserted as string)).toEqual({
      authoredWords: words,
      authoredGraphemes: graphemes,
    });
  });

  it('counts graphemes without whitespace and word-like segments only', () => {
    expect(countVisibleGraphemes('a b\u00a0c\u2003d\n')).toBe(4);
    expect(countVisibleGraphemes('🇫🇷e\u0301')).toBe(2);
    expect(countWords('Hello, world! 42 — ok?')).toBe(4);
  });

  it('reads the runs around a change by whole code points, up to whitespace or the edge', () => {
    const text = 'one 𝒜𝒝c\u3000tail';
    expect(leftRun(text, 9)).toBe('𝒜𝒝c');
    expect(rightRun(text, 4)).toBe('𝒜𝒝c');
    expect(rightRun(text, 10)).toBe('tail');
    expect(leftRun(text, 3)).toBe('one');
    expect(leftRun(text, 4)).toBe('');
  });

  it('reads a run longer than its first window, from a string and from a CodeMirror text alike', () => {
    const long = 'x'.repeat(1000) + '𝒜'.repeat(300);
    const text = `start ${long} end`;
    const doc = Text.of(text.split('\n'));
    const middle = 6 + 500;
    for (const source of [text, doc]) {
      expect(leftRun(source, 6 + long.length)).toBe(long);
      expect(rightRun(source, middle)).toBe(long.slice(500));
      expect(leftRun(source, middle)).toBe(long.slice(0, 500));
    }
  });
});
