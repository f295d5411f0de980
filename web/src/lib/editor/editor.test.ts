// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { undo } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import {
  applyEditorChanges,
  createEditorState,
  imageMarkup,
  programmaticEdit,
  replaceEditorText,
  setEditorMode,
  switchEditorState,
  type EditorCallbacks,
} from './editor';
import {
  BULLET_PATTERN,
  ORDERED_PATTERN,
  insertLink,
  setHeadingLevel,
  toggleWrap,
  togglePrefix,
} from './formatting';
import { indentListItems, outdentListItems } from './lists';
import { setChangeMarkers } from './change-gutter';
import type { WritingActivityDetector } from '../shell/writing-activity';
import { testEditor, warmUpEditor } from './editor-testing';

warmUpEditor();

// Documents are written with the selection inline: "«" anchor, "»" head, "|" a cursor.
function parse(marked: string): { doc: string; anchor: number; head: number } {
  const anchor = marked.search(/[«|]/);
  const doc = marked.replace(/[«»|]/g, '');
  const headMark = marked.indexOf('»');
  const head = headMark < 0 ? anchor : headMark - 1;
  return { doc, anchor, head };
}

function show(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const doc = state.doc.toString();
  if (anchor === head) return doc.slice(0, anchor) + '|' + doc.slice(anchor);
  return doc.slice(0, anchor) + '«' + doc.slice(anchor, head) + '»' + doc.slice(head);
}

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

function editor(marked: string, callbacks: Partial<EditorCallbacks> = {}, mode: 'markdown' | 'latex' = 'markdown') {
  const { doc, anchor, head } = parse(marked);
  const view = testEditor(doc, callbacks, mode);
  view.dispatch({ selection: EditorSelection.single(anchor, head) });
  views.push(view);
  return view;
}

const bullet = () => '- ';
const numbered = (n: number) => `${n}. `;

describe('formatting commands', () => {
  it.each<[string, string, (view: EditorView) => boolean, string]>([
    ['bold on an empty selection', 'a|b', (v) => toggleWrap(v, '**'), 'a**|**b'],
    ['bold on a word', '«word»', (v) => toggleWrap(v, '**'), '**«word»**'],
    ['bold on a bold selection', '«**word**»', (v) => toggleWrap(v, '**'), '«word»'],
    ['italic on a bold selection', '«**word**»', (v) => toggleWrap(v, '*'), '«*word*»'],
    ['underline', '«u»', (v) => toggleWrap(v, '<u>', '</u>'), '<u>«u»</u>'],
    ['bullets on bulleted lines around a blank', '«- a\n\n- b»', (v) => togglePrefix(v, bullet, BULLET_PATTERN), '«a\n\nb»'],
    ['bullets on one blank line', '|', (v) => togglePrefix(v, bullet, BULLET_PATTERN), '- |'],
    ['bullets replacing another bullet marker', '«* a\nb»', (v) => togglePrefix(v, bullet, BULLET_PATTERN), '«- a\n- b»'],
    ['numbers skipping a blank line', '«a\n\nb»', (v) => togglePrefix(v, numbered, ORDERED_PATTERN), '1. «a\n\n2. b»'],
    ['numbers renumbering a list', '«3. a\nb»', (v) => togglePrefix(v, numbered, ORDERED_PATTERN), '«1. a\n2. b»'],
    ['heading 2 on a level-2 heading', '## T|', (v) => setHeadingLevel(v, 2), 'T|'],
    ['heading 2 on a level-3 heading', '### T|', (v) => setHeadingLevel(v, 2), '## T|'],
    ['heading 2 on a blank line', '|', (v) => setHeadingLevel(v, 2), '## |'],
    ['a link on an empty selection', '|', insertLink, '[link text](«https://»)'],
    ['a link on a selection', '«site»', insertLink, '[site](«https://»)'],
  ])('%s', (_name, before, command, after) => {
    const view = editor(before);
    expect(command(view)).toBe(true);
    expect(show(view.state)).toBe(after);
  });
});

