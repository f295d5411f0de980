// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from './bridge';
import { Documents } from './documents.svelte';
import { AUTOSAVE_MAX_WAIT_MS, AUTOSAVE_SETTLE_CHECK_MS, AUTOSAVE_SETTLE_MAX_MS, SAVE_MESSAGES } from './saving.svelte';
import { createTab, tabFromFile } from './open-document';
import { QuitFlow, QUIT_MESSAGES } from './quit.svelte';
import { FakeBridge } from './testing/fake-bridge';
import { FakeEditor } from './testing/fake-editor';
import { overridePort } from './testing/ports';
import { arrivingImageRegistry, PagePorts } from './page-ports.svelte';
import type { ImageRegistry, PersistedImages } from './ports';

let bridge: FakeBridge;
let docs: Documents;
let ports: PagePorts;
let editor: FakeEditor;

/** Files the fake core holds, by path. */
let files: Map<string, string>;
/** What the fake core last read from or wrote to each file; a file set only in `files` was changed outside. */
let seen: Map<string, string>;

/** The core's comparison of a file with what it last read or wrote there. */
function checkFile({ path, adopt }: Record<string, unknown>) {
  const at = path as string;
  if (!files.has(at)) return { state: seen.has(at) ? 'missing' : 'same', content: null };
  const content = files.get(at)!;
  if (!seen.has(at) || seen.get(at) === content) return { state: 'same', content: null };
  if (adopt) seen.set(at, content);
  return { state: 'changed', content };
}

function saveFile({ path, content, replaceChanged }: Record<string, unknown>) {
  const at = path as string;
  if (files.has(at) && seen.has(at) && seen.get(at) !== files.get(at)) {
    if (!replaceChanged) throw 'The file was changed by another program since it was last opened or saved; it was not overwritten';
    trashed.push(files.get(at)!);
  }
  files.set(at, content as string);
  seen.set(at, content as string);
}
/** The versions "Keep mine" moved to the trash. */
let trashed: string[];

function boot(): void {
  docs = new Documents(ports);
  editor = new FakeEditor(docs);
  docs.editor = editor;
  docs.start();
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  files = new Map();
  seen = new Map();
  trashed = [];
  bridge = new FakeBridge()
    .on('save_markdown_to', saveFile)
    .on('check_document_file', checkFile)
    .on('open_doc', ({ name }) => {
      const path = `/home/u/Sorvane/${name}`;
      if (!files.has(path)) throw `Could not open ${name}`;
      seen.set(path, files.get(path)!);
      return { name, path, content: files.get(path) };
    })
    .on('workspace_read', ({ path }) => ({ path: `/r/${path}`, relPath: path, content: files.get(`/r/${path}`) }));
  installBridge(bridge);
  ports = new PagePorts();
  boot();
});

afterEach(() => {
  docs.dispose();
  installBridge(null);
  vi.useRealTimers();
});

/** Starts the documents again on image registries with `members` in place of the stand-in's. */
function bootWithImages(members: Partial<ImageRegistry>): void {
  docs.dispose();
  overridePort(ports, 'images', { createImageRegistry: () => ({ ...arrivingImageRegistry(), ...members }) });
  boot();
}

const libraryDoc = (name: string, content: string) => {
  files.set(`/home/u/Sorvane/${name}`, content);
  seen.set(`/home/u/Sorvane/${name}`, content);
  return tabFromFile(`/home/u/Sorvane/${name}`, content, name);
};

/** A preview port whose frames run when the test says; `rendered` and `converted` record the work. */
function framedPreview() {
  const frames: (() => void)[] = [];
  const rendered: string[] = [];
  const converted: string[] = [];
  overridePort(ports, 'preview', {
    renderPreviewHtml: (markdown) => (rendered.push(markdown), { html: `<p>${markdown}</p>` }),
    forgetPreview: () => {},
    latexToMarkdown: (latex) => {
      converted.push(latex);
      return { markdown: latex.replace(/\\section\{(.*)\}/, '# $1'), title: '', warnings: [`warned:${latex.length}`] };
    },
    coalesce: (run) => {
      let pending = false;
      return {
        schedule: () => {
          if (pending) return;
          pending = true;
          frames.push(() => {
            if (pending) (pending = false), run();
          });
        },
        cancel: () => void (pending = false),
      };
    },
  });
  return { frames, rendered, converted };
}

