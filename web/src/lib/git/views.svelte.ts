// The git views that take the centre of the window (a diff, an old version, the conflict
// resolver) and the history of the document the page shows, with the flows that open and act on
// them. Every changing git step goes through the git layer, one operation at a time.

import type { FolderFile, WorkspaceInfo } from '../shell/records';
import { commitStamp } from './commit-dates';
import type { GitCommitRecord, GitLayer } from './git-layer.svelte';
import { errorText } from './texts';

/** One side's content in a conflict: none, a text, or bytes that can only be kept whole. */
export type ConflictSideKind = 'absent' | 'text' | 'binary';

/** The three versions of a conflicted file as `git_conflict_versions` answers them. */
export interface ConflictVersionsRecord {
  base: string | null;
  ours: string | null;
  theirs: string | null;
  kinds?: { base: ConflictSideKind; ours: ConflictSideKind; theirs: ConflictSideKind };
}

export type GitMainView =
  | { kind: 'diff'; path: string; beforeLabel: string; afterLabel: string; before: string | null; after: string | null; live: boolean }
  | { kind: 'version'; path: string; commit: GitCommitRecord; text: string | null }
  | { kind: 'conflict'; path: string; versions: ConflictVersionsRecord };

/** Which side a conflict keeps whole. */
export type KeptSide = 'ours' | 'theirs';

export interface GitViewCommands {
  fileAt(rev: string, path: string): Promise<string | null>;
  read(path: string): Promise<FolderFile>;
  log(path: string | null, limit: number): Promise<unknown[]>;
  discard(path: string): Promise<unknown>;
  conflictVersions(path: string): Promise<unknown>;
  resolve(path: string, content: string | null, side: KeptSide | null): Promise<unknown>;
}

/** What the views need of the rest of the page. */
export interface GitViewHost {
  workspace(): WorkspaceInfo | null;
  flushAutosave(): Promise<unknown>;
  /** The active tab's path inside the open folder, when it has one. */
  activePath(): string | null;
  /** Whether the active tab is in LaTeX mode. */
  activeIsLatex(): boolean;
  /** Opens a file of the open folder in a tab (or switches to its tab). */
  openFolderFile(rel: string): Promise<void>;
  /** Replaces the active tab's editor text in one undoable edit. */
  replaceActiveText(text: string): void;
  /** The editor part of a file's text: its front-matter body, or the whole text in LaTeX. */
  editorPart(path: string, text: string): string;
  copyText(text: string): Promise<void>;
  /** The page's status line. */
  showStatus(kind: 'ok' | 'err', text: string): void;
}

/** The most commits the history of one document lists. */
export const HISTORY_LIMIT = 300;
const SHORT_LABEL = 40;

export const VIEW_TEXTS = {
  lastCommit: 'Last commit',
  now: 'Now',
  nowUncommitted: 'Now · not committed',
  copied: "Copied the old version's text.",
  couldNotCopy: (error: string) => `Could not copy: ${error}`,
  restored: (stamp: string) => `Restored the version from ${stamp}. Undo (Cmd/Ctrl+Z) puts the newer text back.`,
  discarded: (path: string) => `Discarded the changes in ${path}.`,
  allResolved: 'Every conflict is resolved. Finish the merge to commit it.',
} as const;

