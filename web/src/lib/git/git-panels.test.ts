// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GitStatus, WorkspaceInfo } from '../shell/records';
import DiffView from './DiffView.svelte';
import { diffSummary, lineRows, sideLineRows } from './diff-view';
import { GitLayer, type GitCommitRecord } from './git-layer.svelte';
import HistoryPanel from './HistoryPanel.svelte';
import { GitPreferenceStore } from './preferences.svelte';
import SourceControlPanel from './SourceControlPanel.svelte';
import StatusSegments from './StatusSegments.svelte';
import { GitViews } from './views.svelte';

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const ROOT = '/home/ada/notes';
const text = (element: Element) => element.textContent?.replace(/\s+/g, ' ').trim() ?? '';

function status(fields: Partial<GitStatus> = {}): GitStatus {
  return { isRepo: true, branch: 'main', ahead: 0, behind: 0, merging: false, files: [], remoteUrl: null, ...fields };
}

function commit(summary: string, fields: Partial<GitCommitRecord> = {}): GitCommitRecord {
  return { id: summary.padEnd(40, '0'), short: 'abc1234', summary, message: summary, author: 'Ada', time: Date.now() / 1000, ...fields };
}

/** The panel over a git layer whose status is `shown`; the commands record what they were asked. */
async function showPanel(
  shown: GitStatus | null,
  workspace: WorkspaceInfo | null = { root: ROOT, name: 'notes', isRepo: true },
  statusFailure?: string,
) {
  const calls: string[] = [];
  const git = new GitLayer(
    {
      status: async () => {
        if (statusFailure !== undefined) throw statusFailure;
        return shown ?? status({ isRepo: false });
      },
      init: async () => ({ root: ROOT, name: 'notes', isRepo: true }),
      commit: async (message, paths) => {
        calls.push(`commit "${message}" [${paths.join(',')}]`);
        return 'abc1234';
      },
      log: async () => [],
      pull: async () => ({ outcome: 'up-to-date', conflicts: [] }),
      push: async () => void calls.push('push'),
      setRemote: async () => null,
      finishMerge: async () => 'def5678',
      abortMerge: async () => null,
      read: async () => ({ path: '', relPath: '', content: '' }),
      openLibrary: async () => ({ root: ROOT, name: 'Sorvane', isRepo: true }),
    },
    {
      workspace: () => workspace,
      flushAutosave: async () => {},
      showSourceControl: () => {},
      showFolder: async () => {},
      replaceWorkspace: () => {},
      refreshTree: async () => {},
      showTreeStatuses: () => {},
      documents: () => [],
      reloadDocument: () => {},
      showStatus: () => {},
      loadGutterBase: async () => {},
      dropGutterBase: () => {},
      openConflict: async () => {},
    },
    undefined,
    new GitPreferenceStore(),
  );
  const views = new GitViews(
    git,
    {
      fileAt: async () => 'before',
      read: async () => ({ path: '', relPath: '', content: 'after' }),
      log: async () => [],
      discard: async () => null,
      conflictVersions: async (path) => {
        calls.push(`versions ${path}`);
        return { base: '', ours: 'a', theirs: 'b' };
      },
      resolve: async () => null,
    },
    {
      workspace: () => workspace,
      flushAutosave: async () => {},
      activePath: () => null,
      activeIsLatex: () => false,
      openFolderFile: async () => {},
      replaceActiveText: () => {},
      editorPart: (_path, body) => body,
      copyText: async () => {},
      showStatus: () => {},
    },
  );
  vi.spyOn(views, 'openWorkingDiff').mockImplementation(async (path) => void calls.push(`diff ${path}`));
  await git.refreshGitStatus();
  const view = render(SourceControlPanel, {
    git,
    views,
    folder: () => workspace,
    activePath: () => 'drafts/b.md',
    isMac: false,
    pickFolder: async () => void calls.push('pick'),
  });
  return { ...view, git, views, calls };
}

