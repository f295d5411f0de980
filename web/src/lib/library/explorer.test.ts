// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../shell/bridge';
import { Documents } from '../shell/documents.svelte';
import { PagePorts } from '../shell/page-ports.svelte';
import type { ExplorerPort } from '../shell/ports';
import { expandedKey } from '../shell/settings';
import { FakeBridge } from '../shell/testing/fake-bridge';
import { FakeEditor } from '../shell/testing/fake-editor';
import { overridePort } from '../shell/testing/ports';
import { createTab } from '../shell/open-document';
import {
  EXPLORER_MESSAGES,
  Explorer,
  explorerPort,
  formatLibraryDate,
  readStartMode,
  type ExplorerFrame,
} from './explorer.svelte';
import { FakeFolder } from './testing/fake-folder';

const ROOT = '/home/ada/book';
const LIBRARY = '/home/ada/Sorvane';

let bridge: FakeBridge;
let folder: FakeFolder;
let library: Map<string, string>;
let docs: Documents;
let editor: FakeEditor;
let frame: { -readonly [K in keyof ExplorerFrame]: ExplorerFrame[K] } & { views: string[] };
let explorer: Explorer;
let port: ExplorerPort;
let ports: PagePorts;
let hookCalls: string[];

function boot(): void {
  docs = new Documents(ports);
  editor = new FakeEditor(docs);
  docs.editor = editor;
  docs.start();
  frame = {
    sidePanelOpen: false,
    views: [],
    toggleSidePanel() {
      this.sidePanelOpen = !this.sidePanelOpen;
    },
    selectSideView(view) {
      this.views.push(view);
    },
  };
  explorer = new Explorer(docs, frame, ports);
  port = explorerPort(explorer, null);
  ports.provide('explorer', port);
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  folder = new FakeFolder(ROOT);
  library = new Map();
  bridge = folder.serve(new FakeBridge());
  bridge
    .on('save_markdown_to', ({ path, content }) => {
      const file = path as string;
      if (file.startsWith(`${LIBRARY}/`)) library.set(file.slice(LIBRARY.length + 1), content as string);
      else folder.saveFile(file, content as string);
    })
    .on('check_document_file', ({ path }) => {
      const file = path as string;
      if (!file.startsWith(`${LIBRARY}/`)) return folder.checkFile(file);
      return { state: library.has(file.slice(LIBRARY.length + 1)) ? 'same' : 'missing', content: null };
    })
    .on('list_docs', () => ({
      root: LIBRARY,
      docs: [...library.keys()].map((name) => ({ name, modified: 0, size: 0 })),
    }))
    .on('new_doc', ({ name, content }) => {
      library.set(name as string, content as string);
      return { name, path: `${LIBRARY}/${name}`, content };
    })
    .on('rename_doc', ({ name, newName }) => {
      library.set(newName as string, library.get(name as string)!);
      library.delete(name as string);
      return { name: newName, path: `${LIBRARY}/${newName}`, content: library.get(newName as string) };
    })
    .on('delete_doc', ({ name }) => void library.delete(name as string));
  installBridge(bridge);
  hookCalls = [];
  const record = (name: string) => async () => void hookCalls.push(name);
  ports = new PagePorts();
  overridePort(ports, 'git', {
    startGitForFolder: record('startGitForFolder'),
    refreshGitStatus: record('refreshGitStatus'),
    clearGitForFolder: record('clearGitForFolder'),
  });
  overridePort(ports, 'exports', { clearBlockImageCache: record('clearBlockImageCache') });
  boot();
});

afterEach(() => {
  docs.dispose();
  installBridge(null);
  vi.useRealTimers();
});

const tabOf = (rel: string) => docs.tabs.find((tab) => tab.rel === rel);

/**
 * Leaves the active document (`leave`) with its save held in the core, renames (`rename`, whose
 * command is `command`) meanwhile, and checks that the rename waits for the save (`write`).
 */
async function renameWhileLeftSaveRuns(
  write: (path: string, content: string) => void,
  leave: () => Promise<void>,
  rename: () => Promise<string | null>,
  command: string,
): Promise<void> {
  let release: (() => void) | null = null;
  bridge.on('save_markdown_to', ({ path, content }) => new Promise<void>((done) => {
    release = () => done(write(path as string, content as string));
  }));
  const leaving = leave();
  await vi.waitFor(() => expect(release).not.toBeNull());
  const renaming = rename();
  await vi.advanceTimersByTimeAsync(0);
  expect(bridge.callsOf(command)).toEqual([]);
  release!();
  expect(await renaming).toBeNull();
  await leaving;
}
const shownPaths = () => explorer.tree.entries.map((entry) => entry.path);