function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export class GitViews {
  mainView = $state.raw<GitMainView | null>(null);
  historyCommits = $state.raw<GitCommitRecord[]>([]);
  historyLoading = $state(false);
  historyError = $state('');
  /** The commit menu of the source-control panel's split button. */
  commitMenuOpen = $state(false);
  private historyPath: string | null = null;
  /** The document the listed commits belong to. */
  private historyRowsPath: string | null = null;
  /** Counts the reads of the history; only the latest one's answer is shown. */
  private historyRequest = 0;

  constructor(
    private readonly git: GitLayer,
    private readonly commands: GitViewCommands,
    private readonly host: GitViewHost,
  ) {}

  /** The document the history shows: the shown view's, else the active tab's in the open folder. */
  get historyTarget(): string | null {
    return this.mainView ? this.mainView.path : this.host.activePath();
  }

  /** The tab of the shown view beside the document tabs. */
  get mainViewTab(): { label: string; title: string } | null {
    const view = this.mainView;
    if (!view) return null;
    const detail =
      view.kind === 'diff' ? (view.live ? 'changes' : 'compare') : view.kind === 'version' ? commitStamp(view.commit) : 'CONFLICT';
    return { label: `${fileName(view.path)} · ${detail}`, title: view.path };
  }

  get selectedCommitId(): string | null {
    return this.mainView?.kind === 'version' ? this.mainView.commit.id : null;
  }

  closeMainView = (): void => {
    this.mainView = null;
  };

  closeCommitMenu = (): boolean => {
    if (!this.commitMenuOpen) return false;
    this.commitMenuOpen = false;
    return true;
  };

  private async currentText(path: string): Promise<string | null> {
    try {
      return (await this.commands.read(path)).content;
    } catch {
      return null;
    }
  }

  /** Shows the last commit of a file against its text now. */
  openWorkingDiff = async (path: string): Promise<void> => {
    if (!this.git.gitEnabled) return;
    const root = this.git.openFolderRoot();
    await this.host.flushAutosave();
    const unborn = this.git.gitStatus?.unborn === true;
    let before: string | null;
    let after: string | null;
    try {
      [before, after] = await Promise.all([unborn ? Promise.resolve(null) : this.commands.fileAt('HEAD', path), this.currentText(path)]);
    } catch (error) {
      if (this.git.stillOpen(root)) this.git.setGitNotice('err', errorText(error));
      return;
    }
    // Another folder's file is no diff to show in this one.
    if (!this.git.stillOpen(root)) return;
    const newest = this.git.recentCommits[0];
    const label = newest ? (newest.summary.length <= SHORT_LABEL ? newest.summary : newest.short) : null;
    this.mainView = {
      kind: 'diff',
      path,
      beforeLabel: label === null ? VIEW_TEXTS.lastCommit : `${VIEW_TEXTS.lastCommit} · ${label}`,
      afterLabel: VIEW_TEXTS.nowUncommitted,
      before,
      after,
      live: true,
    };
  };

  /** Reads the history of the shown document again (forced) or when the document changed. */
  loadHistory = async (force: boolean): Promise<void> => {
    const path = this.historyTarget;
    if (!path || !this.git.gitEnabled) {
      this.historyRequest++;
      this.historyCommits = [];
      this.historyRowsPath = null;
      this.historyPath = null;
      this.historyError = '';
      this.historyLoading = false;
      return;
    }
    if (!force && path === this.historyPath) return;
    const request = ++this.historyRequest;
    if (path !== this.historyRowsPath) {
      // Another document's rows would open versions of this one.
      this.historyCommits = [];
      this.historyRowsPath = null;
      this.historyError = '';
    }
    this.historyPath = path;
    this.historyLoading = true;
    try {
      const commits = (await this.commands.log(path, HISTORY_LIMIT)) as GitCommitRecord[];
      if (request !== this.historyRequest) return;
      this.historyCommits = commits;
      this.historyRowsPath = path;
      this.historyError = '';
    } catch (error) {
      if (request !== this.historyRequest) return;
      this.historyError = errorText(error);
    } finally {
      if (request === this.historyRequest) this.historyLoading = false;
    }
  };

  /** Shows a file as it was in a commit of its history. */
  showVersion = async (commit: GitCommitRecord): Promise<void> => {
    const path = this.historyTarget;
    // A row no longer listed (another document's, chosen while this one's history loads) is
    // not a version of this document.
    if (!path) return;
    if (this.historyPath !== null && !(path === this.historyRowsPath && this.historyCommits.some((c) => c.id === commit.id))) return;
    const root = this.git.openFolderRoot();
    try {
      const text = await this.commands.fileAt(commit.id, path);
      if (this.git.stillOpen(root)) this.mainView = { kind: 'version', path, commit, text };
    } catch (error) {
      if (this.git.stillOpen(root)) this.git.setGitNotice('err', errorText(error));
    }
  };

  compareVersionWithNow = async (): Promise<void> => {
    const view = this.mainView;
    if (view?.kind !== 'version') return;
    const root = this.git.openFolderRoot();
    await this.host.flushAutosave();
    const after = await this.currentText(view.path);
    if (!this.git.stillOpen(root)) return;
    this.mainView = {
      kind: 'diff',
      path: view.path,
      beforeLabel: `${commitStamp(view.commit)} · ${view.commit.short}`,
      afterLabel: VIEW_TEXTS.now,
      before: view.text,
      after,
      live: false,
    };
  };

  copyVersionText = async (): Promise<void> => {
    const view = this.mainView;
    if (view?.kind !== 'version' || view.text === null) return;
    try {
      await this.host.copyText(view.text);
      this.host.showStatus('ok', VIEW_TEXTS.copied);
    } catch (error) {
      this.host.showStatus('err', VIEW_TEXTS.couldNotCopy(errorText(error)));
    }
  };

  /** Puts an old version into the document's editor as one undoable change; nothing is committed. */
  restoreVersion = async (): Promise<void> => {
    const view = this.mainView;
    if (view?.kind !== 'version' || view.text === null) return;
    this.mainView = null;
    await this.host.openFolderFile(view.path);
    if (this.host.activePath() !== view.path) return;
    this.host.replaceActiveText(this.host.activeIsLatex() ? view.text : this.host.editorPart(view.path, view.text));
    this.host.showStatus('ok', VIEW_TEXTS.restored(commitStamp(view.commit)));
  };

  /** Opens the file of the shown diff in the editor. */
  openViewFile = async (path: string): Promise<void> => {
    this.mainView = null;
    await this.host.openFolderFile(path);
  };

  /** Throws away the uncommitted changes of one file; its open tab is read again. */
  discardFile = async (path: string): Promise<boolean> => {
    const done = await this.git.runGitOperation('discard', async (stillOpen) => {
      await this.commands.discard(path);
      if (!stillOpen()) return true;
      await this.git.reloadChangedDocuments(path);
      if (stillOpen()) this.git.setGitNotice('ok', VIEW_TEXTS.discarded(path));
      return true;
    });
    return done === true;
  };

  /** Shows the resolver for a conflicted file. */
  openConflict = async (path: string): Promise<void> => {
    const root = this.git.openFolderRoot();
    try {
      const versions = (await this.commands.conflictVersions(path)) as ConflictVersionsRecord;
      if (this.git.stillOpen(root)) this.mainView = { kind: 'conflict', path, versions };
    } catch (error) {
      if (this.git.stillOpen(root)) this.git.setGitNotice('err', errorText(error));
    }
  };

  /**
   * Saves the resolver's result (or keeps one side whole) as the file's resolution, then moves
   * on to the next conflicted file, or back to the editor after the last one.
   */
  resolveConflict = async (content: string | null, side: KeptSide | null = null): Promise<void> => {
    const view = this.mainView;
    if (view?.kind !== 'conflict') return;
    const root = this.git.openFolderRoot();
    const done = await this.git.runGitOperation('resolve', async () => {
      await this.commands.resolve(view.path, content, side);
      return true;
    });
    if (!done) return;
    await this.git.reloadChangedDocuments(view.path);
    if (!this.git.stillOpen(root)) return;
    const next = this.git.gitStatus?.files.find((file) => file.status === 'conflict');
    if (next) {
      await this.openConflict(next.path);
      return;
    }
    if (this.mainView?.kind === 'conflict') this.mainView = null;
    this.git.setGitNotice('ok', VIEW_TEXTS.allResolved);
  };

  /** Finishes the merge; the resolver, if shown, gives way to the editor. */
  finishMerge = async (): Promise<void> => {
    if (await this.git.finishMerge()) this.leaveConflict();
  };

  abortMerge = async (): Promise<void> => {
    if (await this.git.abortMerge()) this.leaveConflict();
  };

  private leaveConflict(): void {
    if (this.mainView?.kind === 'conflict') this.mainView = null;
  }
}