describe('list indentation', () => {
  const run = (view: EditorView, command: typeof indentListItems) =>
    command({ state: view.state, dispatch: (tr) => view.dispatch(tr) });

  it.each<[string, string, typeof indentListItems, string, boolean]>([
    ['Tab on the first item', '- a|\n- b', indentListItems, '- a|\n- b', true],
    ['Tab on a second bullet', '- a\n- b|', indentListItems, '- a\n  - b|', true],
    ['Tab on a second numbered item renumbers it', '1. a\n2. b|', indentListItems, '1. a\n   1. b|', true],
    ['Tab keeps the number when it joins a sublist', '1. a\n2. b\n   1. x\n3. c|', indentListItems, '1. a\n2. b\n   1. x\n   3. c|', true],
    ['Tab moves the whole block', '- a\n- b|\n  more\n  - c\n- d', indentListItems, '- a\n  - b|\n    more\n    - c\n- d', true],
    ['Shift-Tab on a top-level item', '- a|', outdentListItems, '- a|', true],
    ['Shift-Tab on a nested item', '- a\n  - b|', outdentListItems, '- a\n- b|', true],
    ['Tab outside a list', 'text|', indentListItems, 'text|', false],
  ])('%s', (_name, before, command, after, handled) => {
    const view = editor(before);
    expect(run(view, command)).toBe(handled);
    expect(show(view.state)).toBe(after);
  });
});

describe('typing after the editor continued a block', () => {
  // Keys as the window delivers them: Enter through the key maps, characters through the input handlers.
  function press(view: EditorView, keys: string): void {
    for (const key of keys.split(/(\n)/).filter(Boolean)) {
      if (key === '\n') {
        runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Enter' }), 'editor');
        continue;
      }
      for (const ch of key) {
        const { from, to } = view.state.selection.main;
        const insert = () => view.state.update({ changes: { from, to, insert: ch }, selection: { anchor: from + 1 }, userEvent: 'input.type' });
        if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, ch, insert))) view.dispatch(insert());
      }
    }
  }

  it.each([
    ['a closing fence after indented code', '```py\ndef f():\n    return 1|', '\n```\nafter', '```py\ndef f():\n    return 1\n```\nafter|'],
    ['a closing fence of an indented opening fence', '  ````\n      x|', '\n````', '  ````\n      x\n  ````|'],
    ['a tilde fence', '~~~\n    x|', '\n~~~', '~~~\n    x\n~~~|'],
    ['too few backticks stay code', '````\n    x|', '\n```', '````\n    x\n    ```|'],
    ['indented backticks outside a fence stay code', 'text\n\n    x|', '\n```', 'text\n\n    x\n    ```|'],
  ])('%s', (_name, before, keys, after) => {
    const view = editor(before);
    press(view, keys);
    expect(show(view.state)).toBe(after);
  });

  // What the writer types stays as typed; Enter's own continuation of a list comes before it.
  it.each([
    ['a thematic break of dashes', '|', '- - -', '- - -|'],
    ['a thematic break of asterisks', '|', '* * *', '* * *|'],
    ['two bullets on a new line', '|', '- - nested item', '- - nested item|'],
    ['a bullet after the continued one', '- a|', '\n- b', '- a\n- - b|'],
    ['a number after the continued one', '1. first|', '\n3. third', '1. first\n2. 3. third|'],
    ['another bullet after the continued one', '- a|', '\n* star', '- a\n- * star|'],
    ['an indented bullet after the continued one', '- a|', '\n  - b', '- a\n-   - b|'],
    ['a nested bullet after its continued one', '- a\n  * b|', '\n* c', '- a\n  * b\n  * * c|'],
    ['a bullet after a continued number', '1. a|', '\n- b', '1. a\n2. - b|'],
    ['a dash in running text', 'a -|', ' - b', 'a - - b|'],
    ['a number typed on an empty line', '|', '2. 3. x', '2. 3. x|'],
  ])('%s stays as typed', (_name, before, keys, after) => {
    const view = editor(before);
    press(view, keys);
    expect(show(view.state)).toBe(after);
  });
});

