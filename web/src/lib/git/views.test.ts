// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { GitStatus, WorkspaceInfo } from '../shell/records';
import { commitStamp } from './commit-dates';
import { GitLayer, type GitCommitRecord } from './git-layer.svelte';
import { GitPreferenceStore } from './preferences.svelte';
import { GitViews, HISTORY_LIMIT, type ConflictVersionsRecord } from './views.svelte';

const ROOT = '/home/ada/notes';

function status(fields: Partial<GitStatus> = {}): GitStatus {
  return { isRepo: true, branch: 'main', ahead: 0, behind: 0, merging: false, files: [], remoteUrl: null, ...fields };
}

function commit(id: string, summary: string, time = 1_780_000_000): GitCommitRecord {
  return { id: id.padEnd(40, '0'), short: id.slice(0, 7), summary, message: summary, author: 'Ada', time, filesChanged: 1 };
}

/** A repository in memory: its status, its files now, the committed ones and the conflicts. */
function makeViews() {
  localStorage.clear();
  const repo = {
    status: status(),
    files: new Map<string, string>(),
    head: new Map<string, string>(),
    conflicts: new Map<string, ConflictVersionsRecord>(),
    log: [] as GitCommitRecord[],
    pull: async (): Promise<unknown> => ({ outcome: 'up-to-date', conflicts: [] }),
  };
  const calls: string[] = [];
  // The open folder, which a test may replace while an operation runs.
  const place = { root: ROOT };
  const read = vi.fn(async (path: string) => {
    const content = repo.files.get(path);
    if (content === undefined) throw new Error(`Could not read "${path}"`);
    return { path: `${ROOT}/${path}`, relPath: path, content };
  });
  const git = new GitLayer(
    {
      status: async () => structuredClone(repo.status),
      init: async () => ({ root: ROOT, name: 'notes', isRepo: true }),
      commit: async () => 'abc1234',
      log: async (_path, limit) => repo.log.slice(0, limit),
      pull: () => repo.pull(),
      push: async () => null,
      setRemote: async () => null,
      finishMerge: async () => {
        calls.push('finish');
        repo.status = status();
        return 'def5678';
      },
      abortMerge: async () => {
        repo.status = status();
        return null;
      },
      read,
      openLibrary: async () => ({ root: ROOT, name: 'Sorvane', isRepo: true }),
    },
    {
      workspace: () => ({ root: place.root, name: 'notes', isRepo: true }) as WorkspaceInfo,
      flushAutosave: async () => calls.push('flush'),
      showSourceControl: () => {},
      showFolder: async () => {},
      replaceWorkspace: () => {},
      refreshTree: async () => {},
      showTreeStatuses: () => {},
      documents: () => [{ id: 7, root: ROOT, rel: 'a.md', dirty: true, saved: 'old' }],
      reloadDocument: (id, content) => calls.push(`reload ${id} ${content}`),
      showStatus: () => {},
      loadGutterBase: async () => {},
      dropGutterBase: () => {},
      openConflict: async (path) => views.openConflict(path),
    },
    undefined,
    new GitPreferenceStore(),
  );
  const host = {
    active: 'a.md' as string | null,
    latex: false,
    editorText: '',
    messages: [] as string[],
    clipboard: [] as string[],
  };
  const commands = {
    fileAt: vi.fn(async (rev: string, path: string) => {
      if (rev === 'HEAD') return repo.head.get(path) ?? null;
      return `${path} at ${rev.slice(0, 7)}`;
    }),
    read,
    log: vi.fn(async (_path: string | null, limit: number) => repo.log.slice(0, limit)),
    discard: vi.fn(async (path: string) => {
      calls.push(`discard ${path}`);
      repo.files.set(path, repo.head.get(path) ?? '');
      repo.status = status();
    }),
    conflictVersions: vi.fn(async (path: string) => {
      const versions = repo.conflicts.get(path);
      if (!versions) throw new Error(`"${path}" has no conflict`);
      return versions;
    }),
    resolve: vi.fn(async (path: string, content: string | null, side: string | null) => {
      calls.push(side ? `resolve ${path} keeping ${side}` : `resolve ${path} ${JSON.stringify(content)}`);
      repo.conflicts.delete(path);
      if (content !== null) repo.files.set(path, content);
      repo.status = status({
        ...repo.status,
        files: repo.status.files.map((file) => (file.path === path ? { ...file, status: 'modified' } : file)),
      });
    }),
  };
  const views: GitViews = new GitViews(git, commands, {
    workspace: () => ({ root: place.root, name: 'notes', isRepo: true }) as WorkspaceInfo,
    flushAutosave: async () => calls.push('flush'),
    activePath: () => host.active,
    activeIsLatex: () => host.latex,
    openFolderFile: async (rel) => {
      calls.push(`open ${rel}`);
      host.active = rel;
    },
    replaceActiveText: (text) => (host.editorText = text),
    editorPart: (_path, text) => text.replace(/^---\n[\s\S]*?\n---\n/, ''),
    copyText: async (text) => {
      if (text === 'refuse') throw new Error('not allowed');
      host.clipboard.push(text);
    },
    showStatus: (_kind, text) => host.messages.push(text),
  });
  return { git, views, repo, calls, commands, host, place };
}

