// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { GitStatus, WorkspaceInfo } from '../shell/records';
import { GitLayer, STATUS_REFRESH_DELAY_MS, type Clock, type GitCommands, type GitDocument, type GitHost } from './git-layer.svelte';
import { GitPreferenceStore } from './preferences.svelte';

const ROOT = '/home/ada/notes';

/** A clock whose time and timers move only when the test says so. */
class TestClock implements Clock {
  time = new Date(2026, 2, 4, 10, 0, 0).getTime();
  private timers: { at: number; run: () => void; id: number }[] = [];
  private ids = 0;
  now = () => this.time;
  setTimeout = (run: () => void, ms: number) => {
    const id = ++this.ids;
    this.timers.push({ at: this.time + ms, run, id });
    return id;
  };
  clearTimeout = (handle: unknown) => {
    this.timers = this.timers.filter((timer) => timer.id !== handle);
  };
  advance(ms: number): void {
    this.time += ms;
    const due = this.timers.filter((timer) => timer.at <= this.time);
    this.timers = this.timers.filter((timer) => timer.at > this.time);
    for (const timer of due) timer.run();
  }
}

function status(fields: Partial<GitStatus> = {}): GitStatus {
  return { isRepo: true, branch: 'main', ahead: 0, behind: 0, merging: false, files: [], remoteUrl: null, ...fields };
}

interface Harness {
  git: GitLayer;
  clock: TestClock;
  repo: { status: GitStatus };
  calls: string[];
  commands: { [K in keyof GitCommands]: ReturnType<typeof vi.fn> };
  host: GitHost & { workspaceInfo: WorkspaceInfo | null; docs: GitDocument[]; reloaded: [number, string][]; messages: string[] };
  files: Map<string, string>;
}

function makeHarness(prefs: string | null = null): Harness {
  localStorage.clear();
  if (prefs !== null) localStorage.setItem('sorvane:git', prefs);
  const clock = new TestClock();
  const repo = { status: status() };
  const calls: string[] = [];
  const files = new Map<string, string>();
  const commands = {
    status: vi.fn(async () => {
      calls.push('status');
      return structuredClone(repo.status);
    }),
    init: vi.fn(async () => {
      calls.push('init');
      repo.status = status();
      return { root: ROOT, name: 'notes', isRepo: true };
    }),
    commit: vi.fn(async (message: string, paths: string[]) => {
      calls.push(`commit ${message} [${paths.join(',')}]`);
      repo.status = status({ ...repo.status, files: repo.status.files.filter((file) => !paths.includes(file.path)) });
      return 'abc1234';
    }),
    log: vi.fn(async () => [{ id: 'abc1234def', short: 'abc1234', summary: 'first', message: 'first', author: 'Ada', time: 1 }]),
    pull: vi.fn(async () => {
      calls.push('pull');
      return { outcome: 'fast-forward', conflicts: [] };
    }),
    push: vi.fn(async () => {
      calls.push('push');
      return null;
    }),
    setRemote: vi.fn(async () => null),
    finishMerge: vi.fn(async () => {
      calls.push('finish');
      repo.status = status({ ...repo.status, merging: false, files: [] });
      return 'def5678';
    }),
    abortMerge: vi.fn(async () => {
      calls.push('abort');
      repo.status = status({ ...repo.status, merging: false, files: [] });
      return null;
    }),
    read: vi.fn(async (path: string) => {
      const content = files.get(path);
      if (content === undefined) throw new Error('gone');
      return { path: `${ROOT}/${path}`, relPath: path, content };
    }),
    openLibrary: vi.fn(async () => ({ root: ROOT, name: 'Sorvane', isRepo: false })),
  };
  const host = {
    workspaceInfo: { root: ROOT, name: 'notes', isRepo: true } as WorkspaceInfo | null,
    docs: [] as GitDocument[],
    reloaded: [] as [number, string][],
    messages: [] as string[],
    workspace: () => host.workspaceInfo,
    flushAutosave: vi.fn(async () => calls.push('flush')),
    showSourceControl: vi.fn(() => calls.push('scm')),
    showFolder: vi.fn(async (info: WorkspaceInfo) => {
      host.workspaceInfo = info;
      await git.startGitForFolder();
    }),
    replaceWorkspace: vi.fn((info: WorkspaceInfo) => (host.workspaceInfo = info)),
    refreshTree: vi.fn(async () => {}),
    showTreeStatuses: vi.fn(),
    documents: () => host.docs,
    reloadDocument: (id: number, content: string) => host.reloaded.push([id, content]),
    showStatus: (_kind: 'ok' | 'err', text: string) => host.messages.push(text),
    loadGutterBase: vi.fn(async () => {}),
    dropGutterBase: vi.fn(),
    openConflict: vi.fn(async (path: string) => void calls.push(`resolver ${path}`)),
  };
  const git: GitLayer = new GitLayer(commands, host, clock, new GitPreferenceStore());
  return { git, clock, repo, calls, commands, host, files };
}