describe('the explorer mode at start', () => {
  it.each([
    [null, null, 'none'],
    ['none', '{"open":["a.md"]}', 'none'],
    [null, '{"open":[],"files":[]}', 'library'],
    [null, '', 'library'],
    [null, '{"open":["a.md"]}', 'library'],
    [null, '{"open":[],"files":[{"root":"/r","rel":"a.md"}]}', 'library'],
    ['library', null, 'library'],
    [`folder:${ROOT}`, null, 'library'],
  ])('with explorer %j and tabs %j stored it is %s', (stored, tabs, mode) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('sorvane:explorer', stored);
    if (tabs !== null) localStorage.setItem('sorvane:tabs', tabs);
    expect(readStartMode()).toBe(mode);
  });
});

describe('working in an open folder', () => {
  beforeEach(async () => {
    folder.add('intro.md', 'pics/p.png');
    await explorer.pickFolder();
  });

  it('shows a picked folder in the side panel and remembers it', () => {
    expect(explorer.workspace).toEqual({ root: ROOT, name: 'book', isRepo: false });
    expect(port.workspace?.root).toBe(ROOT);
    expect(port.mode).toBe('workspace');
    expect(localStorage.getItem('sorvane:explorer')).toBe(`folder:${ROOT}`);
    expect(frame.sidePanelOpen).toBe(true);
    expect(frame.views).toEqual(['explorer']);
    expect(shownPaths()).toEqual(['pics', 'intro.md']);
    expect(port.recentFolders.map((f) => f.path)).toEqual([ROOT]);
    expect(hookCalls).toEqual(['startGitForFolder']);
  });

  it('creates docs/plan as docs/plan.md inside the selected folder and opens it', async () => {
    await explorer.tree.startCreating(true);
    expect(explorer.tree.creating).toEqual({ parent: '', folder: true });
    expect(await explorer.tree.createItem('', 'docs', true)).toBeNull();
    expect(explorer.tree.selectedFolder).toBe('docs');
    expect(explorer.tree.expanded.has('docs')).toBe(true);
    expect(JSON.parse(localStorage.getItem(expandedKey(ROOT))!)).toEqual(['docs']);

    await explorer.tree.startCreating(false);
    expect(explorer.tree.creating).toEqual({ parent: 'docs', folder: false });
    expect(await explorer.tree.createItem('docs', 'plan', false)).toBeNull();
    expect(bridge.callsOf('workspace_create').at(-1)).toEqual({ parent: 'docs', name: 'plan.md', folder: false });
    expect(shownPaths()).toEqual(['docs', 'docs/plan.md', 'pics', 'intro.md']);
    const tab = tabOf('docs/plan.md')!;
    expect(tab.id).toBe(docs.activeId);
    expect(docs.live.path).toBe(`${ROOT}/docs/plan.md`);
    expect(tab.root).toBe(ROOT);
    expect(explorer.tree.activeRel).toBe('docs/plan.md');
    expect(hookCalls.filter((h) => h === 'refreshGitStatus')).toHaveLength(2);
  });

  it('answers the refusal of a creation and "Type a name" for an empty one', async () => {
    expect(await explorer.tree.createItem('', '', false)).toBe(EXPLORER_MESSAGES.typeAName);
    expect(await explorer.tree.createItem('', 'intro', false)).toBe('"intro.md" already exists');
  });

  it('expands a collapsed selected folder before creating in it', async () => {
    folder.add('docs/old.md');
    await explorer.tree.refreshTree();
    explorer.tree.selectedFolder = 'docs';
    await explorer.tree.startCreating(false);
    expect(explorer.tree.creating).toEqual({ parent: 'docs', folder: false });
    expect(shownPaths()).toContain('docs/old.md');
  });

  it('renaming docs to notes keeps the open tab, points it at notes/ and keeps sub-folders expanded', async () => {
    folder.add('docs/plan.md', 'docs/sub/x.md', 'docs2/y.md');
    await explorer.tree.toggleFolder('docs');
    await explorer.tree.toggleFolder('docs/sub');
    await explorer.tree.openFolderFile('docs/sub/x.md');
    await explorer.tree.openFolderFile('docs/plan.md');
    editor.type('Written before the rename.');

    expect(await explorer.tree.renameItem('docs', 'notes')).toBeNull();
    // The change was saved under the old name first, then carried along.
    expect(folder.items.get('notes/plan.md')).toBe('Written before the rename.');
    expect(tabOf('notes/plan.md')!.id).toBe(docs.activeId);
    expect(docs.live.path).toBe(`${ROOT}/notes/plan.md`);
    expect(tabOf('notes/sub/x.md')!.path).toBe(`${ROOT}/notes/sub/x.md`);
    expect([...explorer.tree.expanded].sort()).toEqual(['notes', 'notes/sub']);
    expect(JSON.parse(localStorage.getItem(expandedKey(ROOT))!).sort()).toEqual(['notes', 'notes/sub']);
    expect(JSON.parse(localStorage.getItem('sorvane:tabs')!).files).toEqual([
      { root: ROOT, rel: 'notes/sub/x.md' },
      { root: ROOT, rel: 'notes/plan.md' },
    ]);
    expect(shownPaths()).toContain('notes/sub/x.md');

    editor.type('Typed after the rename.');
    await vi.advanceTimersByTimeAsync(1_300);
    expect(folder.items.get('notes/plan.md')).toBe('Typed after the rename.');
    expect(folder.items.has('docs/plan.md')).toBe(false);
  });

  it('renames a folder only once the save of a document below it, left a moment ago, has written it', async () => {
    folder.add('docs/plan.md');
    await explorer.tree.openFolderFile('docs/plan.md');
    editor.type('Written, then left.');
    await renameWhileLeftSaveRuns(
      (path, content) => folder.saveFile(path, content),
      () => explorer.tree.openFolderFile('intro.md'),
      () => explorer.tree.renameItem('docs', 'notes'),
      'workspace_rename',
    );
    expect(folder.items.get('notes/plan.md')).toBe('Written, then left.');
    expect(tabOf('notes/plan.md')!.dirty).toBe(false);
  });

  it('builds remapped paths in the separator style of a backslash root', async () => {
    const windows = new FakeFolder('C:\\Users\\ada\\book').add('docs/a.md');
    installBridge(windows.serve(new FakeBridge()));
    await explorer.pickFolder();
    await explorer.tree.openFolderFile('docs/a.md');
    expect(await explorer.tree.renameItem('docs', 'notes')).toBeNull();
    expect(docs.live.path).toBe('C:\\Users\\ada\\book\\notes\\a.md');
  });

  it('keeps everything as it was when the core refuses a rename', async () => {
    folder.add('docs/a.md', 'docs/b.md');
    await explorer.tree.openFolderFile('docs/a.md');
    expect(await explorer.tree.renameItem('docs/a.md', 'b.md')).toBe('"b.md" already exists');
    expect(await explorer.tree.renameItem('docs/a.md', '')).toBe(EXPLORER_MESSAGES.typeAName);
    expect(tabOf('docs/a.md')).toBeTruthy();
  });

  it('deleting docs closes every tab below it without asking and says where it went', async () => {
    folder.add('docs/a.md', 'docs/sub/b.md');
    await explorer.tree.openFolderFile('docs/sub/b.md');
    await explorer.tree.openFolderFile('docs/a.md');
    editor.type('unsaved change');
    await explorer.tree.openFolderFile('intro.md');
    await explorer.tree.deleteItem('docs');
    expect(docs.tabs.map((tab) => tab.rel)).toEqual(['intro.md']);
    expect(docs.confirmingClose).toBeNull();
    expect(docs.status.text).toBe('Moved docs to .trash/ in this folder');
    expect(docs.status.kind).toBe('ok');
    expect(shownPaths()).toEqual(['pics', 'intro.md']);
  });

  it('explains a file it cannot edit and opens nothing', async () => {
    await explorer.tree.toggleFolder('pics');
    await explorer.tree.openTreeFile(explorer.tree.entries.find((entry) => entry.name === 'p.png')!);
    expect(docs.status.text).toBe("Sorvane edits .md, .tex and .txt files; p.png isn't one.");
    expect(bridge.callsOf('workspace_read')).toEqual([]);
  });

  it('switches to the tab of a file that is open already', async () => {
    await explorer.tree.openFolderFile('intro.md');
    const id = docs.activeId;
    await explorer.library.newLibraryDocument();
    await explorer.tree.openFolderFile('intro.md');
    expect(docs.activeId).toBe(id);
    expect(bridge.callsOf('workspace_read')).toHaveLength(1);
  });

  it('shows a failed read and lists the folder again', async () => {
    const listings = bridge.callsOf('workspace_tree').length;
    await explorer.tree.openFolderFile('gone.md');
    expect(docs.status.text).toMatch(/^Could not open "gone.md"/);
    expect(bridge.callsOf('workspace_tree')).toHaveLength(listings + 1);
  });

  it('keeps the last entries and shows a listing failure', async () => {
    bridge.on('workspace_tree', () => {
      throw 'Could not read the folder: Permission denied';
    });
    await explorer.tree.refreshTree();
    expect(explorer.tree.treeError).toBe('Could not read the folder: Permission denied');
    expect(shownPaths()).toEqual(['pics', 'intro.md']);
  });

  it('closes the folder into the invitation', async () => {
    await explorer.closeFolder();
    expect(explorer.workspace).toBeNull();
    expect(explorer.tree.entries).toEqual([]);
    expect(explorer.mode).toBe('none');
    expect(port.mode).toBe('none');
    expect(localStorage.getItem('sorvane:explorer')).toBe('none');
    expect(hookCalls).toContain('clearGitForFolder');
  });

  it('takes the git status into the statuses map only for a repository', () => {
    const files = [{ path: 'intro.md', status: 'modified' as const }];
    explorer.tree.applyGitStatus({ isRepo: true, branch: 'main', ahead: 0, behind: 0, merging: false, files });
    expect([...explorer.tree.statuses]).toEqual([['intro.md', 'modified']]);
    explorer.tree.applyGitStatus({ isRepo: false, branch: null, ahead: 0, behind: 0, merging: false, files });
    expect(explorer.tree.statuses.size).toBe(0);
  });
});

