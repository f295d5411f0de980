// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deleteCharBackward, insertNewlineAndIndent, toggleComment } from '@codemirror/commands';
import { deleteMarkupBackward, insertNewlineContinueMarkup, markdown } from '@codemirror/lang-markdown';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type Transaction } from '@codemirror/state';
import { runScopeHandlers, type Command, type EditorView } from '@codemirror/view';
import { testEditor, warmUpEditor } from './editor-testing';
import { markdownTree } from './markdown-tree';

warmUpEditor();

// Documents are written with their cursors inline: each "|" is one. The cursors count positions
// as the editor does, in text whose line breaks are one character.
function parse(marked: string): { doc: string; cursors: number[] } {
  const parts = marked.split('|');
  const cursors: number[] = [];
  let doc = '';
  parts.forEach((part, index) => {
    doc += part;
    if (index < parts.length - 1) cursors.push(doc.replace(/\r\n/g, '\n').length);
  });
  return { doc, cursors };
}

function show(state: EditorState): string {
  let out = state.doc.toString();
  for (const range of [...state.selection.ranges].reverse()) out = out.slice(0, range.head) + '|' + out.slice(range.head);
  return out;
}

// What CodeMirror's own Markdown support does: its language parsed through, its commands in the
// order of its key maps.
function stock(marked: string, commands: Command[]): string {
  const { doc, cursors } = parse(marked);
  let state = EditorState.create({
    doc,
    selection: EditorSelection.create(cursors.map((at) => EditorSelection.cursor(at))),
    extensions: [markdown(), EditorState.allowMultipleSelections.of(true)],
  });
  // A new state parses for 20 ms of the clock and keeps what it reached; the commands read that
  // tree, not the one finished afterwards, until a transaction takes the finished one in. On a
  // busy machine the first HTML block alone outlasts those 20 ms.
  ensureSyntaxTree(state, state.doc.length, 1e9);
  state = state.update({}).state;
  expect(syntaxTree(state).length).toBe(state.doc.length);
  for (const command of commands) {
    let done: Transaction | null = null;
    const view = { state, dispatch: (tr: Transaction) => (done = tr) } as unknown as EditorView;
    if (command(view)) {
      if (done) state = (done as Transaction).state;
      break;
    }
  }
  return show(state);
}

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function editor(marked: string): EditorView {
  const { doc, cursors } = parse(marked);
  const view = testEditor(doc);
  views.push(view);
  view.dispatch({ selection: EditorSelection.create(cursors.map((at) => EditorSelection.cursor(at))) });
  return view;
}

function press(view: EditorView, key: string, modifiers: KeyboardEventInit = {}): void {
  runScopeHandlers(view, new KeyboardEvent('keydown', { key, ...modifiers }), 'editor');
}

const ENTER: Command[] = [insertNewlineContinueMarkup, insertNewlineAndIndent];
const BACKSPACE: Command[] = [deleteMarkupBackward, deleteCharBackward];