let h: ReturnType<typeof makeViews>;
beforeEach(async () => {
  h = makeViews();
  await h.git.refreshGitStatus();
});

describe('the working diff', () => {
  it('compares the last commit with the text on disk after saving pending edits', async () => {
    h.repo.head.set('a.md', 'old text\n');
    h.repo.files.set('a.md', 'new text\n');
    h.repo.log = [commit('aaaaaaa1', 'Write the introduction')];
    await h.git.refreshGitStatus();
    await h.views.openWorkingDiff('a.md');
    expect(h.calls[0]).toBe('flush');
    expect(h.views.mainView).toEqual({
      kind: 'diff',
      path: 'a.md',
      beforeLabel: 'Last commit · Write the introduction',
      afterLabel: 'Now · not committed',
      before: 'old text\n',
      after: 'new text\n',
      live: true,
    });
    expect(h.views.mainViewTab).toEqual({ label: 'a.md · changes', title: 'a.md' });
  });

  it('labels the last commit by its short id when its summary is long, and reads no commit on an unborn branch', async () => {
    h.repo.log = [commit('bbbbbbb2', 'x'.repeat(41))];
    await h.git.refreshGitStatus();
    await h.views.openWorkingDiff('gone.md');
    expect(h.views.mainView).toMatchObject({ beforeLabel: 'Last commit · bbbbbbb', before: null, after: null });

    h.repo.status = status({ unborn: true } as Partial<GitStatus>);
    h.repo.log = [];
    await h.git.refreshGitStatus();
    h.repo.files.set('new.md', 'hello');
    h.commands.fileAt.mockClear();
    await h.views.openWorkingDiff('new.md');
    expect(h.commands.fileAt).not.toHaveBeenCalled();
    expect(h.views.mainView).toMatchObject({ beforeLabel: 'Last commit', before: null, after: 'hello' });
  });

  it('shows a failure as the panel message and opens nothing', async () => {
    h.commands.fileAt.mockRejectedValueOnce(new Error('object not found'));
    await h.views.openWorkingDiff('a.md');
    expect(h.views.mainView).toBeNull();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'object not found' });
  });

  it('discards a file’s changes, reads its tab again even with unsaved edits, and says so', async () => {
    h.repo.head.set('a.md', 'committed');
    h.repo.files.set('a.md', 'edited');
    expect(await h.views.discardFile('a.md')).toBe(true);
    expect(h.calls).toContain('discard a.md');
    expect(h.calls).toContain('reload 7 committed');
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Discarded the changes in a.md.' });
  });
});