describe('files of the open folder reached through the dialogs', () => {
  const POST = `${ROOT}/drafts/post.md`;
  let chosen: string | null;

  beforeEach(() => {
    folder.add('intro.md', 'drafts/');
    chosen = POST;
    const record = (name: string) => async () => void hookCalls.push(name);
    overridePort(ports, 'git', {
      startGitForFolder: async () => void hookCalls.push(`startGitForFolder ${docs.tabs.map((tab) => tab.rel ?? '-').join(',')}`),
      refreshGitStatus: record('refreshGitStatus'),
      clearGitForFolder: record('clearGitForFolder'),
      scheduleGitStatusRefresh: () => void hookCalls.push('scheduleGitStatusRefresh'),
    });
    // The save dialog writes the chosen file, as the core does.
    bridge.on('save_markdown', ({ content }) => {
      const rel = chosen === null ? null : folder.relOf(chosen);
      if (rel !== null) folder.items.set(rel, content as string);
      return chosen;
    });
  });

  /** Ctrl+S of the active untitled document, the save dialog answering `path`. */
  async function saveThroughDialog(path: string) {
    chosen = path;
    await docs.saving.saveDocument();
  }

  it('belongs to the folder once saved into it: the tree lists it, its saves refresh the git status, autosave leaves it as before', async () => {
    await explorer.pickFolder();
    hookCalls = [];
    editor.type('# Post');
    await saveThroughDialog(POST);
    const tab = docs.active!;
    expect([tab.path, tab.root, tab.rel]).toEqual([POST, ROOT, 'drafts/post.md']);
    expect(explorer.tree.activeRel).toBe('drafts/post.md');
    expect(explorer.tree.openRels).toEqual(new Set(['drafts/post.md']));
    expect(hookCalls).toContain('scheduleGitStatusRefresh');
    await explorer.tree.toggleFolder('drafts');
    expect(shownPaths()).toContain('drafts/post.md');

    // Typing is saved by the writer, as for any file picked in a dialog; each save refreshes the status.
    hookCalls = [];
    editor.type('# Post\n\nmore');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(folder.items.get('drafts/post.md')).toBe('# Post');
    expect(docs.active!.dirty).toBe(true);
    await docs.saving.saveDocument();
    expect(folder.items.get('drafts/post.md')).toBe('# Post\n\nmore');
    expect(hookCalls).toEqual(['scheduleGitStatusRefresh']);
    // The tree's own flows reach it: opening it from the tree shows its tab.
    await explorer.library.newLibraryDocument();
    await explorer.tree.openFolderFile('drafts/post.md');
    expect(docs.activeId).toBe(tab.id);
    // Only the folder's own files come back at the next start; this one did not before either.
    expect(JSON.parse(localStorage.getItem('sorvane:tabs')!).files).toEqual([]);
  });

  it('belongs to a folder opened after it was saved, before the folder’s git starts, and leaves it when the folder closes', async () => {
    editor.type('# Post');
    await saveThroughDialog(POST);
    expect([docs.active!.root, docs.active!.rel]).toEqual([null, null]);
    hookCalls = [];
    await explorer.pickFolder();
    expect([docs.active!.path, docs.active!.root, docs.active!.rel]).toEqual([POST, ROOT, 'drafts/post.md']);
    expect(hookCalls).toEqual(['startGitForFolder drafts/post.md']);

    await explorer.closeFolder();
    expect([docs.active!.path, docs.active!.root, docs.active!.rel]).toEqual([POST, null, null]);
    editor.type('# Post, edited');
    await docs.saving.saveDocument();
    expect(folder.items.get('drafts/post.md')).toBe('# Post, edited');
  });

  it('belongs to the folder when opened with Ctrl+O from inside it, by any spelling of the folder', async () => {
    folder.aliases = ['/home/ada/link/book'];
    bridge.on('open_markdown', () => ({ path: '/home/ada/link/book/intro.md', content: '# Intro' }));
    folder.items.set('intro.md', '# Intro');
    await explorer.pickFolder();
    await docs.openMarkdownFile();
    const tab = docs.active!;
    expect([tab.path, tab.root, tab.rel]).toEqual([`${ROOT}/intro.md`, ROOT, 'intro.md']);
    // The same file again, from the dialog or the tree, shows that tab.
    await explorer.library.newLibraryDocument();
    await docs.openMarkdownFile();
    expect(docs.activeId).toBe(tab.id);
    await explorer.library.newLibraryDocument();
    await explorer.tree.openFolderFile('intro.md');
    expect(docs.activeId).toBe(tab.id);
    expect(docs.tabs.filter((t) => t.rel === 'intro.md')).toHaveLength(1);
  });

  it('switches to the folder’s own tab of a file opened again with Ctrl+O', async () => {
    folder.aliases = ['/home/ada/link/book'];
    folder.items.set('intro.md', '# Intro');
    await explorer.pickFolder();
    await explorer.tree.openFolderFile('intro.md');
    const tab = docs.active!;
    await explorer.library.newLibraryDocument();
    bridge.on('open_markdown', () => ({ path: '/home/ada/link/book/intro.md', content: '# Intro' }));
    await docs.openMarkdownFile();
    expect(docs.activeId).toBe(tab.id);
    expect(docs.tabs.filter((t) => t.rel === 'intro.md')).toHaveLength(1);
  });

  it.each([
    ['drafts/post.md', true, ['drafts/clean.md', null]],
    ['drafts/post.md', false, ['drafts/clean.md', null, 'intro.md']],
    ['drafts', true, [null]],
    ['drafts', false, [null, 'intro.md']],
  ])('deleting %s keeps the unsaved text of a file saved there through the dialog open as an untitled document with its draft (tab active: %s)', async (target, active, left) => {
    folder.add('drafts/clean.md');
    await explorer.pickFolder();
    await explorer.tree.openFolderFile('drafts/clean.md');
    await docs.openInTab(createTab());
    editor.type('# Post');
    await saveThroughDialog(POST);
    const tab = docs.active!;
    editor.type('# Post\n\nunsaved words');
    if (!active) await explorer.tree.openFolderFile('intro.md');
    await explorer.tree.deleteItem(target);
    expect(folder.items.has('drafts/post.md')).toBe(false);
    // Clean tabs below a deleted folder close.
    expect(docs.tabs.map((t) => t.rel)).toEqual(left);
    expect([tab.path, tab.root, tab.rel, tab.text, tab.dirty]).toEqual(['', null, null, '# Post\n\nunsaved words', true]);
    expect(docs.confirmingClose).toBeNull();
    expect(docs.status.text).toBe(
      `Moved ${target} to .trash/ in this folder. post.md had unsaved changes, which stay open in an untitled tab`,
    );
    expect(JSON.parse(localStorage.getItem('sorvane:autosave')!).drafts.map((d: { content: string }) => d.content)).toEqual([
      '# Post\n\nunsaved words',
    ]);
    // The writer's word lets it go: its close asks, as any unsaved document's does.
    await docs.closeTab(tab.id);
    expect(docs.confirmingClose).toBe(tab.id);
    // Saved again through the dialog, it is a file once more.
    await docs.switchToTab(tab.id);
    await saveThroughDialog(`${ROOT}/kept.md`);
    expect(folder.items.get('kept.md')).toBe('# Post\n\nunsaved words');
  });

  it('names every document whose unsaved text stays open when their folder is deleted', async () => {
    await explorer.pickFolder();
    for (const name of ['post', 'note']) {
      await docs.openInTab(createTab());
      editor.type(`# ${name}`);
      await saveThroughDialog(`${ROOT}/drafts/${name}.md`);
      editor.type(`# ${name}\n\nunsaved words`);
    }
    await explorer.tree.deleteItem('drafts');
    expect(docs.tabs.map((t) => [t.path, t.text])).toEqual([
      ['', '# post\n\nunsaved words'],
      ['', '# note\n\nunsaved words'],
    ]);
    expect(docs.status.text).toBe(
      'Moved drafts to .trash/ in this folder. post.md, note.md had unsaved changes, which stay open in untitled tabs',
    );
  });

  it('stays outside a folder it does not lie in', async () => {
    await explorer.pickFolder();
    editor.type('# Elsewhere');
    await saveThroughDialog('/home/ada/elsewhere/post.md');
    expect([docs.active!.root, docs.active!.rel]).toEqual([null, null]);
    expect(hookCalls).not.toContain('scheduleGitStatusRefresh');
  });
});