let h: Harness;
beforeEach(() => {
  h = makeHarness();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('the status refresh', () => {
  it('keeps the time changes were first seen until a refresh sees none', async () => {
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    const first = h.clock.time;
    expect(h.git.firstChangeAt).toBe(first);
    h.clock.advance(60_000);
    await h.git.refreshGitStatus();
    expect(h.git.firstChangeAt).toBe(first);
    h.repo.status = status();
    await h.git.refreshGitStatus();
    expect(h.git.firstChangeAt).toBeNull();
    expect(h.host.loadGutterBase).toHaveBeenCalledTimes(3);
    expect(h.git.recentCommits).toHaveLength(1);
  });

  it('keeps the previous status when reading it fails, and the failure until a read succeeds', async () => {
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    expect(h.git.statusError).toBe('');
    h.commands.status.mockRejectedValueOnce('broken');
    await h.git.refreshGitStatus();
    expect(console.error).toHaveBeenCalledWith('could not read git status', 'broken');
    expect(h.git.pathGitStatus.get('a.md')).toBe('modified');
    expect(h.git.statusError).toBe('broken');
    await h.git.refreshGitStatus();
    expect(h.git.statusError).toBe('');
  });

  it('forgets left-out paths that left the status and answers no recent commits when the log fails', async () => {
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }, { path: 'b.md', status: 'untracked' }] });
    await h.git.refreshGitStatus();
    h.git.toggleExcluded('a.md');
    h.git.toggleExcluded('b.md');
    h.repo.status = status({ files: [{ path: 'b.md', status: 'untracked' }] });
    h.commands.log.mockRejectedValueOnce('no log');
    await h.git.refreshGitStatus();
    expect([...h.git.excludedPaths]).toEqual(['b.md']);
    expect(h.git.recentCommits).toEqual([]);
  });

  it('clears everything without an open folder', async () => {
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    h.host.workspaceInfo = null;
    await h.git.refreshGitStatus();
    expect(h.git.gitStatus).toBeNull();
    expect(h.git.pathGitStatus.size).toBe(0);
    expect(h.git.firstChangeAt).toBeNull();
    expect(h.host.showTreeStatuses).toHaveBeenLastCalledWith(null);
  });

  it('drops a status that arrives after another folder was opened', async () => {
    let answer: (value: GitStatus) => void = () => {};
    h.commands.status.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const refreshing = h.git.refreshGitStatus();
    h.host.workspaceInfo = { root: '/home/ada/other', name: 'other', isRepo: false };
    answer(status({ files: [{ path: 'a.md', status: 'modified' }] }));
    await refreshing;
    expect(h.git.gitStatus).toBeNull();
  });

  it('refreshes once, 700 ms after the last of several quick saves', async () => {
    h.git.scheduleGitStatusRefresh();
    h.clock.advance(500);
    h.git.scheduleGitStatusRefresh();
    h.clock.advance(STATUS_REFRESH_DELAY_MS - 1);
    expect(h.commands.status).not.toHaveBeenCalled();
    h.clock.advance(1);
    expect(h.commands.status).toHaveBeenCalledTimes(1);
  });
});

