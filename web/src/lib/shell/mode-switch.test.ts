// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newLatexTemplate } from '../document/latex-template';
import { installBridge } from './bridge';
import { Documents } from './documents.svelte';
import { MODE_SWITCH_NOTICES, ModeSwitch } from './mode-switch.svelte';
import { tabFromFile } from './open-document';
import { PagePorts } from './page-ports.svelte';
import { FakeBridge } from './testing/fake-bridge';
import { FakeEditor } from './testing/fake-editor';
import { overridePort } from './testing/ports';

let docs: Documents;
let ports: PagePorts;
let editor: FakeEditor;
let modes: ModeSwitch;
let written: Map<string, string>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  written = new Map();
  installBridge(
    new FakeBridge()
      .on('save_markdown_to', ({ path, content }) => void written.set(path as string, content as string))
      .on('check_document_file', () => ({ state: 'same', content: null })),
  );
  ports = new PagePorts();
  overridePort(ports, 'preview', { latexToMarkdown: (latex) => ({ markdown: `converted:${latex}`, title: '', warnings: [] }) });
  docs = new Documents(ports);
  editor = new FakeEditor(docs);
  docs.editor = editor;
  docs.start();
  modes = new ModeSwitch(docs, ports);
});

afterEach(() => {
  docs.dispose();
  installBridge(null);
  vi.useRealTimers();
});

describe('switching the document mode', () => {
  it('replaces a Markdown file with a new LaTeX document detached from the file, and undoes it', async () => {
    overridePort(ports, 'explorer', { workspace: { root: '/r', name: 'r', isRepo: false } });
    await docs.openInTab(tabFromFile('/r/notes.md', '---\ntitle: Notes\n---\n# Notes\n\nHello', null, { root: '/r', rel: 'notes.md' }));
    const frontmatter = docs.live.frontmatter;
    expect(frontmatter).not.toBeNull();

    await modes.switchTo('latex');
    expect(editor.text).toBe(newLatexTemplate);
    expect(editor.mode).toBe('latex');
    expect(docs.live).toMatchObject({ mode: 'latex', path: '', libraryName: null, frontmatter: null, titleTouched: false });
    expect(docs.active).toMatchObject({ root: null, rel: null, saved: '', dirty: true });
    // Writing starts on the line after the introduction's heading.
    expect(newLatexTemplate.slice(0, editor.selection.anchor).endsWith('\\section{Introduction}\n')).toBe(true);
    expect(JSON.parse(localStorage.getItem('sorvane:tabs')!).files).toEqual([]);
    expect(docs.status.text).toBe(MODE_SWITCH_NOTICES.latex);
    expect(modes.canUndo).toBe(true);
    await vi.runAllTimersAsync();
    expect(written.size).toBe(0);

    modes.undo();
    expect(editor.text).toBe('# Notes\n\nHello');
    expect(editor.mode).toBe('markdown');
    expect(docs.live).toMatchObject({ mode: 'markdown', path: '/r/notes.md', frontmatter });
    expect(docs.active).toMatchObject({ root: '/r', rel: 'notes.md', dirty: false });
    expect(docs.status.text).toBe(MODE_SWITCH_NOTICES.restored);
    expect(modes.canUndo).toBe(false);
  });

  it.each([
    ['untitled-2.md', '', true],
    ['untitled.md', '', true],
    ['untitled-2.md', 'Some words', false],
    ['notes.md', '', false],
  ])('a switch of library document %s holding %j removes it only when the program named it and it is blank', async (name, text, removed) => {
    const deleted: string[] = [];
    const refreshLibrary = vi.fn(async () => {});
    installBridge(
      new FakeBridge()
        .on('delete_doc', ({ name: gone }) => void deleted.push(gone as string))
        .on('save_markdown_to', () => null)
        .on('check_document_file', () => ({ state: 'same', content: null })),
    );
    overridePort(ports, 'explorer', { refreshLibrary });
    await docs.openInTab(tabFromFile(`/home/ada/Sorvane/${name}`, text, name));
    await modes.switchTo('latex');
    expect(editor.text).toBe(newLatexTemplate);
    expect(deleted).toEqual(removed ? [name] : []);
    expect(refreshLibrary).toHaveBeenCalledTimes(removed ? 1 : 0);
  });

  it('converts a LaTeX document to Markdown through the importer', async () => {
    await docs.openInTab(tabFromFile('/r/paper.tex', '\\section{A}', 'paper.tex'));
    await modes.switchTo('markdown');
    expect(editor.text).toBe('converted:\\section{A}');
    expect(docs.live).toMatchObject({ mode: 'markdown', path: '', libraryName: null });
    expect(docs.status.text).toBe(MODE_SWITCH_NOTICES.markdown);
  });

  it('keeps no undo record for a blank document', async () => {
    await modes.switchTo('latex');
    expect(editor.text).toBe(newLatexTemplate);
    expect(docs.status.text).toBe(MODE_SWITCH_NOTICES.latex);
    expect(modes.canUndo).toBe(false);
  });

  it('offers Undo only while its notice shows, and forgetting clears only its own notice', async () => {
    editor.type('draft');
    await modes.switchTo('latex');
    docs.status.showStatus('ok', 'Saved.');
    expect(modes.canUndo).toBe(false);
    modes.forget();
    expect(docs.status.text).toBe('Saved.');

    await modes.switchTo('markdown');
    expect(modes.canUndo).toBe(true);
    modes.forget();
    expect(docs.status.text).toBe('');
    expect(modes.canUndo).toBe(false);
  });

  it('does nothing when the document already has the mode', async () => {
    editor.type('text');
    await modes.switchTo('markdown');
    expect(editor.text).toBe('text');
    expect(docs.status.text).toBe('');
  });
});