describe('tabs', () => {
  it('closing the only tab leaves one new untitled tab', async () => {
    const first = docs.activeId!;
    await docs.closeTab(first);
    expect(docs.tabs).toHaveLength(1);
    expect(docs.activeId).not.toBe(first);
    expect(docs.live.path).toBe('');
  });

  it('activates the right-hand neighbour, or the new last tab', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    await docs.openInTab(libraryDoc('b.md', 'B'));
    await docs.openInTab(libraryDoc('c.md', 'C'));
    const [a, b, c] = docs.tabs.map((t) => t.id);
    await docs.switchToTab(b);
    await docs.closeTab(b);
    expect(docs.activeId).toBe(c);
    await docs.closeTab(c);
    expect(docs.activeId).toBe(a);
    expect(editor.text).toBe('A');
  });

  it('replaces a blank untitled tab when a document opens, and appends otherwise', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    expect(docs.tabs.map((t) => t.libraryName)).toEqual(['a.md']);
    await docs.openInTab(libraryDoc('b.md', 'B'));
    expect(docs.tabs.map((t) => t.libraryName)).toEqual(['a.md', 'b.md']);
  });

  it('keeps each tab its own editor state across switches', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type('A edited');
    await docs.openInTab(libraryDoc('b.md', 'B'));
    await docs.switchToTab(docs.tabs[0].id);
    expect(editor.text).toBe('A edited');
    expect(docs.live.text).toBe('A edited');
  });

  it('shows the tab asked for at once and ends the switch once the document left is written, which a flush waits for', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    await docs.openInTab(libraryDoc('b.md', 'B'));
    const [a, b] = docs.tabs.map((tab) => tab.id);
    await docs.switchToTab(a);
    editor.type('A2');
    // The first write waits for the test; the ones after it go through.
    let write: (() => void) | null = null;
    bridge.on('save_markdown_to', (args) =>
      write ? saveFile(args) : new Promise<void>((done) => (write = () => (saveFile(args), done()))),
    );
    let switched = false;
    let flushed = false;
    const switching = docs.switchToTab(b).then(() => (switched = true));
    expect(docs.activeId).toBe(b);
    expect(editor.text).toBe('B');
    // Keys pressed right after the click.
    editor.type('B typed');
    const flushing = docs.saving.flushAutosave().then(() => (flushed = true));
    await vi.waitFor(() => expect(write).not.toBeNull());
    expect([switched, flushed]).toEqual([false, false]);
    write!();
    await Promise.all([switching, flushing]);
    expect(files.get('/home/u/Sorvane/a.md')).toBe('A2');
    expect(docs.tabs.find((tab) => tab.id === a)!.dirty).toBe(false);
    expect(docs.live.text).toBe('B typed');
    expect(files.get('/home/u/Sorvane/b.md')).toBe('B typed');
  });

  it('asks before closing a dirty tab, moves the question, and discards on the second press', async () => {
    await docs.openInTab(tabFromFile('/tmp/x.md', 'X', null));
    await docs.openInTab(tabFromFile('/tmp/y.md', 'Y', null));
    const [x, y] = docs.tabs.map((t) => t.id);
    editor.type('Y changed');
    await docs.switchToTab(x);
    editor.type('X changed');
    await docs.closeTab(x);
    expect(docs.confirmingClose).toBe(x);
    await docs.closeTab(y);
    expect(docs.confirmingClose).toBe(y);
    vi.advanceTimersByTime(4_000);
    expect(docs.confirmingClose).toBeNull();
    await docs.closeTab(x, true);
    expect(docs.tabs.map((t) => t.id)).toEqual([y]);
  });

  it('is not dirty when the file differs only by CRLF line ends', async () => {
    await docs.openInTab(tabFromFile('/tmp/crlf.md', 'a\r\nb\r\n', null));
    editor.type('a\nb\n');
    expect(docs.active!.dirty).toBe(false);
  });

  it('follows the first heading until the title is edited by hand', async () => {
    editor.type('# Hello\n\ntext');
    expect(docs.live.title).toBe('Hello');
    docs.updatePostFields({ title: 'Mine', titleTouched: true });
    editor.type('# Other\n\ntext');
    expect(docs.live.title).toBe('Mine');
  });

  it('stores the open library documents and folder files', async () => {
    overridePort(ports, 'explorer', { workspace: { root: '/r', name: 'r', isRepo: false } });
    await docs.openInTab(libraryDoc('a.md', 'A'));
    files.set('/r/n/x.md', 'X');
    await docs.openInTab(tabFromFile('/r/n/x.md', 'X', null, { root: '/r', rel: 'n/x.md' }));
    expect(JSON.parse(localStorage.getItem('sorvane:tabs')!)).toEqual({
      open: ['a.md'],
      active: null,
      files: [{ root: '/r', rel: 'n/x.md' }],
      activeFile: { root: '/r', rel: 'n/x.md' },
    });
  });
});

describe('preview', () => {

  it('looks for local images when the preview renders, not on each keystroke, and renders again once one is read', () => {
    const looked: string[] = [];
    let loaded: (() => void) | null = null;
    bootWithImages({
      resolveLocalImages: (markdown, _base, onLoaded) => {
        looked.push(markdown);
        loaded = onLoaded;
      },
    });
    const { frames, rendered } = framedPreview();
    frames.length = 0;
    rendered.length = 0;
    looked.length = 0;
    editor.type('![a](a.png)');
    editor.type('![a](a.png) b');
    expect(looked).toEqual([]);
    frames.shift()!();
    expect(looked).toEqual(['![a](a.png) b']);
    loaded!();
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(rendered).toEqual(['![a](a.png) b', '![a](a.png) b']);
  });

  it('renders and counts words once per frame from the latest text, never while typing', () => {
    const { frames, rendered } = framedPreview();
    rendered.length = 0;
    const countBefore = docs.wordCount;
    editor.type('a');
    editor.type('ab');
    editor.type('abc def');
    expect(rendered).toEqual([]);
    expect(docs.wordCount).toBe(countBefore);
    expect(docs.live.text).toBe('abc def');
    expect(docs.blank).toBe(false);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(rendered).toEqual(['abc def']);
    expect(docs.previewHtml.html).toBe('<p>abc def</p>');
    expect(docs.wordCount).toBe(2);
  });

  it('follows typed text after the frame with one whole-text string, or at once when the documents are read', () => {
    const { frames, rendered } = framedPreview();
    editor.type('x');
    while (frames.length > 0) frames.shift()!();
    for (const readEarly of [false, true]) {
      rendered.length = 0;
      editor.textReads = 0;
      const heading = readEarly ? '# Early' : '# Late';
      editor.type('# ');
      editor.type(heading);
      expect(editor.textReads).toBe(0);
      expect(docs.previewMarkdown).not.toBe(heading);
      if (readEarly) expect(docs.live.title).toBe('Early');
      frames.shift()!();
      expect(rendered).toEqual([heading]);
      expect(docs.live.text).toBe(heading);
      expect(editor.textReads).toBe(1);
    }
  });

  it('converts a LaTeX text for the preview in the frame, once for a burst of keystrokes', async () => {
    const { frames, rendered, converted } = framedPreview();
    files.set('/r/a.tex', 'x');
    await docs.openInTab(tabFromFile('/r/a.tex', 'x', null, { root: '/r', rel: 'a.tex' }));
    while (frames.length > 0) frames.shift()!();
    converted.length = 0;
    rendered.length = 0;
    editor.type('\\section{One}');
    editor.type('\\section{Two}');
    expect(converted).toEqual([]);
    expect(docs.live.dirty).toBe(true);
    frames.shift()!();
    expect(converted).toEqual(['\\section{Two}']);
    expect(rendered).toEqual(['# Two']);
    expect(docs.latexWarnings).toEqual(['warned:13']);
    expect(docs.live.title).toBe('Two');
  });

  it('hands an export the Markdown and title of the latest LaTeX text before its frame came', async () => {
    const { frames, converted } = framedPreview();
    files.set('/r/a.tex', 'x');
    await docs.openInTab(tabFromFile('/r/a.tex', 'x', null, { root: '/r', rel: 'a.tex' }));
    while (frames.length > 0) frames.shift()!();
    editor.type('\\section{Late}');
    converted.length = 0;
    expect(docs.currentPreviewMarkdown()).toBe('# Late');
    expect(docs.live.title).toBe('Late');
    frames.shift()!();
    expect(converted).toEqual(['\\section{Late}']);
  });
});