describe('runGitOperation', () => {
  it('drops a request while another operation runs, and refreshes after each', async () => {
    let finish: (value: string) => void = () => {};
    const first = h.git.runGitOperation('commit', () => new Promise<string>((resolve) => (finish = resolve)));
    expect(h.git.gitBusy).toBe('commit');
    const second = vi.fn(async () => 'second');
    expect(await h.git.runGitOperation('sync', second)).toBeUndefined();
    expect(second).not.toHaveBeenCalled();
    finish('first');
    expect(await first).toBe('first');
    expect(h.git.gitBusy).toBe('');
    expect(h.commands.status).toHaveBeenCalledTimes(1);
  });

  it('turns a failure into the error notice and answers nothing', async () => {
    expect(await h.git.runGitOperation('init', async () => Promise.reject('Could not write the index'))).toBeUndefined();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'Could not write the index' });
    expect(h.git.gitBusy).toBe('');
    expect(h.commands.status).toHaveBeenCalledTimes(1);
  });
});

describe('commits', () => {
  it('commits and pushes when a remote exists, and says so', async () => {
    h.repo.status = status({ remoteUrl: 'https://example.org/n.git', remoteHost: 'example.org', files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    expect(await h.git.commitChanges('Fix', ['a.md'], true)).toBe(true);
    expect(h.calls.filter((call) => call !== 'status')).toEqual(['flush', 'commit Fix [a.md]', 'push']);
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Committed and pushed (abc1234).' });
    expect(h.git.firstChangeAt).toBeNull();
  });

  it('keeps the push error as the notice after a successful commit', async () => {
    h.repo.status = status({ remoteUrl: 'https://example.org/n.git', files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    h.commands.push.mockRejectedValueOnce('example.org needs an access token. Add one in Settings → Git.');
    expect(await h.git.commitChanges('Fix', ['a.md'], true)).toBe(true);
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'example.org needs an access token. Add one in Settings → Git.' });
  });

  it('commits without pushing when there is no remote', async () => {
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    await h.git.commitChanges('Fix', ['a.md'], true);
    expect(h.commands.push).not.toHaveBeenCalled();
    expect(h.git.gitNotice.text).toBe('Committed (abc1234).');
  });

  it('commits on the first tick at or after the interval, with the local time, skipping conflicts', async () => {
    h = makeHarness('{"intervalMinutes":5,"pushAfterCommit":false}');
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }, { path: 'new.md', status: 'untracked' }] });
    await h.git.refreshGitStatus();
    await h.git.autoCommitTick();
    expect(h.git.minutesLeft).toBe(5);
    for (let tick = 0; tick < 14; tick++) {
      h.clock.advance(20_000);
      await h.git.autoCommitTick();
    }
    expect(h.commands.commit).not.toHaveBeenCalled();
    expect(h.git.minutesLeft).toBe(1);
    h.clock.advance(20_000);
    await h.git.autoCommitTick();
    expect(h.commands.commit).toHaveBeenCalledTimes(1);
    expect(h.commands.commit.mock.calls[0]).toEqual(['2026-03-04 10:05:00', ['a.md', 'new.md'], null]);
    expect(h.git.firstChangeAt).toBeNull();
  });

  it('makes no automatic commit during a merge and leaves conflicts out of one', async () => {
    h.repo.status = status({ merging: true, files: [{ path: 'a.md', status: 'conflict' }] });
    await h.git.refreshGitStatus();
    h.clock.advance(60 * 60_000);
    await h.git.autoCommitTick();
    expect(h.git.minutesLeft).toBeNull();
    h.repo.status = status({ files: [{ path: 'a.md', status: 'conflict' }, { path: 'b.md', status: 'modified' }] });
    await h.git.autoCommitNow();
    expect(h.commands.commit.mock.calls[0][1]).toEqual(['b.md']);
  });

  it.each([5, 10])('counts down from the whole interval of %i minutes, whenever the first change comes', async (minutes) => {
    h = makeHarness(`{"intervalMinutes":${minutes}}`);
    await h.git.autoCommitTick();
    h.clock.advance(15_000);
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    expect(h.git.minutesLeft).toBe(minutes);
    h.clock.advance(5_000);
    await h.git.autoCommitTick();
    expect(h.git.minutesLeft).toBe(minutes);
    h.git.setAutoCommitMode(false);
    h.clock.advance(7_000);
    h.git.setAutoCommitMode(true);
    expect(h.git.minutesLeft).toBe(minutes);
  });

  it('restarts the countdown when automatic commits are switched on', async () => {
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    h.git.setAutoCommitMode(false);
    expect(h.git.minutesLeft).toBeNull();
    h.clock.advance(30 * 60_000);
    h.git.setAutoCommitMode(true);
    expect(h.git.firstChangeAt).toBe(h.clock.time);
    expect(JSON.parse(localStorage.getItem('sorvane:git') ?? '{}').autoCommit).toBe(true);
  });
});