describe('the history and its versions', () => {
  it('reads at most 300 commits of the shown document, and nothing without one', async () => {
    h.repo.log = Array.from({ length: 320 }, (_, i) => commit(`c${i}`.padStart(7, '0'), `change ${i}`));
    await h.views.loadHistory(true);
    expect(h.commands.log).toHaveBeenCalledWith('a.md', HISTORY_LIMIT);
    expect(h.views.historyCommits).toHaveLength(300);
    h.host.active = null;
    await h.views.loadHistory(true);
    expect(h.views.historyCommits).toEqual([]);
  });

  it('keeps only the answer for the document still shown', async () => {
    let answer: (commits: GitCommitRecord[]) => void = () => {};
    h.commands.log.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const first = h.views.loadHistory(true);
    h.host.active = 'b.md';
    h.repo.log = [commit('ccccccc', 'b only')];
    await h.views.loadHistory(true);
    answer([commit('ddddddd', 'a only')]);
    await first;
    expect(h.views.historyCommits.map((c) => c.summary)).toEqual(['b only']);
  });

  it('lists no other document’s rows while a document’s history loads or fails, and drops stale answers', async () => {
    h.repo.log = [commit('aaaaaaa', 'a only')];
    await h.views.loadHistory(true);
    expect(h.views.historyCommits.map((c) => c.summary)).toEqual(['a only']);

    let answer: (commits: GitCommitRecord[]) => void = () => {};
    h.commands.log.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    h.host.active = 'b.md';
    const loading = h.views.loadHistory(true);
    expect([h.views.historyCommits, h.views.historyLoading]).toEqual([[], true]);
    // A row of the old list chosen now is not a version of b.md.
    await h.views.showVersion(commit('aaaaaaa', 'a only'));
    expect(h.views.mainView).toBeNull();

    // A later read for another document wins; the earlier answer and its failure are dropped.
    let fail: (error: Error) => void = () => {};
    h.commands.log.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    h.host.active = 'c.md';
    const failing = h.views.loadHistory(true);
    answer([commit('bbbbbbb', 'b only')]);
    await loading;
    expect([h.views.historyCommits, h.views.historyLoading]).toEqual([[], true]);
    fail(new Error('bad object'));
    await failing;
    expect([h.views.historyCommits, h.views.historyError, h.views.historyLoading]).toEqual([[], 'bad object', false]);

    h.commands.log.mockRejectedValueOnce(new Error('late'));
    const stale = h.views.loadHistory(true);
    h.host.active = 'a.md';
    await h.views.loadHistory(true);
    await stale;
    expect([h.views.historyCommits.map((c) => c.summary), h.views.historyError]).toEqual([['a only'], '']);
  });

  it('shows a failure of the log as the history’s own error line', async () => {
    h.commands.log.mockRejectedValueOnce(new Error('bad object'));
    await h.views.loadHistory(true);
    expect(h.views.historyError).toBe('bad object');
    expect(h.views.historyLoading).toBe(false);
  });

  it('shows a version, compares it with now, copies and restores it into the editor', async () => {
    const old = commit('eeeeeee', 'First draft');
    await h.views.showVersion(old);
    expect(h.views.mainView).toEqual({ kind: 'version', path: 'a.md', commit: old, text: 'a.md at eeeeeee' });
    expect(h.views.selectedCommitId).toBe(old.id);
    expect(h.views.mainViewTab?.label).toBe(`a.md · ${commitStamp(old)}`);
    expect(h.views.historyTarget).toBe('a.md');

    await h.views.copyVersionText();
    expect(h.host.clipboard).toEqual(['a.md at eeeeeee']);
    expect(h.host.messages.at(-1)).toBe("Copied the old version's text.");

    h.repo.files.set('a.md', 'today');
    await h.views.compareVersionWithNow();
    expect(h.views.mainView).toEqual({
      kind: 'diff',
      path: 'a.md',
      beforeLabel: `${commitStamp(old)} · eeeeeee`,
      afterLabel: 'Now',
      before: 'a.md at eeeeeee',
      after: 'today',
      live: false,
    });
    expect(h.views.mainViewTab?.label).toBe('a.md · compare');

    await h.views.showVersion(old);
    h.host.active = 'other.md';
    await h.views.restoreVersion();
    expect(h.views.mainView).toBeNull();
    expect(h.calls.at(-1)).toBe('open a.md');
    expect(h.host.editorText).toBe('a.md at eeeeeee');
    expect(h.host.messages.at(-1)).toBe(
      `Restored the version from ${commitStamp(old)}. Undo (Cmd/Ctrl+Z) puts the newer text back.`,
    );
  });

  it('restores a Markdown version without its front matter and a LaTeX one whole', async () => {
    h.commands.fileAt.mockResolvedValue('---\ntitle: T\n---\nBody\n');
    await h.views.showVersion(commit('fffffff', 'v'));
    await h.views.restoreVersion();
    expect(h.host.editorText).toBe('Body\n');
    h.host.latex = true;
    await h.views.showVersion(commit('fffffff', 'v'));
    await h.views.restoreVersion();
    expect(h.host.editorText).toBe('---\ntitle: T\n---\nBody\n');
  });

  it('says why the text could not be copied', async () => {
    h.commands.fileAt.mockResolvedValueOnce('refuse');
    await h.views.showVersion(commit('aaaaaaa', 'v'));
    await h.views.copyVersionText();
    expect(h.host.messages.at(-1)).toBe('Could not copy: not allowed');
  });
});