describe('the source-control panel', () => {
  it('without a folder offers to open one, and outside a repository to turn on version history', async () => {
    const none = await showPanel(null, null);
    expect(text(none.container)).toContain('Open a folder to track its changes.');
    await fireEvent.click(screen.getByRole('button', { name: 'Open folder…' }));
    expect(none.calls).toEqual(['pick']);
    cleanup();
    const plain = await showPanel(status({ isRepo: false }));
    expect(text(plain.container)).toContain("This folder isn't a git repository yet.");
    expect(screen.getByRole('button', { name: 'Turn on version history' })).toBeTruthy();
  });

  it('shows why git could not read the folder instead of offering to turn version history on', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const refusal =
      'Git can\'t read ".git/info/exclude" in the open folder: it is not a regular file. Remove it and try again.';
    const panel = await showPanel(null, { root: ROOT, name: 'notes', isRepo: true }, refusal);
    expect(screen.getByRole('alert').textContent).toBe(refusal);
    expect(text(panel.container)).not.toContain("This folder isn't a git repository yet.");
    expect(screen.queryByRole('button', { name: 'Turn on version history' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(panel.git.statusError).toBe(refusal);
  });

  it('in a merge lists the conflicts to decide and the files merged without trouble', async () => {
    const panel = await showPanel(
      status({
        merging: true,
        remoteUrl: 'ssh://git@127.0.0.1/notes.git',
        remoteHost: '127.0.0.1',
        files: [
          { path: 'drafts/b.md', status: 'conflict' },
          { path: 'c.md', status: 'modified' },
        ],
      } as Partial<GitStatus>),
    );
    expect(text(panel.container)).toContain('Changes from 127.0.0.1 touched the same file as yours.');
    expect(text(panel.container)).toContain('Merged without trouble c.md ✓');
    expect((screen.getByRole('button', { name: 'Finish merge' }) as HTMLButtonElement).disabled).toBe(true);
    const conflict = screen.getByRole('button', { name: /b\.md/ });
    expect(conflict.classList.contains('active')).toBe(true);
    await fireEvent.click(conflict);
    expect(panel.calls).toEqual(['versions drafts/b.md']);
  });

  it('when every conflict is resolved says so and lets the merge finish', async () => {
    const panel = await showPanel(status({ merging: true, files: [{ path: 'c.md', status: 'modified' }] }));
    expect(text(panel.container)).toContain('Every conflict is resolved. Finish the merge to commit it.');
    expect((screen.getByRole('button', { name: 'Finish merge' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('lists the changes with their letters; a row opens the comparison with the last commit', async () => {
    const panel = await showPanel(
      status({
        files: [
          { path: 'drafts/b.md', status: 'modified' },
          { path: 'gone.md', status: 'deleted' },
          { path: 'new.md', status: 'untracked' },
        ],
      }),
    );
    expect(text(panel.container)).toContain('Changes 3');
    expect(text(panel.container)).toContain('Click a file to compare it with the last commit.');
    const row = screen.getByTitle('Compare drafts/b.md with the last commit');
    expect(text(row)).toBe('b.md drafts M');
    expect(row.closest('li')?.classList.contains('active')).toBe(true);
    expect(screen.getByTitle('Compare gone.md with the last commit').querySelector('.deleted')).toBeTruthy();
    await fireEvent.click(row);
    expect(panel.calls).toEqual(['diff drafts/b.md']);
  });

  it('with a written message commits and pushes, and the arrow’s "Commit only" commits without pushing', async () => {
    localStorage.setItem('sorvane:git', JSON.stringify({ autoCommit: false }));
    const panel = await showPanel(
      status({
        remoteUrl: 'ssh://git@127.0.0.1/notes.git',
        files: [
          { path: 'a.md', status: 'modified' },
          { path: 'b.md', status: 'modified' },
        ],
      }),
    );
    expect(text(panel.container)).toContain('Ctrl+Enter commits and pushes · the arrow has Commit only');
    const main = screen.getByRole('button', { name: 'Commit & push' }) as HTMLButtonElement;
    expect(main.disabled).toBe(true);
    const message = screen.getByPlaceholderText('What changed?');
    await fireEvent.input(message, { target: { value: '  Tighten the intro ' } });
    await fireEvent.click(screen.getByLabelText('Include b.md in the commit'));
    await fireEvent.keyDown(message, { key: 'Enter', ctrlKey: true });
    await vi.waitFor(() => expect(panel.git.commitMessage).toBe(''));
    expect(panel.calls).toEqual(['commit "Tighten the intro" [a.md]', 'push']);

    await fireEvent.input(message, { target: { value: 'Only local' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Other commit actions' }));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Commit only' }));
    await vi.waitFor(() => expect(panel.calls.at(-1)).toBe('commit "Only local" [a.md]'));
    expect(panel.calls.filter((call) => call === 'push')).toHaveLength(1);
    expect(panel.views.commitMenuOpen).toBe(false);
  });

  it('shows a failed commit’s message above a long list of changes, and brings it into view', async () => {
    const shown = vi.fn();
    Element.prototype.scrollIntoView = function (this: Element) {
      shown(this.textContent?.trim());
    };
    const files = Array.from({ length: 50 }, (_, i) => ({ path: `notes/${i}.md`, status: 'modified' as const }));
    const panel = await showPanel(status({ files }));
    panel.git.commitChanges = async () => {
      panel.git.setGitNotice('err', 'Set your name and email in Settings → Git first.');
      return false;
    };
    await fireEvent.click(screen.getByRole('button', { name: 'Commit now' }));
    const notice = await screen.findByRole('alert');
    expect(text(notice)).toBe('Set your name and email in Settings → Git first.');
    const list = panel.container.querySelector('.changes') as Element;
    expect(notice.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    await tick();
    expect(shown).toHaveBeenLastCalledWith('Set your name and email in Settings → Git first.');
  });

  it.each([
    [{ hasUpstream: false, ahead: 0 }, false, 'Not on 127.0.0.1 yet: Sync sends your commits.'],
    [{ hasUpstream: true, ahead: 1 }, false, '↑ 1 commit to push · ↓ 0 to pull'],
    [{ hasUpstream: true, ahead: 1 }, true, '↑ 1 commit to push · ↓ new commits to pull'],
  ])('states the sync counts it knows: %j, refused push %s', async (fields, refused, line) => {
    const panel = await showPanel(status({ remoteUrl: 'ssh://git@127.0.0.1/notes.git', remoteHost: '127.0.0.1', ...fields }));
    panel.git.remoteHasNewCommits = refused;
    await tick();
    expect(text(panel.container.querySelector('.sync-counts') as Element)).toBe(line);
  });

  it('in a merge says automatic commits are paused only when they are on', async () => {
    const merging = status({ merging: true, files: [{ path: 'b.md', status: 'conflict' }] });
    const on = await showPanel(merging);
    expect(text(on.container)).toContain('Auto-commit is paused until then.');
    cleanup();
    localStorage.setItem('sorvane:git', JSON.stringify({ autoCommit: false }));
    const off = await showPanel(merging);
    expect(text(off.container)).toContain('Decide what to keep, then finish the merge.');
    expect(text(off.container)).not.toContain('Auto-commit');
  });

  it('closes the commit menu on a click outside it, and without a remote has no arrow', async () => {
    localStorage.setItem('sorvane:git', JSON.stringify({ autoCommit: false }));
    const panel = await showPanel(status({ remoteUrl: 'https://h/x.git', files: [{ path: 'a.md', status: 'added' }] }));
    await fireEvent.click(screen.getByRole('button', { name: 'Other commit actions' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    await fireEvent.mouseDown(document.body);
    await tick();
    expect(screen.queryByRole('menu')).toBeNull();
    cleanup();
    await showPanel(status({ files: [{ path: 'a.md', status: 'added' }] }));
    expect(screen.queryByRole('button', { name: 'Other commit actions' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Commit' })).toBeTruthy();
    expect(text(document.body)).toContain('Ctrl+Enter commits');
    void panel;
  });

  it('shows the recent commits with their relative times', async () => {
    const panel = await showPanel(status());
    panel.git.recentCommits = [commit('Tighten the intro'), commit('2026-03-04 10:00:00', { time: Date.now() / 1000 - 3 * 3600 })];
    await tick();
    const rows = [...panel.container.querySelectorAll('details:last-of-type li')].map((row) =>
      [...row.querySelectorAll('span')].map(text).filter(Boolean).join(' | '),
    );
    expect(rows).toEqual(['Tighten the intro | now', '2026-03-04 10:00:00 | 3 h']);
    expect(panel.container.querySelectorAll('li.auto')).toHaveLength(1);
  });
});

describe("the status bar's git segment", () => {
  const remote = { remoteUrl: 'ssh://git@127.0.0.1/notes.git', remoteHost: '127.0.0.1' };

  /** The segment over the panel's git layer, as the status bar shows it. */
  async function showSegments(shown: GitStatus, refused = false) {
    const panel = await showPanel(shown);
    cleanup();
    panel.git.remoteHasNewCommits = refused;
    const view = render(StatusSegments, { git: panel.git, openSourceControl: () => {} });
    await tick();
    return view;
  }

  it.each([
    [{ hasUpstream: true, behind: 2, ahead: 1 }, false, '↓2 ↑1'],
    [{ hasUpstream: true, behind: 0, ahead: 1 }, true, '↓new ↑1'],
    [{ hasUpstream: true, behind: 3, ahead: 0 }, true, '↓3 ↑0'],
    [{ hasUpstream: false, unborn: false, behind: 0, ahead: 0 }, false, '↓0 ↑new'],
    [{ hasUpstream: false, unborn: true, behind: 0, ahead: 0 }, false, '↓0 ↑0'],
  ])('counts what the panel counts: %j, refused push %s', async (fields, refused, counts) => {
    await showSegments(status({ ...remote, ...fields } as Partial<GitStatus>), refused);
    expect(text(screen.getByRole('button', { name: /↓/ }))).toBe(`⟳ ${counts}`);
  });

  it.each([
    [true, 'Auto-commit paused'],
    [false, 'Manual commits'],
  ])('in a merge with automatic commits %s reads "%s"', async (autoCommit, state) => {
    localStorage.setItem('sorvane:git', JSON.stringify({ autoCommit }));
    const view = await showSegments(status({ merging: true, files: [{ path: 'b.md', status: 'conflict' }] }));
    expect(text(view.container)).toContain('Merging · 1 conflict');
    expect(text(view.container)).toContain(state);
    if (!autoCommit) expect(text(view.container)).not.toContain('paused');
  });
});

describe('the history panel', () => {
  const props = (fields: Record<string, unknown>) => ({
    path: 'notes/a.md',
    isRepo: true,
    commits: [],
    loading: false,
    error: '',
    uncommitted: false,
    selectedId: null,
    hideAuto: false,
    onHideAuto: () => {},
    onSelect: () => {},
    onShowChanges: () => {},
    ...fields,
  });

  it('says what it needs without a repository or a document, and when nothing was committed', () => {
    render(HistoryPanel, props({ isRepo: false }));
    expect(text(document.body)).toContain('Open a folder with version history to see how a document changed over time.');
    cleanup();
    render(HistoryPanel, props({ path: null }));
    expect(text(document.body)).toContain('Open a document from this folder to see its history.');
    cleanup();
    render(HistoryPanel, props({}));
    expect(text(document.body)).toContain("History · a.md");
    expect(text(document.body)).toContain("a.md hasn't been committed yet.");
  });

  it('groups commits by day, tells the other files apart in one or more, and hides auto-commits', async () => {
    const selected: string[] = [];
    const today = Date.now() / 1000;
    const commits = [
      commit('Write the ending', { filesChanged: 2, time: today }),
      commit('2026-03-04 10:00:00', { filesChanged: 1, time: today - 60 }),
      commit('Start', { filesChanged: 4, time: today - 86400 * 400, author: '' }),
    ];
    const view = render(HistoryPanel, props({ commits, selectedId: commits[0].id, uncommitted: true, onSelect: (c: GitCommitRecord) => selected.push(c.summary) }));
    const body = text(view.container);
    expect(body).toContain('Now Not committed yet');
    expect(text(screen.getByRole('button', { name: /Not committed yet/ }))).toContain('Compare with the last commit');
    expect(body).toContain('Today Write the ending Ada ·');
    expect(body).toContain('also changed 1 other file');
    expect(body).toContain('also changed 3 other files');
    expect(body).toContain('2026-03-04 10:00:00 auto ·');
    expect(body).toContain('Start unknown ·');
    expect(body.match(/also changed/g)).toHaveLength(2);
    expect(view.container.querySelector('.entry.selected')?.getAttribute('title')).toBe('Write the ending');
    await fireEvent.click(screen.getByTitle('Start'));
    expect(selected).toEqual(['Start']);
    cleanup();
    render(HistoryPanel, props({ commits: [commits[1]], hideAuto: true }));
    expect(text(document.body)).toContain('Only auto-commits so far.');
  });
});

describe('the diff view', () => {
  const diffProps = (fields: Record<string, unknown>) => ({
    path: 'a.md',
    beforeLabel: 'Last commit',
    afterLabel: 'Now · not committed',
    before: 'One\n\nTwo\n',
    after: 'One\n\nTwo changed\n\nThree\n',
    // Stands in for the preview's document box: what it shows goes into the element it is given.
    render: (body: string) => (host: HTMLElement) => void (host.textContent = `${body.length} chars`),
    ...fields,
  });

  it('counts paragraphs changed, added and removed whatever it shows', () => {
    expect(diffSummary('One\n\nTwo\n', 'One\n\nTwo changed\n\nThree\n')).toBe('1 paragraph changed · 1 added');
    expect(diffSummary('A\n\nB\n\nC', 'A')).toBe('2 removed');
    expect(diffSummary(null, 'A\n\nB')).toBe('2 added');
    expect(diffSummary('same', 'same')).toBe('No differences');
  });

  it('for a new file says everything is an addition; its choices are stored and read back', async () => {
    render(DiffView, diffProps({ before: null, after: 'A\n\nB\n' }));
    expect(text(document.body)).toContain('This file is new: everything in it is an addition.');
    expect(text(document.body)).toContain('2 added');
    await fireEvent.click(screen.getByRole('button', { name: 'Lines' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Inline' }));
    expect(localStorage.getItem('sorvane:diffBy')).toBe('lines');
    expect(localStorage.getItem('sorvane:diffLayout')).toBe('inline');
    cleanup();
    render(DiffView, diffProps({}));
    expect(screen.getByRole('button', { name: 'Lines' }).getAttribute('aria-pressed')).toBe('true');
    expect(text(document.body)).toContain('Last commit → Now · not committed');
    const cells = (row: Element) => [...row.querySelectorAll('td')].map(text).filter(Boolean).join(' ');
    expect([...document.querySelectorAll('tr')].map(cells)).toEqual(['1 1 One', '2 2', '3 − Two', '3 + Two changed', '4 +', '5 + Three', '4 6']);
  });

  it('falls back to its defaults for a stored value outside its list, and offers discard and open only when given', () => {
    localStorage.setItem('sorvane:diffBy', 'sideways');
    render(DiffView, diffProps({}));
    expect(screen.getByRole('button', { name: 'Words' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Side by side' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.queryByRole('button', { name: 'Discard changes' })).toBeNull();
    expect(screen.getByLabelText('Changes in a.md')).toBeTruthy();
  });

  it('pairs the deleted and inserted lines between two equal ones, with gaps where a side runs out', () => {
    const rows = sideLineRows(lineRows('a\nx\ny\nb', 'a\nX\nb'));
    expect(rows.map(({ left, right }) => [left?.text ?? null, right?.text ?? null])).toEqual([
      ['a', 'a'],
      ['x', 'X'],
      ['y', null],
      ['b', 'b'],
    ]);
  });

  it('shows the rendered preview, with "(not there)" for a missing old side', async () => {
    localStorage.setItem('sorvane:diffBy', 'preview');
    render(DiffView, diffProps({ before: null }));
    expect(text(document.body)).toContain('(not there)');
    expect([...document.querySelectorAll('.rendered > div')].map(text)).toEqual(['24 chars']);
  });
});