describe('the library open as the folder', () => {
  beforeEach(async () => {
    folder = new FakeFolder(LIBRARY);
    folder.serve(bridge).on('new_doc', ({ name, content }) => {
      folder.items.set(name as string, content as string);
      return { name, path: `${LIBRARY}/${name}`, content };
    });
    await explorer.pickFolder();
  });

  it('gives a new document its place in the folder, so that the folder’s delete reaches its tab', async () => {
    await explorer.library.newLibraryDocument();
    const tab = docs.active!;
    expect([tab.path, tab.root, tab.rel, tab.libraryName]).toEqual([`${LIBRARY}/untitled.md`, LIBRARY, 'untitled.md', 'untitled.md']);
    expect(explorer.tree.activeRel).toBe('untitled.md');
    await explorer.tree.deleteItem('untitled.md');
    expect(docs.tabs.some((t) => t.path === `${LIBRARY}/untitled.md`)).toBe(false);
    expect(folder.items.has('untitled.md')).toBe(false);
  });

  it('renaming a library document in the tree gives its tab the new library name', async () => {
    await explorer.library.refreshLibrary();
    await explorer.library.newLibraryDocument();
    const tab = docs.active!;
    expect(await explorer.tree.renameItem('untitled.md', 'notes.md')).toBeNull();
    expect([tab.path, tab.rel, tab.libraryName]).toEqual([`${LIBRARY}/notes.md`, 'notes.md', 'notes.md']);
    // Back in the library, its entry shows that tab rather than a second one of the same file.
    bridge.on('open_doc', ({ name }) => ({ name, path: `${LIBRARY}/${name}`, content: folder.items.get(name as string) }));
    await explorer.showLibrary();
    await explorer.library.newLibraryDocument();
    await explorer.library.openLibraryDocument('notes.md');
    expect(docs.activeId).toBe(tab.id);
    expect(docs.tabs.filter((t) => t.path === `${LIBRARY}/notes.md`)).toHaveLength(1);
  });
});