describe('resolving conflicts', () => {
  const versions = (ours: string, theirs: string): ConflictVersionsRecord => ({ base: 'base\n', ours, theirs });

  beforeEach(async () => {
    h.repo.status = status({
      merging: true,
      files: [
        { path: 'a.md', status: 'conflict' },
        { path: 'b.md', status: 'conflict' },
        { path: 'c.md', status: 'modified' },
      ],
    });
    h.repo.conflicts.set('a.md', versions('mine a\n', 'theirs a\n'));
    h.repo.conflicts.set('b.md', versions('mine b\n', 'theirs b\n'));
    await h.git.refreshGitStatus();
  });

  it('opens the next conflicted file after each save, then the editor with the notice', async () => {
    await h.views.openConflict('a.md');
    expect(h.views.mainView).toMatchObject({ kind: 'conflict', path: 'a.md' });
    expect(h.views.mainViewTab?.label).toBe('a.md · CONFLICT');
    await h.views.resolveConflict('theirs a\n');
    expect(h.calls).toContain('resolve a.md "theirs a\\n"');
    expect(h.calls).toContain('reload 7 theirs a\n');
    expect(h.views.mainView).toMatchObject({ kind: 'conflict', path: 'b.md' });
    await h.views.resolveConflict(null, 'ours');
    expect(h.calls).toContain('resolve b.md keeping ours');
    expect(h.views.mainView).toBeNull();
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Every conflict is resolved. Finish the merge to commit it.' });
    await h.views.finishMerge();
    expect(h.calls).toContain('finish');
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Merge finished (def5678).' });
  });

  it('keeps the resolver and its path when saving fails, and shows the failure', async () => {
    await h.views.openConflict('a.md');
    h.commands.resolve.mockRejectedValueOnce(new Error('Could not write "a.md": No space left on device'));
    await h.views.resolveConflict('x\n');
    expect(h.views.mainView).toMatchObject({ kind: 'conflict', path: 'a.md' });
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'Could not write "a.md": No space left on device' });
  });

  it('shows a path without a conflict as the panel error', async () => {
    await h.views.openConflict('c.md');
    expect(h.views.mainView).toBeNull();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: '"c.md" has no conflict' });
  });

  it('leaves the resolver for the editor when the merge is cancelled, and saves nothing outside a resolver', async () => {
    await h.views.resolveConflict('x');
    expect(h.commands.resolve).not.toHaveBeenCalled();
    await h.views.openConflict('a.md');
    await h.views.abortMerge();
    expect(h.views.mainView).toBeNull();
    expect(h.git.gitNotice.text).toBe('The merge was cancelled; everything is as it was before the sync.');
  });

  it('opens the first conflicted file when a sync stops on conflicts', async () => {
    h.repo.status = status({ remoteUrl: 'ssh://git@127.0.0.1/notes.git' });
    await h.git.refreshGitStatus();
    h.repo.pull = async () => {
      h.repo.status = status({ merging: true, remoteUrl: 'x', files: [{ path: 'b.md', status: 'conflict' }] });
      return { outcome: 'conflicts', conflicts: ['b.md'] };
    };
    await h.git.syncWithRemote();
    expect(h.views.mainView).toMatchObject({ kind: 'conflict', path: 'b.md' });
  });
});

// What a view's command answers after another folder opened is the first folder's file: it
// opens no view, reloads no tab and says nothing in the other folder's panel.
describe('an answer for a folder left meanwhile', () => {
  it('shows no diff, version or resolver and no failure', async () => {
    const versions: ConflictVersionsRecord = { base: 'b', ours: 'o', theirs: 't' } as ConflictVersionsRecord;
    const opens: [string, () => Promise<void>, ReturnType<typeof vi.fn>, unknown][] = [
      ['diff', () => h.views.openWorkingDiff('a.md'), h.commands.fileAt, 'committed'],
      ['version', () => h.views.showVersion(commit('aaaaaaa', 'v')), h.commands.fileAt, 'as it was'],
      ['resolver', () => h.views.openConflict('a.md'), h.commands.conflictVersions, versions],
    ];
    for (const fails of [false, true]) {
      for (const [name, open, command, answer] of opens) {
        h.place.root = ROOT;
        command.mockImplementationOnce(async () => {
          h.place.root = '/home/ada/other';
          if (fails) throw new Error('object not found');
          return answer;
        });
        await open();
        expect(h.views.mainView, name).toBeNull();
        expect(h.git.gitNotice, name).toEqual({ type: '', text: '' });
      }
    }
  });

  it('reloads no tab after a discard and says nothing', async () => {
    h.repo.head.set('a.md', 'committed');
    h.repo.files.set('a.md', 'edited');
    h.commands.discard.mockImplementationOnce(async () => {
      h.place.root = '/home/ada/other';
    });
    expect(await h.views.discardFile('a.md')).toBe(false);
    expect(h.calls.filter((call) => call.startsWith('reload'))).toEqual([]);
    expect(h.git.gitNotice).toEqual({ type: '', text: '' });
  });
});