describe('program edits', () => {
  it('applies changes given in any order as one undo step, marked as the program', () => {
    const seen: boolean[] = [];
    const view = editor('one two three|');
    const original = view.dispatch.bind(view);
    view.dispatch = ((...specs: Parameters<typeof original>) => {
      const tr = view.state.update(...(specs as [never]));
      seen.push(tr.annotation(programmaticEdit) === true);
      original(tr);
    }) as typeof view.dispatch;
    applyEditorChanges(view, [
      { from: 8, to: 13, insert: '3' },
      { from: 0, to: 3, insert: '1' },
    ]);
    expect(view.state.doc.toString()).toBe('1 two 3');
    expect(seen).toEqual([true]);
    undo(view);
    expect(view.state.doc.toString()).toBe('one two three');
  });

  it('tells the document callback about every change, programmatic ones included, and which were typed', () => {
    const changes: [string, boolean][] = [];
    const view = editor('a|', { onDocumentChange: (text, typed) => changes.push([text(), typed]) });
    replaceEditorText(view, 'whole');
    expect(changes).toEqual([['whole', false]]);
    undo(view);
    view.dispatch({ changes: { from: 1, insert: 'b' }, userEvent: 'input.type' });
    expect(changes).toEqual([['whole', false], ['a', true], ['ab', true]]);
  });

  it('writes image markup for the mode', () => {
    const view = editor('|');
    expect(imageMarkup(view, 'shot', 'blob:x')).toBe('![shot](blob:x)');
    setEditorMode(view, 'latex');
    expect(imageMarkup(view, 'shot', 'blob:x')).toBe('\\includegraphics{blob:x}');
  });

  it('keeps a tab state with its history when states are swapped', () => {
    const view = editor('first|');
    replaceEditorText(view, 'first edited');
    const first = view.state;
    switchEditorState(view, createEditorState(view, 'second', 'latex', false), 'latex', false);
    expect(view.state.doc.toString()).toBe('second');
    switchEditorState(view, first, 'markdown', true);
    undo(view);
    expect(view.state.doc.toString()).toBe('first');
  });
});

describe('images', () => {
  function clipboardWith(file: File | null, text = ''): DataTransfer {
    return {
      items: file ? [{ kind: 'file', type: file.type, getAsFile: () => file }] : [],
      files: file ? [file] : [],
      getData: () => text,
      types: text ? ['text/plain'] : [],
    } as unknown as DataTransfer;
  }

  function paste(view: EditorView, data: DataTransfer): boolean {
    const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', { value: data });
    view.contentDOM.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it.each<['markdown' | 'latex', string]>([
    ['markdown', 'see ![shot](blob:one)| here'],
    ['latex', 'see \\includegraphics{blob:one}| here'],
  ])('pastes an image as markup in %s mode', (mode, after) => {
    const onImageFile = vi.fn(() => 'blob:one');
    const view = editor('see «this» here', { onImageFile }, mode);
    const file = new File([new Uint8Array([1])], 'shot.png', { type: 'image/png' });
    expect(paste(view, clipboardWith(file))).toBe(true);
    expect(onImageFile).toHaveBeenCalledWith(file);
    expect(show(view.state)).toBe(after);
  });

  it('leaves pasted text and images without a callback to the editor', () => {
    const view = editor('|');
    const file = new File([new Uint8Array([1])], 'shot.png', { type: 'image/png' });
    paste(view, clipboardWith(file));
    expect(view.state.doc.toString()).not.toContain('![');
    const onImageFile = vi.fn(() => 'blob:x');
    const withCallback = editor('|', { onImageFile });
    paste(withCallback, clipboardWith(null, 'plain'));
    expect(onImageFile).not.toHaveBeenCalled();
    expect(withCallback.state.doc.toString()).toBe('plain');
  });
});

describe('hooks for other areas', () => {
  it('feeds the provided activity detector every update before the document callback', () => {
    const calls: string[] = [];
    const detector: WritingActivityDetector = {
      notifyBeforeInput: () => calls.push('beforeinput'),
      notifyCompositionStart: () => calls.push('compositionstart'),
      notifyCompositionEnd: () => calls.push('compositionend'),
      inspectUpdate: (update) => calls.push(`update:${update.docChanged}`),
    };
    const view = editor('|', { onDocumentChange: () => calls.push('change'), activityDetector: () => () => detector });
    calls.length = 0;
    view.contentDOM.dispatchEvent(new Event('beforeinput', { bubbles: true }));
    view.dispatch({ changes: { from: 0, insert: 'x' }, userEvent: 'input.type' });
    expect(calls).toEqual(['beforeinput', 'update:true', 'change']);
  });

  it('draws change markers clamped to the document and maps them through edits', () => {
    const view = editor('a\nb\nc|');
    setChangeMarkers(view, [
      { line: 2, kind: 'modified' },
      { line: 99, kind: 'added' },
    ]);
    const gutter = view.dom.querySelector('.cm-change-gutter')!;
    const marks = () => Array.from(gutter.querySelectorAll('.cm-change')).map((m) => m.className);
    expect(marks()).toEqual(['cm-change cm-change-modified', 'cm-change cm-change-added']);
    expect(view.dom.querySelector('.cm-gutters')!.children[1]).toBe(gutter);
    setChangeMarkers(view, []);
    expect(marks()).toEqual([]);
  });
});