describe('restoring tabs', () => {
  it('reopens documents, skips missing ones and other folders, and shows the active one', async () => {
    files.set('/home/u/Sorvane/a.md', 'A');
    files.set('/home/u/Sorvane/b.md', 'B');
    files.set('/r/x.md', 'X');
    bridge.on('list_docs', () => ({ root: '/home/u/Sorvane', docs: [{ name: 'a.md' }, { name: 'b.md' }] }));
    overridePort(ports, 'explorer', { workspace: { root: '/r', name: 'r', isRepo: false } });
    const startId = docs.activeId!;
    await docs.restoreTabs(
      {
        open: ['a.md', 'gone.md', 'b.md'],
        active: 'b.md',
        files: [{ root: '/r', rel: 'x.md' }, { root: '/other', rel: 'y.md' }],
        activeFile: null,
      },
      startId,
    );
    expect(docs.tabs.map((t) => t.libraryName ?? t.rel)).toEqual(['a.md', 'b.md', 'x.md']);
    expect(docs.live.libraryName).toBe('b.md');
    expect(bridge.callsOf('open_doc').map((a) => a.name)).toEqual(['a.md', 'b.md']);
  });

  it('after a reload brings back the untitled document that was active, among several', async () => {
    editor.type('first draft');
    await docs.openInTab(createTab());
    editor.type('second draft');
    await vi.advanceTimersByTimeAsync(2_000);
    await docs.openInTab(createTab());
    editor.type('third draft');
    await docs.switchToTab(docs.tabs[1].id);
    expect(docs.live.text).toBe('second draft');
    await vi.advanceTimersByTimeAsync(2_000);
    docs.dispose();
    boot();
    const saved = docs.readOpenTabs();
    await docs.restoreTabs(saved, docs.activeId!);
    expect(docs.tabs.map((tab) => tab.text)).toEqual(['first draft', 'second draft', 'third draft']);
    expect(docs.live.text).toBe('second draft');
  });

  it('activates nothing for a stored active file of another folder and keeps a written start tab', async () => {
    files.set('/home/u/Sorvane/a.md', 'A');
    bridge.on('list_docs', () => ({ root: '/home/u/Sorvane', docs: [{ name: 'a.md' }] }));
    editor.type('draft text');
    const startId = docs.activeId!;
    await docs.restoreTabs(
      { open: ['a.md'], active: null, files: [], activeFile: { root: '/elsewhere', rel: 'q.md' } },
      startId,
    );
    expect(docs.activeId).toBe(startId);
    expect(docs.tabs).toHaveLength(2);
  });
});