describe('folders at start-up and in the recent list', () => {
  it('reopens the last folder with its expanded set before the tabs are restored', async () => {
    folder.add('docs/a.md');
    folder.recent = [ROOT];
    localStorage.setItem('sorvane:explorer', `folder:${ROOT}`);
    localStorage.setItem(expandedKey(ROOT), '["docs", 7]');
    boot();
    const file = { root: ROOT, rel: 'docs/a.md' };
    localStorage.setItem('sorvane:tabs', JSON.stringify({ open: [], active: null, files: [file], activeFile: file }));
    const saved = docs.readOpenTabs();
    const startId = docs.activeId!;
    await explorer.reopenLastFolder();
    await docs.restoreTabs(saved, startId);
    expect(bridge.calls.map((call) => call.cmd).slice(0, 4)).toEqual(['workspace_recent', 'workspace_open', 'workspace_tree', 'list_docs']);
    expect([...explorer.tree.expanded]).toEqual(['docs']);
    expect(shownPaths()).toEqual(['docs', 'docs/a.md']);
    expect(tabOf('docs/a.md')!.id).toBe(docs.activeId);
    expect(frame.views).toEqual([]);
    expect(hookCalls).toEqual(['startGitForFolder']);
  });

  it('falls back to the invitation when the last folder cannot be reopened', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('sorvane:explorer', 'folder:/elsewhere');
    boot();
    await explorer.reopenLastFolder();
    expect(error).toHaveBeenCalledWith('could not reopen the folder', '/elsewhere', expect.anything());
    expect(explorer.mode).toBe('none');
    expect(localStorage.getItem('sorvane:explorer')).toBe('none');
    error.mockRestore();
  });

  it('forgets a recent folder that fails to open', async () => {
    folder.recent = ['/gone', ROOT];
    await explorer.openRecentFolder('/gone');
    expect(docs.status.text).toBe('Could not open /gone: Open this folder with Open folder… first');
    expect(bridge.callsOf('workspace_forget')).toEqual([{ path: '/gone' }]);
    expect(explorer.recent.map((f) => f.path)).toEqual([ROOT]);
    expect(explorer.workspace).toBeNull();
  });

  it('shows the library in place of an open folder', async () => {
    await explorer.pickFolder();
    await explorer.showLibrary();
    expect(explorer.workspace).toBeNull();
    expect(explorer.mode).toBe('library');
    expect(localStorage.getItem('sorvane:explorer')).toBe('library');
    expect(bridge.callsOf('workspace_close')).toHaveLength(1);
    expect(bridge.callsOf('list_docs').length).toBeGreaterThan(0);
  });
});