describe('syncWithRemote', () => {
  const remote = { remoteUrl: 'https://example.org/n.git', remoteHost: 'example.org' };

  it('does nothing without a remote, without git, or while an operation runs', async () => {
    await h.git.refreshGitStatus();
    expect(await h.git.syncWithRemote()).toBeUndefined();
    h.repo.status = status(remote);
    await h.git.refreshGitStatus();
    let finish: () => void = () => {};
    const running = h.git.runGitOperation('commit', () => new Promise<void>((resolve) => (finish = resolve)));
    expect(await h.git.syncWithRemote()).toBeUndefined();
    finish();
    await running;
    expect(h.commands.pull).not.toHaveBeenCalled();
  });

  it('pulls and pushes past untracked files without a commit', async () => {
    h.repo.status = status({ ...remote, files: [{ path: 'new.md', status: 'untracked' }] });
    await h.git.refreshGitStatus();
    const result = await h.git.syncWithRemote();
    expect(result?.outcome).toBe('fast-forward');
    expect(h.commands.commit).not.toHaveBeenCalled();
    expect(h.calls.filter((call) => call !== 'status')).toEqual(['flush', 'pull', 'push']);
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Synced with example.org.' });
    expect(h.host.refreshTree).toHaveBeenCalled();
  });

  it('asks for a commit first when changes exist and automatic commits are off', async () => {
    h = makeHarness('{"autoCommit":false}');
    h.repo.status = status({ ...remote, files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    await h.git.syncWithRemote();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'Commit your changes first, then sync.' });
    h.git.setGitNotice('', '');
    await h.git.syncWithRemote(true);
    expect(h.git.gitNotice.text).toBe('');
    expect(h.commands.pull).not.toHaveBeenCalled();
  });

  it('commits the changes first when automatic commits are on', async () => {
    h.repo.status = status({ ...remote, files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    await h.git.syncWithRemote();
    const steps = h.calls.filter((call) => call !== 'status' && call !== 'flush');
    expect(steps).toEqual(['commit 2026-03-04 10:00:00 [a.md]', 'push', 'pull', 'push']);
  });

  it('stops on conflicts without pushing, reloads clean documents and opens the panel', async () => {
    h.repo.status = status(remote);
    await h.git.refreshGitStatus();
    h.commands.pull.mockResolvedValueOnce({ outcome: 'conflicts', conflicts: ['a.md'] });
    h.host.docs = [
      { id: 1, root: ROOT, rel: 'a.md', dirty: false, saved: 'old' },
      { id: 2, root: ROOT, rel: 'b.md', dirty: true, saved: 'old' },
    ];
    h.files.set('a.md', '<<<<<<< ours');
    h.files.set('b.md', 'changed');
    await h.git.syncWithRemote();
    expect(h.commands.push).not.toHaveBeenCalled();
    expect(h.host.reloaded).toEqual([[1, '<<<<<<< ours']]);
    expect(h.host.showSourceControl).toHaveBeenCalled();
    expect(h.host.openConflict).toHaveBeenCalledWith('a.md');
    expect(h.git.gitNotice).toEqual({
      type: 'err',
      text: 'One file changed in both places. Decide what to keep, then finish the merge.',
    });
    h.commands.pull.mockResolvedValueOnce({ outcome: 'conflicts', conflicts: ['a.md', 'b.md'] });
    await h.git.syncWithRemote();
    expect(h.git.gitNotice.text).toBe('2 files changed in both places. Decide what to keep, then finish the merge.');
  });

  it('says nothing on a quiet sync that finds nothing new, but reports its errors', async () => {
    h.repo.status = status(remote);
    await h.git.refreshGitStatus();
    h.commands.pull.mockResolvedValueOnce({ outcome: 'up-to-date', conflicts: [] });
    await h.git.syncWithRemote(true);
    expect(h.git.gitNotice.text).toBe('');
    h.commands.pull.mockResolvedValueOnce({ outcome: 'up-to-date', conflicts: [] });
    await h.git.syncWithRemote();
    expect(h.git.gitNotice.text).toBe('Up to date with example.org.');
    h.commands.pull.mockRejectedValueOnce('Could not reach the server: refused');
    await h.git.syncWithRemote(true);
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'Could not reach the server: refused' });
  });

  it('ignores a push refused only for having no commit, and fails on any other', async () => {
    h.repo.status = status(remote);
    await h.git.refreshGitStatus();
    h.commands.push.mockRejectedValueOnce('Nothing to push yet: make a first commit');
    expect((await h.git.syncWithRemote())?.outcome).toBe('fast-forward');
    h.commands.push.mockRejectedValueOnce('rejected: non-fast-forward');
    expect(await h.git.syncWithRemote()).toBeUndefined();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'rejected: non-fast-forward' });
  });

  it('says it synced when the first sync sends the branch to a new remote, even quietly', async () => {
    h.repo.status = status({ ...remote, hasUpstream: false, unborn: false });
    await h.git.refreshGitStatus();
    h.commands.pull.mockResolvedValueOnce({ outcome: 'up-to-date', conflicts: [] });
    await h.git.syncWithRemote(true);
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Synced with example.org.' });
    h.repo.status = status({ ...remote, hasUpstream: true, ahead: 2 });
    await h.git.refreshGitStatus();
    h.commands.pull.mockResolvedValueOnce({ outcome: 'up-to-date', conflicts: [] });
    await h.git.syncWithRemote();
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Synced with example.org.' });
  });

  it('knows the remote has new commits after it refused a push, until a sync pulls them', async () => {
    h = makeHarness('{"autoCommit":false}');
    h.repo.status = status({ ...remote, hasUpstream: true, files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.refreshGitStatus();
    h.commands.push.mockRejectedValueOnce("example.org has commits you don't have yet. Pull first, then push.");
    await h.git.commitChanges('Edit', ['a.md'], true);
    expect(h.git.gitNotice.type).toBe('err');
    expect(h.git.remoteHasNewCommits).toBe(true);
    await h.git.syncWithRemote();
    expect(h.git.remoteHasNewCommits).toBe(false);
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Synced with example.org.' });
  });

  it('forgets what it knew of one folder when another opens without the first being closed', async () => {
    h = makeHarness('{"autoCommit":true,"pullOnOpen":false}');
    h.repo.status = status({ ...remote, hasUpstream: true, files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.startGitForFolder();
    h.commands.push.mockRejectedValueOnce("example.org has commits you don't have yet. Pull first, then push.");
    await h.git.pushToRemote(false);
    expect(h.git.remoteHasNewCommits).toBe(true);
    const firstSeen = h.git.firstChangeAt;
    expect(firstSeen).not.toBeNull();

    h.clock.advance(4 * 60_000);
    h.host.workspaceInfo = { root: '/home/ada/other', name: 'other', isRepo: true };
    h.repo.status = status({ ...remote, hasUpstream: true, files: [{ path: 'b.md', status: 'modified' }] });
    await h.git.startGitForFolder();
    expect(h.git.remoteHasNewCommits).toBe(false);
    // The other folder's countdown starts when its changes are first seen, not the first folder's.
    expect(h.git.firstChangeAt).toBe(h.clock.now());

    // The same folder shown again keeps what it knew.
    h.git.remoteHasNewCommits = true;
    await h.git.startGitForFolder();
    expect(h.git.remoteHasNewCommits).toBe(true);
  });

  it('starts a quiet sync when a folder with a remote opens and pulling on open is on', async () => {
    h.repo.status = status(remote);
    await h.git.startGitForFolder();
    await vi.waitFor(() => expect(h.commands.pull).toHaveBeenCalled());
    h = makeHarness('{"pullOnOpen":false}');
    h.repo.status = status(remote);
    await h.git.startGitForFolder();
    expect(h.commands.pull).not.toHaveBeenCalled();
  });
});

describe('reloadChangedDocuments', () => {
  it('reloads a named document even with unsaved changes, and clean changed ones otherwise', async () => {
    h.host.docs = [
      { id: 1, root: ROOT, rel: 'a.md', dirty: true, saved: 'a' },
      { id: 2, root: ROOT, rel: 'b.md', dirty: false, saved: 'same' },
      { id: 3, root: '/elsewhere', rel: 'c.md', dirty: false, saved: 'c' },
      { id: 4, root: ROOT, rel: 'gone.md', dirty: false, saved: 'x' },
    ];
    h.files.set('a.md', 'a2');
    h.files.set('b.md', 'same');
    h.files.set('c.md', 'c2');
    await h.git.reloadChangedDocuments();
    expect(h.host.reloaded).toEqual([]);
    await h.git.reloadChangedDocuments('a.md');
    expect(h.host.reloaded).toEqual([[1, 'a2']]);
    h.files.set('b.md', 'changed');
    await h.git.reloadChangedDocuments();
    expect(h.host.reloaded).toEqual([[1, 'a2'], [2, 'changed']]);
  });
});

describe('turning on version history', () => {
  it('opens the library, shows the panel and makes the folder a repository', async () => {
    h.host.workspaceInfo = null;
    h.repo.status = status({ isRepo: false });
    await h.git.turnOnLibraryHistory();
    expect(h.commands.init).toHaveBeenCalledTimes(1);
    expect(h.host.showSourceControl).toHaveBeenCalled();
    expect(h.host.replaceWorkspace).toHaveBeenCalledWith({ root: ROOT, name: 'notes', isRepo: true });
    expect(h.git.gitNotice).toEqual({
      type: 'ok',
      text: 'Version history is on. Your first commit will hold everything in this folder.',
    });
    expect(h.git.gitEnabled).toBe(true);
  });

  it('reports a library that cannot be opened as the app message', async () => {
    h.commands.openLibrary.mockRejectedValueOnce('No space left on device');
    await h.git.turnOnLibraryHistory();
    expect(h.host.messages).toEqual(['Could not turn on version history: No space left on device']);
    expect(h.commands.init).not.toHaveBeenCalled();
  });

  it('leaves a library that is already a repository as it is', async () => {
    h.commands.openLibrary.mockResolvedValueOnce({ root: ROOT, name: 'Sorvane', isRepo: true });
    await h.git.turnOnLibraryHistory();
    expect(h.commands.init).not.toHaveBeenCalled();
  });
});

describe('finishing and cancelling a merge', () => {
  const merging = { remoteUrl: 'https://example.org/n.git', remoteHost: 'example.org', merging: true, files: [{ path: 'a.md', status: 'modified' as const }] };

  it('commits the merge and pushes it when the preference asks', async () => {
    h.repo.status = status(merging);
    await h.git.refreshGitStatus();
    await h.git.finishMerge();
    expect(h.calls.filter((call) => call !== 'status')).toEqual(['finish', 'push']);
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Merge finished (def5678) and pushed.' });
    expect(h.git.firstChangeAt).toBeNull();
  });

  it('commits the merge without a push when the preference is off, and reports a refusal', async () => {
    h = makeHarness('{"pushAfterCommit":false}');
    h.repo.status = status(merging);
    await h.git.refreshGitStatus();
    h.commands.finishMerge.mockRejectedValueOnce('Some files still have conflicts');
    await h.git.finishMerge();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'Some files still have conflicts' });
    await h.git.finishMerge();
    expect(h.commands.push).not.toHaveBeenCalled();
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'Merge finished (def5678).' });
  });

  it('cancels the merge, reloads the clean documents and the tree', async () => {
    h.repo.status = status(merging);
    await h.git.refreshGitStatus();
    h.host.docs = [{ id: 1, root: ROOT, rel: 'a.md', dirty: false, saved: '<<<<<<< ours' }];
    h.files.set('a.md', 'before the sync');
    await h.git.abortMerge();
    expect(h.host.reloaded).toEqual([[1, 'before the sync']]);
    expect(h.host.refreshTree).toHaveBeenCalled();
    expect(h.git.gitNotice).toEqual({ type: 'ok', text: 'The merge was cancelled; everything is as it was before the sync.' });
  });
});