describe('autosave', () => {
  it('saves a library document 1.2 s after the last keystroke, not at each pause shorter than that', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    for (let i = 0; i < 4; i++) {
      editor.type(`A${'x'.repeat(i + 1)}`);
      await vi.advanceTimersByTimeAsync(1_000);
    }
    expect(bridge.callsOf('save_markdown_to')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(bridge.callsOf('save_markdown_to')).toEqual([{ path: '/home/u/Sorvane/a.md', content: 'Axxxx' }]);
    expect(docs.active!.dirty).toBe(false);
    expect(docs.saving.autosavedAt).not.toBeNull();
  });

  it('saves steady typing at least every 5 s, files and drafts alike', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    let text = 'A';
    for (let ms = 0; ms < 11_000; ms += 250) {
      text += 'x';
      editor.type(text);
      await vi.advanceTimersByTimeAsync(250);
    }
    const saves = bridge.callsOf('save_markdown_to').map((call) => (call.content as string).length);
    // The first change came at 0 ms: saves at 5 s and 10 s hold what was typed by then.
    expect(saves).toEqual([21, 41]);

    await docs.openInTab(createTab());
    let draft = '';
    for (let ms = 0; ms < 6_000; ms += 250) {
      draft += 'y';
      editor.type(draft);
      await vi.advanceTimersByTimeAsync(250);
    }
    const stored = JSON.parse(localStorage.getItem('sorvane:autosave')!).drafts[0].content as string;
    expect(stored.length).toBe(20);
  });

  it.each([
    ['drawn 100 ms later', 100],
    ['not drawn', null],
  ])('puts off a save that falls due while a keystroke waits for its frame until its preview is drawn, 1 s at most: a keystroke %s', async (_what, drawnAfter) => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    const { frames } = framedPreview();
    const saved = () => bridge.callsOf('save_markdown_to').map((call) => (call.content as string).length);
    let text = 'A';
    const key = () => editor.type((text += 'x'));
    // Steady typing, each key drawn before the next; the save falls due 5 s after the first.
    for (let ms = 0; ms < AUTOSAVE_MAX_WAIT_MS - 250; ms += 250) {
      key();
      frames.shift()!();
      await vi.advanceTimersByTimeAsync(250);
    }
    key();
    await vi.advanceTimersByTimeAsync(250 + (drawnAfter ?? AUTOSAVE_SETTLE_MAX_MS - 50));
    expect(saved()).toEqual([]);
    if (drawnAfter !== null) {
      frames.shift()!();
      await vi.advanceTimersByTimeAsync(AUTOSAVE_SETTLE_CHECK_MS);
      expect(saved()).toEqual([]);
    }
    await vi.advanceTimersByTimeAsync(4 * AUTOSAVE_SETTLE_CHECK_MS);
    expect(saved()).toEqual([text.length]);
  });

  it('never autosaves a file opened through the dialog', async () => {
    await docs.openInTab(tabFromFile('/tmp/x.md', 'X', null));
    editor.type('X2');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(bridge.callsOf('save_markdown_to')).toHaveLength(0);
    expect(docs.active!.dirty).toBe(true);
  });

  it('keeps untitled text as drafts and removes the key when no draft has text', async () => {
    editor.type('first words');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(JSON.parse(localStorage.getItem('sorvane:autosave')!)).toEqual({
      drafts: [{ content: 'first words', mode: 'markdown', title: '', titleTouched: false, tags: '' }],
    });
    editor.type('');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(localStorage.getItem('sorvane:autosave')).toBeNull();
  });

  it('brings drafts back as dirty tabs at the next start', async () => {
    editor.type('survives');
    await docs.saving.flushAutosave();
    docs.dispose();
    boot();
    expect(docs.tabs).toHaveLength(1);
    expect(docs.active!.dirty).toBe(true);
    expect(editor.text).toBe('survives');
  });

  it('reports a failed save and leaves the tab dirty', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    bridge.on('save_markdown_to', () => {
      throw 'Could not write: disk full';
    });
    editor.type('A2');
    await docs.saving.flushAutosave();
    expect(docs.status.kind).toBe('err');
    expect(docs.status.text).toBe('Could not save a: Could not write: disk full');
    expect(docs.active!.dirty).toBe(true);
  });
});

describe("the title bar's autosaved", () => {
  // Whether the title bar says "autosaved" of the active document now.
  const says = () => docs.saving.keeps(docs.active);

  /** A library document autosaved once, so that the page has saved something this run. */
  async function afterOneAutosave(): Promise<void> {
    await docs.openInTab(libraryDoc('saved.md', 'S'));
    editor.type('S2');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(bridge.callsOf('save_markdown_to')).toHaveLength(1);
    expect(says()).toBe(true);
  }

  it.each([
    ['a library document', () => libraryDoc('a.md', 'A'), true],
    ['a file of the open folder', () => {
      files.set('/r/notes.md', 'A');
      seen.set('/r/notes.md', 'A');
      return tabFromFile('/r/notes.md', 'A', null, { root: '/r', rel: 'notes.md' });
    }, true],
    ['a new library document ("untitled.md")', () => libraryDoc('untitled.md', ''), true],
    ['a file opened through the dialog', () => tabFromFile('/tmp/outside.md', 'A', null), false],
    ['a file of the open folder opened through the dialog', () => {
      const tab = tabFromFile('/r/picked.md', 'A', null, { root: '/r', rel: 'picked.md' });
      tab.picked = true;
      return tab;
    }, false],
  ])('%s: not while a keystroke is on its way to the disk, and then as autosave keeps it', async (_what, make, autosaved) => {
    await afterOneAutosave();
    await docs.openInTab(make());
    expect(says()).toBe(autosaved);
    editor.type('one key');
    expect(docs.active!.dirty).toBe(true);
    expect(says()).toBe(false);
    // Twenty minutes later: a file autosave writes is on disk; one it never writes is not.
    await vi.advanceTimersByTimeAsync(20 * 60_000);
    expect(docs.active!.dirty).toBe(!autosaved);
    expect(says()).toBe(autosaved);
  });

  it('says nothing before anything was autosaved in this run, however kept the active document is', async () => {
    // A library document and a folder file open clean: on disk, but not autosaved by this run.
    await docs.openInTab(libraryDoc('a.md', 'A'));
    expect(says()).toBe(false);
    files.set('/r/notes.md', 'N');
    seen.set('/r/notes.md', 'N');
    await docs.openInTab(tabFromFile('/r/notes.md', 'N', null, { root: '/r', rel: 'notes.md' }));
    expect(says()).toBe(false);
    // A save that fails autosaves nothing either.
    bridge.on('save_markdown_to', () => {
      throw 'Failed to write selected file: No space left on device';
    });
    editor.type('N2');
    await vi.advanceTimersByTimeAsync(1_200);
    editor.type('N');
    expect(says()).toBe(false);
  });

  it('an untitled document: only once its text and fields are in its stored draft', async () => {
    await afterOneAutosave();
    await docs.openInTab(createTab());
    editor.type('a');
    expect(says()).toBe(false);
    await vi.advanceTimersByTimeAsync(1_200);
    expect(says()).toBe(true);
    docs.updatePostFields({ title: 'A title', titleTouched: true });
    expect(says()).toBe(false);
    await vi.advanceTimersByTimeAsync(1_200);
    expect(says()).toBe(true);
  });

  it('a file just opened through the dialog, with nothing saved this run or after a save elsewhere', async () => {
    await docs.openInTab(tabFromFile('/tmp/first.md', 'F', null));
    expect(says()).toBe(false);
    await afterOneAutosave();
    await docs.openInTab(tabFromFile('/tmp/second.md', 'G', null));
    expect(says()).toBe(false);
  });
});

