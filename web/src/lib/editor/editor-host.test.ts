// @vitest-environment jsdom
// The one editor view under the open documents, keys as the window hands them over: a key map
// key (Ctrl+End, Enter) through the view's key handlers, a character through its input handlers.
// A click on a tab starts a switch at once; the keys pressed right after it, while the document
// that was left is still being saved, belong to the document the writer asked for.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { installBridge } from '../shell/bridge';
import { Documents } from '../shell/documents.svelte';
import { tabFromFile } from '../shell/open-document';
import { PagePorts } from '../shell/page-ports.svelte';
import { FakeBridge } from '../shell/testing/fake-bridge';
import { EditorHost } from './editor-host';
import { warmUpEditor } from './editor-testing';

warmUpEditor();

// jsdom lays nothing out; the view measures text ranges when it scrolls a cursor into view.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let docs: Documents;
let view: EditorView;
let unmount: () => void;
let files: Map<string, string>;
// Saves the fake core holds until the test lets them through.
let heldSaves: (() => void)[];
let holdSaves: boolean;

beforeEach(() => {
  localStorage.clear();
  files = new Map();
  heldSaves = [];
  holdSaves = false;
  installBridge(
    new FakeBridge()
      .on('check_document_file', () => ({ state: 'same', content: null }))
      .on('save_markdown_to', ({ path, content }) => {
        const write = () => void files.set(path as string, content as string);
        if (!holdSaves) return write();
        return new Promise<void>((done) => heldSaves.push(() => (write(), done())));
      }),
  );
});

/** Starts the documents on the one view, with untitled drafts as the first tabs. */
function start(drafts: string[] = []): void {
  if (drafts.length > 0) localStorage.setItem('sorvane:autosave', JSON.stringify({ drafts: drafts.map((content) => ({ content })) }));
  docs = new Documents(new PagePorts());
  const host = new EditorHost(docs, { statistics: { writingActivityDetector: null } } as never);
  const element = document.createElement('div');
  document.body.append(element);
  unmount = host.mount(element, { dark: () => false, mode: 'markdown', onWritingActivity: () => {} });
  view = host.view()!;
  docs.start();
}

afterEach(() => {
  unmount();
  docs.dispose();
  installBridge(null);
});

/** Presses Ctrl with a key. */
function chord(key: string): void {
  runScopeHandlers(view, new KeyboardEvent('keydown', { key, ctrlKey: true }), 'editor');
}

/** Types text key by key; "\n" is Enter. */
function type(text: string): void {
  for (const ch of text) {
    if (ch === '\n') {
      runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Enter' }), 'editor');
      continue;
    }
    const { from, to } = view.state.selection.main;
    const insert = () => view.state.update({ changes: { from, to, insert: ch }, selection: { anchor: from + 1 }, userEvent: 'input.type' });
    if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, ch, insert))) view.dispatch(insert());
  }
}

const library = (name: string, text: string) => {
  const path = `/home/u/Sorvane/${name}`;
  files.set(path, text);
  return tabFromFile(path, text, name);
};

const textOf = (name: string) => {
  const tab = docs.tabs.find((candidate) => candidate.libraryName === name)!;
  return tab.id === docs.activeId ? view.state.doc.toString() : tab.text;
};

/**
 * Clicks a tab and presses keys at once and again while the document left is being written, then
 * lets the writes through; resolves once the switch has ended.
 */
async function switchWhileTyping(switching: () => Promise<void>, first: () => void, second: () => void): Promise<void> {
  holdSaves = true;
  const done = switching();
  first();
  await vi.waitFor(() => expect(heldSaves.length).toBeGreaterThan(0));
  second();
  holdSaves = false;
  for (const save of heldSaves.splice(0)) save();
  await done;
}

describe('keys pressed while a tab is being switched', () => {
  it('reach a tab shown for the first time, after Ctrl+End, in order', async () => {
    start(['draft', 'B1\nB2']);
    await docs.openInTab(library('a.md', 'A1\nA2'));
    chord('End');
    type(' typed in A');
    const b = docs.tabs[1];
    await switchWhileTyping(() => docs.switchToTab(b.id), () => (chord('End'), type(' new')), () => type(' words'));
    expect(docs.activeId).toBe(b.id);
    expect(view.state.doc.toString()).toBe('B1\nB2 new words');
    expect(textOf('a.md')).toBe('A1\nA2 typed in A');
    expect(files.get('/home/u/Sorvane/a.md')).toBe('A1\nA2 typed in A');
  });

  it('reach a tab shown before at the cursor it was left with, in order', async () => {
    start();
    await docs.openInTab(library('b.md', 'B1\nB2'));
    view.dispatch({ selection: { anchor: 2 } });
    await docs.openInTab(library('a.md', 'A1\nA2'));
    chord('End');
    type(' typed in A');
    await switchWhileTyping(() => docs.switchToTab(docs.tabs[0].id), () => type(' new'), () => type(' words'));
    expect(textOf('b.md')).toBe('B1 new words\nB2');
    expect(textOf('a.md')).toBe('A1\nA2 typed in A');
    expect(files.get('/home/u/Sorvane/a.md')).toBe('A1\nA2 typed in A');
  });

  it('reach a document opened into a new tab', async () => {
    start();
    await docs.openInTab(library('a.md', 'A1'));
    type('A0 ');
    await switchWhileTyping(() => docs.openInTab(library('b.md', 'B1')), () => chord('End'), () => type('\nB2'));
    expect(docs.live.libraryName).toBe('b.md');
    expect(textOf('b.md')).toBe('B1\nB2');
    expect(textOf('a.md')).toBe('A0 A1');
    expect(files.get('/home/u/Sorvane/a.md')).toBe('A0 A1');
  });
});