describe('the commit before publishing', () => {
  const changed = () => status({ files: [{ path: 'a.md', status: 'modified' }, { path: 'c.md', status: 'conflict' }, { path: 'n.md', status: 'untracked' }] });

  it('commits every changed file but the conflicted ones, named after the post and platform', async () => {
    h = makeHarness('{"commitBeforePublish":true,"pushAfterCommit":true}');
    h.repo.status = changed();
    await h.git.refreshGitStatus();
    h.calls.length = 0;
    await h.git.commitBeforePublishing('  ', 'Medium');
    expect(h.calls.filter((call) => call !== 'status')).toEqual(['flush', 'flush', 'commit Before publishing “Untitled” to Medium [a.md,n.md]']);
    h.repo.status = changed();
    await h.git.commitBeforePublishing('  Notes on tides ', 'Ghost');
    expect(h.commands.commit).toHaveBeenLastCalledWith('Before publishing “Notes on tides” to Ghost', ['a.md', 'n.md'], null);
  });

  it.each([
    ['the preference is off', '{"commitBeforePublish":false}', changed(), true],
    ['the folder is clean', '{"commitBeforePublish":true}', status(), true],
    ['a merge is in progress', '{"commitBeforePublish":true}', status({ ...changed(), merging: true }), true],
    ['the folder is no repository', '{"commitBeforePublish":true}', status({ ...changed(), isRepo: false }), true],
  ])('makes no commit when %s', async (_, prefs, repoStatus) => {
    h = makeHarness(prefs);
    h.repo.status = repoStatus;
    await h.git.refreshGitStatus();
    await h.git.commitBeforePublishing('Post', 'WordPress');
    expect(h.commands.commit).not.toHaveBeenCalled();
  });

  it('never throws when the commit fails: its error becomes the git notice', async () => {
    h = makeHarness('{"commitBeforePublish":true}');
    h.repo.status = changed();
    await h.git.refreshGitStatus();
    h.commands.commit.mockRejectedValueOnce('index locked');
    await expect(h.git.commitBeforePublishing('Post', 'Medium')).resolves.toBeUndefined();
    expect(h.git.gitNotice).toEqual({ type: 'err', text: 'index locked' });
  });
});