describe('saving', () => {
  it('saves an untitled document through the dialog and then treats it as that file', async () => {
    bridge.on('save_markdown', () => '/tmp/new.md');
    editor.type('# Plan\n\nwords');
    await docs.saving.flushAutosave();
    await docs.saving.saveDocument();
    expect(bridge.callsOf('save_markdown')).toEqual([{ content: '# Plan\n\nwords', latex: false, fileName: 'plan.md' }]);
    expect(docs.live.path).toBe('/tmp/new.md');
    expect(docs.active!.dirty).toBe(false);
    expect(localStorage.getItem('sorvane:autosave')).toBeNull();
    expect(docs.status.text).toBe('Saved');
  });

  it('stays untitled without a message when the dialog is cancelled', async () => {
    bridge.on('save_markdown', () => null);
    editor.type('words');
    await docs.saving.saveDocument();
    expect(docs.live.path).toBe('');
    expect(docs.status.text).toBe('');
  });

  it('writes a pasted image twice: with the blob address, then with the stored path', async () => {
    bootWithImages({
      persistPastedImages: async (text) => ({
        replacements: text.includes('blob:x') ? [{ from: 'blob:x', to: 'assets/p.png' }] : [],
        failures: [],
      }),
    });
    bridge.on('save_markdown', () => '/tmp/pic.md');
    editor.type('![p](blob:x) and ![p](blob:x)');
    await docs.saving.saveDocument();
    expect(bridge.callsOf('save_markdown')[0].content).toBe('![p](blob:x) and ![p](blob:x)');
    expect(bridge.callsOf('save_markdown_to')).toEqual([
      { path: '/tmp/pic.md', content: '![p](assets/p.png) and ![p](assets/p.png)' },
    ]);
  });

  it('stores the pasted images of a document left for another tab and points its kept text at them', async () => {
    const folders: string[] = [];
    bootWithImages({
      persistPastedImages: async (text, folder) => (
        folders.push(folder),
        { replacements: text.includes('blob:x') ? [{ from: 'blob:x', to: 'assets/p.png' }] : [], failures: [] }
      ),
    });
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type('![p](blob:x) A');
    await docs.openInTab(libraryDoc('b.md', 'B'));
    expect(folders).toEqual(['/home/u/Sorvane']);
    expect(files.get('/home/u/Sorvane/a.md')).toBe('![p](assets/p.png) A');
    const a = docs.tabs[0];
    expect([a.text, a.dirty]).toEqual(['![p](assets/p.png) A', false]);
    await docs.switchToTab(a.id);
    expect(editor.text).toBe('![p](assets/p.png) A');
  });

  it('abandons a save when the tab is left while images are stored', async () => {
    let release!: () => void;
    bootWithImages({
      persistPastedImages: () => new Promise((resolve) => {
        release = () => resolve({ replacements: [], failures: [] });
      }),
    });
    await docs.openInTab(tabFromFile('/tmp/a.md', 'A', null));
    await docs.openInTab(tabFromFile('/tmp/b.md', 'B', null));
    await docs.switchToTab(docs.tabs[0].id);
    editor.type('![x](blob:y)');
    const saving = docs.saving.saveToPath();
    const other = docs.tabs[1];
    docs.stashActiveTab();
    docs.activateTab(other);
    release();
    expect(await saving).toBe(false);
    expect(bridge.callsOf('save_markdown_to')).toHaveLength(0);
  });
});