describe('the library', () => {
  beforeEach(async () => {
    await explorer.library.refreshLibrary();
  });

  it.each([
    [`${LIBRARY}/a.md`, 'a.md'],
    [`${LIBRARY}\\a.md`, 'a.md'],
    [`${LIBRARY}/sub/a.md`, null],
    [`${LIBRARY}/`, null],
    [`${LIBRARY}x/a.md`, null],
    ['/elsewhere/a.md', null],
  ])('names %s in the library as %j', (path, name) => expect(explorer.library.libraryNameOfPath(path)).toBe(name));

  it('gives a document one tab, opened again from the list while an open of it is under way', async () => {
    bridge.on('open_doc', ({ name }) => ({ name, path: `${LIBRARY}/${name}`, content: library.get(name as string) }));
    library.set('a.md', 'A');
    library.set('b.md', 'B');
    await explorer.library.openLibraryDocument('a.md');
    await explorer.library.openLibraryDocument('b.md');
    await docs.closeTab(docs.activeId!);
    // Its row pressed twice in a row, as a double click does.
    await Promise.all([explorer.library.openLibraryDocument('b.md'), explorer.library.openLibraryDocument('b.md')]);
    expect(docs.tabs.map((tab) => tab.libraryName)).toEqual(['a.md', 'b.md']);
    expect(docs.live.libraryName).toBe('b.md');
    expect(JSON.parse(localStorage.getItem('sorvane:tabs')!).open).toEqual(['a.md', 'b.md']);
  });

  it('has no library names before the library was listed', () => {
    boot();
    expect(explorer.library.libraryNameOfPath(`${LIBRARY}/a.md`)).toBeNull();
  });

  it('names an untitled document after its title, apart from names taken in any letter case', async () => {
    library.set('My-Trip.md', '');
    await explorer.library.newLibraryDocument();
    expect(docs.live.libraryName).toBe('untitled.md');
    editor.type('# My Trip\n\nWe went.');
    await explorer.library.nameAfterTitle();
    expect(docs.live.libraryName).toBe('my-trip-2.md');
    expect(docs.live.path).toBe(`${LIBRARY}/my-trip-2.md`);
    expect([...library.keys()].sort()).toEqual(['My-Trip.md', 'my-trip-2.md']);
  });

  it('names an untitled document after its title once the writer has left it for another document', async () => {
    bridge.on('open_doc', ({ name }) => ({ name, path: `${LIBRARY}/${name}`, content: library.get(name as string) }));
    library.set('other.md', 'O');
    await explorer.library.newLibraryDocument();
    const first = docs.activeId;
    editor.type('# Road Notes\n\nDay one.');
    await explorer.library.openLibraryDocument('other.md');
    expect(docs.live.libraryName).toBe('other.md');
    const left = docs.tabs.find((tab) => tab.id === first)!;
    expect([left.libraryName, left.path, left.dirty]).toEqual(['road-notes.md', `${LIBRARY}/road-notes.md`, false]);
    expect(library.get('road-notes.md')).toBe('# Road Notes\n\nDay one.');
    expect(library.has('untitled.md')).toBe(false);
  });

  it('names a document after a long CJK title that is taken within the name limit', async () => {
    const title = '漢'.repeat(65);
    library.set(`${title}.md`, '');
    for (let n = 2; n <= 9; n++) library.set(`${title}-${n}.md`, '');
    // The core refuses a document name over 200 bytes.
    bridge.on('rename_doc', ({ name, newName }) => {
      if (new TextEncoder().encode(newName as string).length > 200) throw `"${newName}" is not a valid document name`;
      library.set(newName as string, library.get(name as string)!);
      library.delete(name as string);
      return { name: newName, path: `${LIBRARY}/${newName}`, content: library.get(newName as string) };
    });
    await explorer.library.newLibraryDocument();
    editor.type(`# ${title}`);
    await explorer.library.nameAfterTitle();
    expect(docs.live.libraryName).toBe(`${'漢'.repeat(64)}-10.md`);
  });

  it('opens a fresh untitled tab when the library refuses a new document', async () => {
    bridge.on('new_doc', () => {
      throw 'Could not create the library folder: Read-only file system';
    });
    await explorer.library.newLibraryDocument();
    expect(docs.live.libraryName).toBeNull();
    expect(docs.status.text).toBe(
      'Could not create a document in the library, so this one is unsaved: Could not create the library folder: Read-only file system',
    );
  });

  it('renames through the form, with the check of the typed name and the core refusal', async () => {
    library.set('a.md', 'A');
    library.set('b.md', 'B');
    explorer.library.startLibraryRename('a.md');
    expect(explorer.library.libraryRename).toEqual({ name: 'a.md', value: 'a', error: '' });
    explorer.library.libraryRename!.value = 'x:y';
    await explorer.library.submitLibraryRename();
    expect(explorer.library.libraryRename!.error).toBe('Names can\'t contain \\ / : * ? " < > |');
    bridge.on('rename_doc', () => {
      throw '"b.md" already exists';
    });
    explorer.library.libraryRename!.value = 'b';
    await explorer.library.submitLibraryRename();
    expect(explorer.library.libraryRename!.error).toBe('"b.md" already exists');
    explorer.library.libraryRename!.value = 'a';
    await explorer.library.submitLibraryRename();
    expect(explorer.library.libraryRename).toBeNull();
  });

  it('moves a deleted document to the trash and closes its tab without asking', async () => {
    await explorer.library.newLibraryDocument();
    editor.type('unsaved words');
    await explorer.library.deleteLibraryDocument('untitled.md');
    expect(docs.tabs.some((tab) => tab.libraryName === 'untitled.md')).toBe(false);
    expect(docs.status.text).toBe(`Moved untitled.md to ${LIBRARY}/.trash`);
    expect(explorer.library.libraryDocs).toEqual([]);
  });

  it('renames a document only once the save it was left with has written it', async () => {
    library.set('a.md', 'A');
    library.set('b.md', 'B');
    bridge.on('open_doc', ({ name }) => ({ name, path: `${LIBRARY}/${name}`, content: library.get(name as string) }));
    await explorer.library.refreshLibrary();
    await explorer.library.openLibraryDocument('a.md');
    const a = docs.active!;
    editor.type('A, then left.');
    await renameWhileLeftSaveRuns(
      (path, content) => void library.set(path.slice(LIBRARY.length + 1), content),
      () => explorer.library.openLibraryDocument('b.md'),
      () => explorer.library.renameLibraryDocument('a.md', 'c.md'),
      'rename_doc',
    );
    expect([...library.keys()].sort()).toEqual(['b.md', 'c.md']);
    expect(library.get('c.md')).toBe('A, then left.');
    expect([a.libraryName, a.dirty]).toEqual(['c.md', false]);
  });

  it('keeps a deleted document open without its file when its text could not be saved', async () => {
    await explorer.library.newLibraryDocument();
    const tab = docs.active!;
    bridge.on('save_markdown_to', () => {
      throw 'Failed to write selected file: No space left on device';
    });
    editor.type('unsaved words');
    await explorer.library.deleteLibraryDocument('untitled.md');
    expect(docs.tabs).toHaveLength(1);
    expect([tab.path, tab.libraryName, tab.text, tab.dirty]).toEqual(['', null, 'unsaved words', true]);
    expect(docs.status.text).toBe(
      `Moved untitled.md to ${LIBRARY}/.trash. untitled had unsaved changes, which stay open in an untitled tab`,
    );
    expect(localStorage.getItem('sorvane:autosave')).toContain('unsaved words');
    expect(explorer.library.canSaveToLibrary).toBe(true);
  });

  it('saves an untitled document to the library under its title', async () => {
    editor.type('# Field Notes\n\nSome words.');
    expect(explorer.library.canSaveToLibrary).toBe(true);
    await explorer.library.saveToLibrary();
    expect(docs.live.libraryName).toBe('field-notes.md');
    expect(docs.active!.dirty).toBe(false);
    expect(library.get('field-notes.md')).toBe('# Field Notes\n\nSome words.');
    expect(docs.status.text).toBe('Saved to the library as field-notes.md');
    expect(explorer.library.libraryDocs.map((doc) => doc.name)).toEqual(['field-notes.md']);
  });
});

describe('library dates', () => {
  const now = new Date(2026, 5, 15, 18, 0);
  const seconds = (date: Date) => date.getTime() / 1000;

  it('shows the time of a document written today', () => {
    expect(formatLibraryDate(seconds(new Date(2026, 5, 15, 9, 5)), now)).toMatch(/09.05/);
  });

  it('shows the day of this year without the year, and of last year with it', () => {
    const thisYear = formatLibraryDate(seconds(new Date(2026, 0, 3)), now);
    const lastYear = formatLibraryDate(seconds(new Date(2025, 11, 31)), now);
    expect(thisYear).toMatch(/Jan/);
    expect(thisYear).not.toMatch(/2026/);
    expect(lastYear).toMatch(/Dec/);
    expect(lastYear).toMatch(/2025/);
  });
});