// A git operation outlives the open folder: the core finishes it on the folder it started in
// while another one opens. What it answers then is that first folder's: nothing of it may show
// in the other folder's panel or counters, and it may send no further command, which the core
// would run on the folder open now.
describe('an operation whose folder was left while it ran', () => {
  const OTHER: WorkspaceInfo = { root: '/home/ada/other', name: 'other', isRepo: true };
  const withRemote = { remoteUrl: 'https://example.org/o/r.git', remoteHost: 'example.org', hasUpstream: true };
  const pullFirst = "example.org has commits you don't have yet. Pull first, then push.";

  /** A command answer that comes when the test says so. */
  function held<T>() {
    let answer: (value: T) => void = () => {};
    let refuse: (error: unknown) => void = () => {};
    const promise = new Promise<T>((resolve, reject) => {
      answer = resolve;
      refuse = reject;
    });
    return { promise, answer: (value: T) => answer(value), refuse: (error: unknown) => refuse(error) };
  }

  /** Opens the other folder as the page does, the first folder's operation still running. */
  async function openOther(): Promise<void> {
    h.host.workspaceInfo = OTHER;
    h.repo.status = status({ files: [{ path: 'b.md', status: 'modified' }] });
    await h.git.startGitForFolder();
  }

  function expectOtherFolderUntouched(): void {
    expect(h.git.gitNotice).toEqual({ type: '', text: '' });
    expect(h.git.remoteHasNewCommits).toBe(false);
    expect(h.git.gitStatus?.files).toEqual([{ path: 'b.md', status: 'modified' }]);
    expect(h.git.firstChangeAt).toBe(h.clock.now());
    expect(h.git.gitBusy).toBe('');
  }

  it('a commit, its failure or its push refused after another folder opened shows nothing there and sends nothing more', async () => {
    for (const last of ['commit', 'commit failure', 'push refusal'] as const) {
      h = makeHarness('{"autoCommit":false,"pullOnOpen":false}');
      h.repo.status = status({ ...withRemote, files: [{ path: 'a.md', status: 'modified' }] });
      await h.git.startGitForFolder();
      const answer = held<string | null>();
      const command = last === 'push refusal' ? h.commands.push : h.commands.commit;
      command.mockImplementationOnce(() => answer.promise);
      const committing = h.git.commitChanges('Edit', ['a.md'], true);
      await vi.waitFor(() => expect(command).toHaveBeenCalled());
      h.clock.advance(60_000);
      await openOther();
      if (last === 'commit') answer.answer('abc1234');
      else answer.refuse(last === 'push refusal' ? pullFirst : 'Could not write the index');
      expect(await committing, last).toBe(false);
      if (last !== 'push refusal') expect(h.commands.push, last).not.toHaveBeenCalled();
      expectOtherFolderUntouched();
    }
  });

  it('a sync whose pull answers after another folder opened pushes nothing, reloads nothing and says nothing', async () => {
    for (const outcome of ['fast-forward', 'conflicts']) {
      h = makeHarness('{"pullOnOpen":false}');
      h.repo.status = status(withRemote);
      await h.git.startGitForFolder();
      h.host.docs = [{ id: 1, root: OTHER.root, rel: 'b.md', dirty: false, saved: 'old' }];
      h.files.set('b.md', 'changed on disk');
      const pull = held<unknown>();
      h.commands.pull.mockImplementationOnce(() => pull.promise);
      const syncing = h.git.syncWithRemote();
      await vi.waitFor(() => expect(h.commands.pull).toHaveBeenCalled());
      await openOther();
      pull.answer({ outcome, conflicts: outcome === 'conflicts' ? ['a.md'] : [] });
      expect(await syncing).toBeUndefined();
      expect(h.commands.push).not.toHaveBeenCalled();
      expect(h.host.reloaded).toEqual([]);
      expect(h.host.openConflict).not.toHaveBeenCalled();
      expect(h.host.showSourceControl).not.toHaveBeenCalled();
      expect(h.host.refreshTree).not.toHaveBeenCalled();
      expectOtherFolderUntouched();
    }
  });

  it('an automatic commit never commits the first folder\'s files in the folder opened since', async () => {
    h = makeHarness('{"pullOnOpen":false}');
    h.repo.status = status({ files: [{ path: 'a.md', status: 'modified' }] });
    await h.git.startGitForFolder();
    const first = held<GitStatus>();
    h.commands.status.mockImplementationOnce(() => first.promise);
    const committing = h.git.autoCommitNow();
    await vi.waitFor(() => expect(h.commands.status).toHaveBeenCalledTimes(2));
    await openOther();
    first.answer(status({ files: [{ path: 'a.md', status: 'modified' }] }));
    await committing;
    expect(h.commands.commit).not.toHaveBeenCalled();
    expectOtherFolderUntouched();
  });
});