describe('files changed, deleted or refused on disk', () => {
  const A = '/home/u/Sorvane/a.md';

  it("shows another program's change in a clean tab when the window gets the focus", async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    files.set(A, '# From git\n\nnew');
    await docs.checkOutsideChanges();
    expect(editor.text).toBe('# From git\n\nnew');
    expect(docs.active!.dirty).toBe(false);
    expect(docs.live.title).toBe('From git');
    expect(docs.status.text).toBe('a was changed by another program and has been reloaded');
    editor.type('# From git\n\nnew, then mine');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(files.get(A)).toBe('# From git\n\nnew, then mine');
  });

  it.each([true, false])('takes a change of a tab whose text is the file’s as a reload, whatever its mark says (active %s)', async (active) => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    const a = docs.active!;
    if (!active) await docs.openInTab(libraryDoc('b.md', 'B'));
    // The mark lags behind the text: nothing of the writer's differs from what was read.
    (a as { dirty: boolean }).dirty = true;
    files.set(A, 'A from outside');
    await docs.checkOutsideChanges();
    expect(docs.status.text).toBe('a was changed by another program and has been reloaded');
    expect(docs.saving.disk.conflictOf(a.id)).toBeNull();
    expect(a.dirty).toBe(false);
  });

  it('reloads an inactive clean tab when it is shown again', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    const a = docs.activeId!;
    await docs.openInTab(libraryDoc('b.md', 'B'));
    files.set(A, 'A from outside');
    await docs.switchToTab(a);
    await vi.waitFor(() => expect(editor.text).toBe('A from outside'));
  });

  it.each([
    ["keeps the writer's version and trashes the file's", 'keep', 'A mine', ['A theirs']],
    ["takes the file's version and keeps the writer's one undo away", 'take', 'A theirs', []],
  ])('never writes over an outside change under unsaved edits; %s', async (_, choice, kept, inTrash) => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type('A mine');
    files.set(A, 'A theirs');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(files.get(A)).toBe('A theirs');
    expect(docs.saving.disk.conflictOf(docs.activeId)).toEqual({ content: 'A theirs' });
    expect(docs.saving.notSaved(docs.activeId)).toBe(true);
    // Later autosaves and retries leave the choice to the writer.
    editor.type('A mine');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(files.get(A)).toBe('A theirs');

    if (choice === 'keep') await docs.saving.keepMine(docs.active!);
    else await docs.saving.takeFile(docs.active!);
    expect(files.get(A)).toBe(kept);
    expect(editor.text).toBe(kept);
    expect(trashed).toEqual(inTrash);
    expect(docs.active!.dirty).toBe(false);
    expect(docs.saving.notSaved(docs.activeId)).toBe(false);
    // From here on the tab saves as usual.
    editor.type(`${kept}!`);
    await vi.advanceTimersByTimeAsync(1_200);
    expect(files.get(A)).toBe(`${kept}!`);
  });

  it.each([
    ["the open folder's trash, for a file whose place in the folder the tab does not know", '/r/.trash/1765000000000-a.md'],
    ['the trash beside the file', '/home/u/Sorvane/.trash/1765000000000-a.md'],
    ['nowhere, when the file had not changed after all', null],
  ])('says where the core put the other version: %s', async (_, answer) => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    bridge.on('save_markdown_to', (args) => {
      saveFile(args);
      return args.replaceChanged ? answer : null;
    });
    editor.type('A mine');
    files.set(A, 'A theirs');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(docs.saving.disk.conflictOf(docs.activeId)).not.toBeNull();
    await docs.saving.keepMine(docs.active!);
    expect(files.get(A)).toBe('A mine');
    expect(docs.status.text).toBe(
      answer === null ? 'Saved your version of a' : `Saved your version of a; the other version was moved to ${answer}`,
    );
  });

  it('writes a deleted document again, says so once and refreshes the library', async () => {
    let refreshed = 0;
    overridePort(ports, 'explorer', { refreshLibrary: async () => void refreshed++ });
    await docs.openInTab(libraryDoc('a.md', 'A'));
    files.delete(A);
    editor.type('A2');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(files.get(A)).toBe('A2');
    expect(docs.status.text).toBe('a was missing on disk and has been written again');
    expect(refreshed).toBe(1);
    docs.status.showStatus('', '');
    editor.type('A3');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(docs.status.text).toBe('');
  });

  it('retries a failed autosave until it is written, then clears its error and badge', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    let full = true;
    bridge.on('save_markdown_to', (args) => {
      if (full) throw 'Failed to write selected file: No space left on device';
      saveFile(args);
    });
    editor.type('A2');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(docs.status.text).toBe('Could not save a: Failed to write selected file: No space left on device');
    expect(docs.saving.notSaved(docs.activeId)).toBe(true);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(files.get(A)).toBe('A');
    full = false;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(files.get(A)).toBe('A2');
    expect(docs.active!.dirty).toBe(false);
    expect(docs.saving.notSaved(docs.activeId)).toBe(false);
    expect(docs.status.text).toBe('');
  });

  it('retries a failed save of a tab that was left', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    const a = docs.activeId!;
    let full = true;
    bridge.on('save_markdown_to', (args) => {
      if (full) throw 'Failed to write selected file: File too large';
      saveFile(args);
    });
    editor.type('A2');
    await docs.openInTab(libraryDoc('b.md', 'B'));
    expect(docs.tabs.find((tab) => tab.id === a)!.dirty).toBe(true);
    full = false;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(files.get(A)).toBe('A2');
    expect(docs.tabs.find((tab) => tab.id === a)!.dirty).toBe(false);
  });
});

