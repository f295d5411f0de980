// @vitest-environment jsdom
// The open tabs of a file that git gives another text (a discard, a resolved conflict), on the
// page as it is assembled: the git area's flows reach the open documents through their verbs.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../shell/bridge';
import { DOCUMENT_MESSAGES } from '../shell/documents.svelte';
import { createTab, tabFromFile } from '../shell/open-document';
import { Page } from '../shell/page.svelte';
import type { GitStatus } from '../shell/records';
import { FakeBridge } from '../shell/testing/fake-bridge';
import { FakeEditor } from '../shell/testing/fake-editor';
import { overridePort } from '../shell/testing/ports';
import { assembleGit } from './area';
import type { GitViews } from './views.svelte';

const ROOT = '/home/ada/notes';
const COMMITTED = '# Post\n\nAs committed.';
const ON_DISK = '# Post\n\nAs committed, then changed.';

let page: Page;
let editor: FakeEditor;
let views: GitViews;
/** The folder's files by relative path, and what the core last read or wrote of each. */
let files: Map<string, string>;
let seen: Map<string, string>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  files = new Map([['post.md', ON_DISK]]);
  seen = new Map(files);
  const status: GitStatus = {
    isRepo: true,
    branch: 'main',
    ahead: 0,
    behind: 0,
    merging: false,
    files: [{ path: 'post.md', status: 'modified' }],
    remoteUrl: null,
  } as GitStatus;
  const rel = (path: unknown) => (path as string).slice(ROOT.length + 1);
  installBridge(
    new FakeBridge()
      .on('git_status', () => structuredClone(status))
      .on('git_log', () => [])
      .on('git_file_at', () => COMMITTED)
      .on('git_discard', ({ path }) => void files.set(path as string, COMMITTED))
      .on('workspace_read', ({ path }) => {
        seen.set(path as string, files.get(path as string)!);
        return { path: `${ROOT}/${path}`, relPath: path, content: files.get(path as string) };
      })
      .on('check_document_file', ({ path }) =>
        files.get(rel(path)) === seen.get(rel(path)) ? { state: 'same', content: null } : { state: 'changed', content: files.get(rel(path)) },
      )
      .on('save_markdown_to', ({ path, content }) => {
        files.set(rel(path), content as string);
        seen.set(rel(path), content as string);
      }),
  );
  page = new Page();
  editor = new FakeEditor(page.documents);
  page.documents.editor = editor;
  page.documents.start();
  overridePort(page.ports, 'explorer', { workspace: { root: ROOT, name: 'notes', isRepo: true } });
  assembleGit(page);
  views = (page.ports.git.mainView!.props as { views: GitViews }).views;
});

afterEach(() => {
  page.dispose();
  installBridge(null);
  vi.useRealTimers();
});

/** post.md open in a tab; picked: opened through the dialog, which autosave never writes. */
async function openPost(picked: boolean) {
  const tab = tabFromFile(`${ROOT}/post.md`, ON_DISK, null, { root: ROOT, rel: 'post.md' });
  tab.picked = picked;
  await page.documents.openInTab(tab);
  return tab;
}

describe('a discard of a file whose tab holds text that is on no disk', () => {
  it.each([true, false])('keeps that text in the tab, unsaved against the file’s new text (tab active: %s)', async (active) => {
    const docs = page.documents;
    const tab = await openPost(true);
    editor.type('# Post\n\nMine, never saved.');
    if (!active) await docs.openInTab(createTab({ text: 'elsewhere' }));
    expect(await views.discardFile('post.md')).toBe(true);
    expect(files.get('post.md')).toBe(COMMITTED);
    expect([tab.text, tab.saved, tab.dirty]).toEqual(['# Post\n\nMine, never saved.', COMMITTED, true]);
    expect(docs.status.text).toBe(DOCUMENT_MESSAGES.keptUnsaved('post.md'));
    await docs.switchToTab(tab.id);
    expect(editor.text).toBe('# Post\n\nMine, never saved.');
    // The writer's save writes it over git's version without asking whose version stays.
    await docs.saving.saveDocument();
    expect(files.get('post.md')).toBe('# Post\n\nMine, never saved.');
    expect(docs.saving.disk.conflictOf(tab.id)).toBeNull();
  });

  it.each([
    ['a file the folder autosaves', false],
    ['a file opened through the dialog, unedited', true],
  ])('shows git’s version in the tab of %s', async (_what, picked) => {
    const tab = await openPost(picked);
    if (!picked) {
      editor.type('# Post\n\nAutosaved.');
      await vi.advanceTimersByTimeAsync(1_200);
      expect(files.get('post.md')).toBe('# Post\n\nAutosaved.');
    }
    expect(await views.discardFile('post.md')).toBe(true);
    expect([tab.text, tab.saved, tab.dirty]).toEqual([COMMITTED, COMMITTED, false]);
    expect(editor.text).toBe(COMMITTED);
  });
});