describe('Markdown commands over a tree made on demand', () => {
  const cases: Array<[string, string, Command[]]> = [
    ['a bullet item continues', '- first|', ENTER],
    ['an empty item ends the list', '- first\n- |', ENTER],
    ['an ordered item counts on', '1. one\n2. two|', ENTER],
    ['a nested item keeps its depth', '- outer\n  - inner|', ENTER],
    ['a quote continues', '> quoted|', ENTER],
    ['a task item continues unticked', '- [x] done|', ENTER],
    ['inside a fenced block nothing continues', '- item\n\n```\ncode|\n```', ENTER],
    ['a paragraph gets a plain line', 'Some text| here', ENTER],
    ['an HTML block keeps its indentation', '<div>\n  <p>text|', ENTER],
    ['two cursors in two items', '- a|\n- b|', ENTER],
    ['Backspace takes a bullet away', '- |', BACKSPACE],
    ['Backspace takes a nested marker back a level', '- a\n  - |', BACKSPACE],
    ['Backspace takes a quote mark away', '> |', BACKSPACE],
    ['Backspace in text deletes a letter', 'word|', BACKSPACE],
    ['CRLF text continues as LF text does', '- first\r\n- second|', ENTER],
  ];
  it.each(cases)('%s', (_name, marked, commands) => {
    const view = editor(marked);
    press(view, commands === ENTER ? 'Enter' : 'Backspace');
    expect(show(view.state)).toBe(stock(marked, commands));
  });

  it('toggles an HTML comment with Mod-/, as the Markdown language data says', () => {
    const view = editor('a line|');
    press(view, '/', { ctrlKey: true });
    expect(show(view.state)).toBe(stock('a line|', [toggleComment]));
    expect(view.state.doc.toString()).toBe('<!-- a line -->');
  });

  it('answers from the tree kept over edits as a fresh parse would', () => {
    const view = editor('# Title\n\n- one|\n\nText after.');
    expect(markdownTree(view.state).tree.length).toBe(view.state.doc.length);
    // Edits above and inside the list, after the tree was made once.
    view.dispatch({ changes: { from: 0, insert: '> a quote\n\n' } });
    view.dispatch(view.state.replaceSelection(' more'));
    press(view, 'Enter');
    const head = view.state.selection.main.head;
    expect(view.state.doc.toString()).toBe('> a quote\n\n# Title\n\n- one more\n- \n\nText after.');
    expect(head).toBe(view.state.doc.toString().indexOf('- \n') + 2);
    const fresh = EditorState.create({ doc: view.state.doc, extensions: markdown() });
    expect(markdownTree(view.state).tree.toString()).toBe(ensureSyntaxTree(fresh, fresh.doc.length, 1e9)!.toString());
  });
});

describe('a command short of time', () => {
  it('settles for the tree up to its selection, answers as a whole one would, and keeps nothing partial', () => {
    const tail = 'A paragraph of the long rest.\n\n'.repeat(4000);
    const marked = `- first\n- second|\n\n${tail}`;
    const expected = stock(marked, ENTER);
    const view = editor(marked);
    // Every look at the clock finds the command's time spent.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 100));
    const parses = vi.spyOn(Object.getPrototypeOf(markdown().language.parser), 'createParse');
    const partial = markdownTree(view.state).tree;
    expect(partial.length).toBeGreaterThanOrEqual(view.state.doc.lineAt(view.state.selection.main.head).to);
    expect(partial.length).toBeLessThan(view.state.doc.length);
    markdownTree(view.state);
    expect(parses).toHaveBeenCalledTimes(2);
    press(view, 'Enter');
    expect(show(view.state)).toBe(expected);
  });
});

describe('a state put in the view while the tree is pending', () => {
  it('has its own tree made once it rests, and the old one is left alone', async () => {
    vi.useFakeTimers();
    const view = editor('- old|');
    view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' } });
    const other = view.state.update({ changes: { from: 0, to: view.state.doc.length, insert: '> new' } }).state;
    view.setState(other);
    const parses = vi.spyOn(Object.getPrototypeOf(markdown().language.parser), 'createParse');
    await vi.advanceTimersByTimeAsync(5000);
    expect(parses).toHaveBeenCalledTimes(1);
    expect((parses.mock.calls[0][0] as { length: number }).length).toBe('> new'.length);
    expect(markdownTree(view.state).tree.length).toBe('> new'.length);
    expect(parses).toHaveBeenCalledTimes(1);
  });
});

describe('a keystroke parses nothing', () => {
  it('carries no language in the state and makes the tree once the document rests', async () => {
    vi.useFakeTimers();
    const view = editor('- item|');
    view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' }, userEvent: 'input.type' });
    expect(syntaxTree(view.state).length).toBe(0);
    const parser = Object.getPrototypeOf(markdown().language.parser);
    const parses = vi.spyOn(parser, 'createParse');
    await vi.advanceTimersByTimeAsync(5000);
    expect(parses).toHaveBeenCalledTimes(1);
    // The rested document's tree is recorded, so Enter needs no parse of its own.
    expect(markdownTree(view.state).tree.length).toBe(view.state.doc.length);
    expect(parses).toHaveBeenCalledTimes(1);
  });
});