describe('quitting', () => {
  let closed: number;
  let flushes: number;
  let quit: QuitFlow;

  beforeEach(() => {
    closed = 0;
    flushes = 0;
    bridge.on('window_close', () => void closed++);
    quit = new QuitFlow(docs, () => statistics(async () => void flushes++));
  });

  /** The statistics client as the quit flow sees it, still holding 7 words of 40 characters. */
  const statistics = (flushBeforeClose: () => Promise<void>) => ({
    flushBeforeClose,
    pendingActivity: () => ({ authoredWords: 7, authoredGraphemes: 40 }),
  });
  const failing = () => statistics(() => Promise.reject(new Error('locked')));

  it('saves an edited library document silently and closes', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type('A2');
    await quit.requestQuit();
    expect(files.get('/home/u/Sorvane/a.md')).toBe('A2');
    expect([flushes, closed, quit.list]).toEqual([1, 1, null]);
  });

  it('closes with an edited untitled document when its draft is stored', async () => {
    editor.type('draft');
    await quit.requestQuit();
    expect(closed).toBe(1);
    expect(localStorage.getItem('sorvane:autosave')).toContain('draft');
  });

  it('lists a dialog-opened file and asks again on a second close request', async () => {
    await docs.openInTab(tabFromFile('/tmp/x.md', 'X', null));
    editor.type('X2');
    await quit.requestQuit();
    expect(quit.list).toEqual({ ids: [docs.activeId], names: ['x.md'] });
    expect(QUIT_MESSAGES.heading(1)).toBe('1 document has unsaved changes');
    await quit.requestQuit();
    expect(quit.dialogOpen).toBe(true);
    expect(closed).toBe(0);
  });

  it('lists untitled documents when local storage refuses their drafts', async () => {
    editor.type('unsaved');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    await quit.requestQuit();
    setItem.mockRestore();
    expect(quit.list?.names).toEqual(['untitled']);
  });

  it.each([
    [true, 1, null],
    [false, 0, ['untitled']],
  ])('asks about an untitled document not in view only when local storage did not take its draft (took it: %s)', async (stores, windows, names) => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    if (!stores) {
      setItem.mockImplementation(() => {
        throw new Error('quota');
      });
    }
    editor.type('unsaved');
    await docs.openInTab(libraryDoc('a.md', 'A'));
    await quit.requestQuit();
    setItem.mockRestore();
    logged.mockRestore();
    expect([closed, quit.list?.names ?? null]).toEqual([windows, names]);
  });

  it('quits without saving after the autosave flush', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type('A2');
    await docs.openInTab(tabFromFile('/tmp/x.md', 'X', null));
    editor.type('X2');
    await quit.requestQuit();
    await quit.quitWithoutSaving();
    expect(files.get('/home/u/Sorvane/a.md')).toBe('A2');
    expect(files.has('/tmp/x.md')).toBe(false);
    expect(closed).toBe(1);
  });

  it('stops "Save all and quit" when the save dialog of an untitled document is cancelled', async () => {
    bridge.on('save_markdown', () => null);
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    editor.type('one');
    await docs.openInTab(createTab());
    editor.type('two');
    await quit.requestQuit();
    expect(quit.list?.ids).toHaveLength(2);
    await quit.saveAllAndQuit();
    setItem.mockRestore();
    expect(bridge.callsOf('save_markdown')).toHaveLength(1);
    expect([quit.list, quit.dialogOpen, closed]).toEqual([null, false, 0]);
  });

  it('tells what the statistics would lose when they cannot be stored, and quits anyway when asked', async () => {
    quit = new QuitFlow(docs, failing);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await quit.requestQuit();
    expect(docs.status.text).toBe('Could not close safely because local statistics are still unsaved.');
    expect([closed, quit.dialogOpen, quit.list, quit.unsentStatistics]).toEqual([0, true, null, { words: 7, characters: 40 }]);
    expect(QUIT_MESSAGES.unsentActivity(7, 40)).toBe('7 authored words and 40 authored characters are not in your statistics yet.');
    await quit.retryStatistics();
    expect([closed, quit.dialogOpen]).toEqual([0, true]);
    await quit.quitWithoutStatistics();
    logged.mockRestore();
    expect([closed, quit.unsentStatistics]).toEqual([1, null]);
  });

  it('closes on "Try again" once the statistics can be stored', async () => {
    let stored = false;
    quit = new QuitFlow(docs, () => statistics(() => (stored ? Promise.resolve() : Promise.reject(new Error('locked')))));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await quit.requestQuit();
    logged.mockRestore();
    expect(closed).toBe(0);
    stored = true;
    await quit.retryStatistics();
    expect(closed).toBe(1);
  });

  it('keeps the window open with the quit sentence when the close itself fails, and quits on the next request', async () => {
    let refuse = true;
    bridge.on('window_close', () => {
      if (refuse) throw 'the window is busy';
      closed++;
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await quit.requestQuit();
    logged.mockRestore();
    expect([closed, docs.status.kind, docs.status.text]).toEqual([
      0,
      'err',
      'Could not close safely because local statistics are still unsaved.',
    ]);
    refuse = false;
    await quit.requestQuit();
    expect(closed).toBe(1);
  });

  it('asks about the statistics after "Quit without saving" without asking about the documents again', async () => {
    quit = new QuitFlow(docs, failing);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await docs.openInTab(tabFromFile('/tmp/x.md', 'X', null));
    editor.type('X2');
    await quit.requestQuit();
    expect(quit.list?.names).toEqual(['x.md']);
    await quit.quitWithoutSaving();
    expect([closed, quit.list, quit.unsentStatistics]).toEqual([0, null, { words: 7, characters: 40 }]);
    await quit.quitWithoutStatistics();
    logged.mockRestore();
    expect(closed).toBe(1);
    expect(files.has('/tmp/x.md')).toBe(false);
  });
});

describe('a preview render that fails', () => {
  it('leaves the last good render in view with a one-line notice, until a render succeeds', () => {
    const { frames } = framedPreview();
    editor.type('good');
    frames.shift()!();
    const port = ports.preview;
    overridePort(ports, 'preview', {
      ...port,
      renderPreviewHtml: (markdown) => {
        if (markdown.startsWith('>>>')) throw new RangeError('Maximum call stack size exceeded');
        return { html: `<p>${markdown}</p>` };
      },
    });
    editor.type('>>>>');
    frames.shift()!();
    expect(docs.previewHtml.html).toBe('<p>good</p>');
    expect(docs.previewNotice).toBe(
      'The preview shows the last version it could render: the document nests quotes, lists or emphasis too deeply (thousands of levels).',
    );
    editor.type('fine');
    frames.shift()!();
    expect([docs.previewHtml.html, docs.previewNotice]).toEqual(['<p>fine</p>', '']);
  });
});

describe('a tab closed while it is being saved, and pasted images that are not stored', () => {
  // An address the page made for a pasted image: it dies with the page.
  const PASTED = `blob:${location.origin}/0f8fad5b-d9cb-469f-a165-70867728950e`;
  const A = '/home/u/Sorvane/a.md';

  /** Image registries whose stores wait for the test: `release` answers them, `fail` fails them. */
  function heldImageStores() {
    const held: ((outcome: PersistedImages) => void)[] = [];
    bootWithImages({
      persistPastedImages: (text) => new Promise((resolve) => void held.push(resolve)).then((outcome) =>
        text.includes(PASTED) ? (outcome as PersistedImages) : { replacements: [], failures: [] }),
    });
    return {
      waiting: () => held.length,
      release: () => held.shift()!({ replacements: [{ from: PASTED, to: 'assets/p.png' }], failures: [] }),
      fail: () => held.shift()!({ replacements: [], failures: ['No space left on device'] }),
    };
  }

  /** a.md with a pasted image, left for b.md: its save waits in the image store. */
  async function leaveWithPastedImage(stores: ReturnType<typeof heldImageStores>) {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    const a = docs.activeId!;
    editor.type(`![p](${PASTED}) A`);
    const leaving = docs.openInTab(libraryDoc('b.md', 'B'));
    await vi.waitFor(() => expect(stores.waiting()).toBe(1));
    expect(docs.active!.libraryName).toBe('b.md');
    return { a, leaving };
  }

  it('closing the tab waits for its save, which stores the image first, and then asks nothing', async () => {
    const stores = heldImageStores();
    const { a, leaving } = await leaveWithPastedImage(stores);
    const closing = docs.closeTab(a);
    await vi.advanceTimersByTimeAsync(0);
    expect(docs.confirmingClose).toBeNull();
    expect(docs.tabs.some((tab) => tab.id === a)).toBe(true);
    stores.release();
    await Promise.all([closing, leaving]);
    expect(files.get(A)).toBe('![p](assets/p.png) A');
    expect(docs.tabs.map((tab) => tab.libraryName)).toEqual(['b.md']);
    expect(docs.confirmingClose).toBeNull();
  });

  it('asks "Discard?" when the save could not store the image, and after Discard writes nothing more', async () => {
    const stores = heldImageStores();
    const { a, leaving } = await leaveWithPastedImage(stores);
    const closing = docs.closeTab(a);
    stores.fail();
    await Promise.all([closing, leaving]);
    // The text went to the file without the image's address; the image is still only in the page.
    expect(files.get(A)).toBe('![p]() A');
    expect(docs.confirmingClose).toBe(a);
    await vi.advanceTimersByTimeAsync(5_000);
    await docs.closeTab(a, true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('save_markdown_to')).toEqual([{ path: A, content: '![p]() A' }]);
  });

  it('writes nothing of a tab let go while its save runs', async () => {
    const stores = heldImageStores();
    const { a, leaving } = await leaveWithPastedImage(stores);
    await docs.closeTab(a, true);
    stores.release();
    await leaving;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(files.get(A)).toBe('A');
    expect(bridge.callsOf('save_markdown_to')).toEqual([]);
  });

  it('saves the text without the address of an image it could not store, stays unsaved, and stores it on the retry', async () => {
    const stores = heldImageStores();
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type(`![p](${PASTED}) A`);
    const flushing = docs.saving.flushAutosave();
    await vi.waitFor(() => expect(stores.waiting()).toBe(1));
    stores.fail();
    expect(await flushing).toBe(true);
    expect(files.get(A)).toBe('![p]() A');
    expect([docs.status.kind, docs.status.text]).toEqual(['err', SAVE_MESSAGES.couldNotKeepImages(1, 'No space left on device')]);
    expect([docs.active!.dirty, docs.saving.notSaved(docs.activeId), docs.saving.keeps(docs.active)]).toEqual([true, true, false]);
    await vi.advanceTimersByTimeAsync(5_000);
    stores.release();
    await vi.waitFor(() => expect(files.get(A)).toBe('![p](assets/p.png) A'));
    expect([docs.active!.dirty, docs.saving.notSaved(docs.activeId)]).toEqual([false, false]);
  });

  it('saves the text without an image pasted into another document, says so, and writes no more while nothing changes', async () => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type(`![p](${PASTED}) A`);
    await docs.saving.flushAutosave();
    expect(files.get(A)).toBe('![p]() A');
    expect([docs.status.kind, docs.status.text]).toEqual(['err', SAVE_MESSAGES.imageNotStored('a')]);
    expect([docs.active!.dirty, docs.saving.notSaved(docs.activeId)]).toEqual([true, true]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('save_markdown_to')).toHaveLength(1);
    // Typed text still reaches the file.
    editor.type(`![p](${PASTED}) A, and more`);
    await vi.advanceTimersByTimeAsync(1_200);
    expect(files.get(A)).toBe('![p]() A, and more');
  });

  it.each([
    ['a code span', `Sorvane shows \`${PASTED}\` until the document is saved.`],
    ['a fenced block', `How a pasted image reads:\n\n\`\`\`md\n![p](${PASTED})\n\`\`\`\n`],
    ['an indented block', `How a pasted image reads:\n\n    ![p](${PASTED})\n`],
    ['a longer address', `[An old link](https://example.com/?u=${PASTED}) and ![p](${PASTED}-2)`],
    ['a sentence', `The address ${PASTED} died with the page.`],
  ])('saves an address like a pasted image’s in %s as the writer wrote it', async (_where, text) => {
    await docs.openInTab(libraryDoc('a.md', 'A'));
    editor.type(text);
    await docs.saving.flushAutosave();
    expect(files.get(A)).toBe(text);
    expect([docs.active!.dirty, docs.saving.notSaved(docs.activeId), docs.status.kind]).toEqual([false, false, '']);
  });

  it('leaves out the address of an image in a LaTeX document, and only there', async () => {
    files.set('/home/u/Sorvane/a.tex', 'A');
    seen.set('/home/u/Sorvane/a.tex', 'A');
    await docs.openInTab(tabFromFile('/home/u/Sorvane/a.tex', 'A', 'a.tex'));
    editor.type(`\\includegraphics[width=3cm]{${PASTED}}\n\\verb|${PASTED}|`);
    await docs.saving.flushAutosave();
    expect(files.get('/home/u/Sorvane/a.tex')).toBe(`\\includegraphics[width=3cm]{}\n\\verb|${PASTED}|`);
  });

  it('gives a new file through the save dialog the text without the address, then with the stored path', async () => {
    const stores = heldImageStores();
    bridge.on('save_markdown', ({ content }) => (saveFile({ path: '/tmp/pic.md', content }), '/tmp/pic.md'));
    editor.type(`![p](${PASTED}) and ![q](${PASTED})`);
    const saving = docs.saving.saveDocument();
    await vi.waitFor(() => expect(stores.waiting()).toBe(1));
    expect(bridge.callsOf('save_markdown')[0].content).toBe('![p]() and ![q]()');
    stores.release();
    await saving;
    expect(files.get('/tmp/pic.md')).toBe('![p](assets/p.png) and ![q](assets/p.png)');
  });
});
