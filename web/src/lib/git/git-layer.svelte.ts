// The page's git layer for the open folder: a current copy of the status, the preferences, the
// automatic commits, the sync with "origin", the quiet sync when a folder opens, and the rule of
// one changing git operation at a time, each result reported in one notice line.

import type { Author, FolderFile, GitStatus, WorkspaceInfo } from '../shell/records';
import { autoCommitMessage, minutesUntilAutoCommit } from './auto-commit';
import { commitAuthor, GitPreferenceStore, type GitPreferences } from './preferences.svelte';
import { errorText, GIT_TEXTS } from './texts';

export type GitOperation = '' | 'init' | 'commit' | 'sync' | 'discard' | 'resolve' | 'merge';

export interface GitNotice {
  type: '' | 'ok' | 'err';
  text: string;
}

/** A commit as `git_log` answers it. */
export interface GitCommitRecord {
  id: string;
  short: string;
  summary: string;
  message: string;
  author: string;
  time: number;
  filesChanged?: number;
}

export interface PullOutcome {
  outcome: 'up-to-date' | 'fast-forward' | 'merged' | 'conflicts' | string;
  conflicts: string[];
}

/** The core commands the layer calls. */
export interface GitCommands {
  status(): Promise<GitStatus>;
  init(): Promise<WorkspaceInfo>;
  commit(message: string, paths: string[], author: Author | null): Promise<string>;
  log(path: string | null, limit: number): Promise<unknown[]>;
  pull(author: Author | null): Promise<unknown>;
  push(): Promise<unknown>;
  setRemote(url: string): Promise<unknown>;
  finishMerge(author: Author | null): Promise<string>;
  abortMerge(): Promise<unknown>;
  read(path: string): Promise<FolderFile>;
  openLibrary(): Promise<WorkspaceInfo>;
}

/** An open document as the reload of changed documents sees it. */
export interface GitDocument {
  readonly id: number;
  readonly root: string | null;
  readonly rel: string | null;
  readonly dirty: boolean;
  readonly saved: string;
}

/** What the layer needs of the rest of the page. */
export interface GitHost {
  workspace(): WorkspaceInfo | null;
  flushAutosave(): Promise<unknown>;
  /** Opens the side panel on the source-control view (never toggles it closed). */
  showSourceControl(): void;
  /** Makes a folder the open one and shows it (the explorer's flow, git refresh included). */
  showFolder(info: WorkspaceInfo): Promise<void>;
  /** Replaces the page's record of the open folder. */
  replaceWorkspace(info: WorkspaceInfo): void;
  refreshTree(): Promise<void>;
  showTreeStatuses(status: GitStatus | null): void;
  documents(): readonly GitDocument[];
  /** Shows a file's new text in its tab; text of the tab that is on no disk stays in it. */
  reloadDocument(id: number, content: string): void;
  /** The page's status line. */
  showStatus(kind: 'ok' | 'err', text: string): void;
  /** Reloads the change gutter's base after the status changed; drops it when the folder closed. */
  loadGutterBase(): Promise<void>;
  dropGutterBase(): void;
  /** Shows the resolver for a conflicted file (the sync stopped on conflicts). */
  openConflict(path: string): Promise<void>;
}

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Milliseconds between a save in the folder and the status refresh it asks for. */
export const STATUS_REFRESH_DELAY_MS = 700;
const RECENT_COMMITS = 5;

export class GitLayer {
  gitStatus = $state.raw<GitStatus | null>(null);
  /**
   * Why the last status read failed (git refused a file it could not read safely, say), empty
   * after one that succeeded: the panel says it rather than take the folder for no repository.
   */
  statusError = $state('');
  pathGitStatus = $state.raw<ReadonlyMap<string, string>>(new Map());
  gitBusy = $state<GitOperation>('');
  gitNotice = $state<GitNotice>({ type: '', text: '' });
  excludedPaths = $state.raw<ReadonlySet<string>>(new Set());
  recentCommits = $state.raw<GitCommitRecord[]>([]);
  /** The message being written in the source-control panel. */
  commitMessage = $state('');
  firstChangeAt = $state<number | null>(null);
  now = $state(0);
  /**
   * The remote refused a push because it holds commits this folder lacks. The status cannot
   * count them before a pull fetches them, so the panel says so instead of "↓ 0".
   */
  remoteHasNewCommits = $state(false);
  readonly preferences: GitPreferenceStore;
  private refreshTimer: unknown = null;
  // The folder whose git state the layer holds.
  private folderRoot: string | null = null;

  constructor(
    private readonly commands: GitCommands,
    private readonly host: GitHost,
    private readonly clock: Clock = systemClock,
    preferences: GitPreferenceStore = new GitPreferenceStore(),
  ) {
    this.preferences = preferences;
    this.now = clock.now();
  }

  get prefs(): GitPreferences {
    return this.preferences.current;
  }

  get gitEnabled(): boolean {
    return this.host.workspace() !== null && this.gitStatus?.isRepo === true;
  }

  get merging(): boolean {
    return this.gitStatus?.merging === true;
  }

  get minutesLeft(): number | null {
    if (!this.prefs.autoCommit || !this.gitEnabled || this.merging) return null;
    return minutesUntilAutoCommit(this.firstChangeAt, this.now, this.prefs.intervalMinutes);
  }

  /** The host of the remote for messages, or "the remote". */
  get remoteHost(): string {
    const host = this.gitStatus?.remoteHost;
    return typeof host === 'string' && host ? host : GIT_TEXTS.theRemote;
  }

  get hasRemote(): boolean {
    return Boolean(this.gitStatus?.remoteUrl);
  }

  get changedFiles(): number {
    return this.gitStatus?.files.length ?? 0;
  }

  get conflictFiles(): number {
    return this.gitStatus?.files.filter((file) => file.status === 'conflict').length ?? 0;
  }

  setGitNotice(type: GitNotice['type'], text: string): void {
    this.gitNotice = { type, text };
  }

  /** The root of the open folder, which a git operation started now works on. */
  openFolderRoot(): string | null {
    return this.host.workspace()?.root ?? null;
  }

  /**
   * Whether the folder at `root` is still the open one. What an operation started there
   * answers after another folder opened is not that folder's: it never reaches its panel or
   * counters, and the operation sends no further command, which the core would run on the
   * folder open now.
   */
  stillOpen(root: string | null): boolean {
    return root !== null && this.openFolderRoot() === root;
  }

  refreshGitStatus = async (): Promise<void> => {
    const root = this.host.workspace()?.root;
    if (!root) {
      this.forgetStatus();
      return;
    }
    let status: GitStatus;
    try {
      status = await this.commands.status();
    } catch (error) {
      console.error(GIT_TEXTS.statusFailed, error);
      if (this.host.workspace()?.root === root) this.statusError = errorText(error);
      return;
    }
    // A status read for a folder that was closed or replaced meanwhile is not this folder's.
    if (this.host.workspace()?.root !== root) return;
    this.statusError = '';
    this.gitStatus = status;
    this.pathGitStatus = new Map(status.isRepo ? status.files.map((file) => [file.path, file.status] as const) : []);
    this.host.showTreeStatuses(status);
    // The countdown starts from the same clock reading as its first change, never from an older tick.
    if (status.files.length > 0 && this.firstChangeAt === null) {
      this.firstChangeAt = this.clock.now();
      this.now = this.firstChangeAt;
    } else if (status.files.length === 0) this.firstChangeAt = null;
    if ([...this.excludedPaths].some((path) => !this.pathGitStatus.has(path))) {
      this.excludedPaths = new Set([...this.excludedPaths].filter((path) => this.pathGitStatus.has(path)));
    }
    let recent: GitCommitRecord[] = [];
    if (status.isRepo) {
      try {
        recent = (await this.commands.log(null, RECENT_COMMITS)) as GitCommitRecord[];
      } catch {
        recent = [];
      }
    }
    this.recentCommits = recent;
    await this.host.loadGutterBase();
  };

  scheduleGitStatusRefresh = (): void => {
    if (!this.host.workspace()) return;
    if (this.refreshTimer !== null) this.clock.clearTimeout(this.refreshTimer);
    this.refreshTimer = this.clock.setTimeout(() => {
      this.refreshTimer = null;
      void this.refreshGitStatus();
    }, STATUS_REFRESH_DELAY_MS);
  };

  startGitForFolder = async (): Promise<void> => {
    // What the layer knew of another folder (its countdown, a remote's refusal, its status)
    // is not this one's; the same folder shown again keeps it.
    const root = this.host.workspace()?.root ?? null;
    if (root !== this.folderRoot) {
      this.forgetStatus();
      this.recentCommits = [];
    }
    this.folderRoot = root;
    this.excludedPaths = new Set();
    this.commitMessage = '';
    this.setGitNotice('', '');
    await this.refreshGitStatus();
    if (this.gitEnabled && this.hasRemote && this.prefs.pullOnOpen && !this.merging) {
      void this.syncWithRemote(true);
    }
  };

  clearGitForFolder = (): void => {
    this.folderRoot = null;
    this.forgetStatus();
    this.recentCommits = [];
    this.excludedPaths = new Set();
    this.host.dropGutterBase();
  };

  private forgetStatus(): void {
    this.gitStatus = null;
    this.statusError = '';
    this.remoteHasNewCommits = false;
    this.pathGitStatus = new Map();
    this.firstChangeAt = null;
    this.host.showTreeStatuses(null);
  }

  /**
   * Runs one changing operation on the folder at `root` (the open one unless given); a second
   * request while one runs is dropped, and so is one for a folder no longer open. `work` asks
   * `stillOpen` before each further command; its answer, or its failure, reaches the page only
   * while that folder stays open.
   */
  async runGitOperation<T>(
    name: Exclude<GitOperation, ''>,
    work: (stillOpen: () => boolean) => Promise<T>,
    root: string | null = this.openFolderRoot(),
  ): Promise<T | undefined> {
    if (this.gitBusy !== '' || !this.stillOpen(root)) return undefined;
    const stillOpen = () => this.stillOpen(root);
    this.gitBusy = name;
    let answer: T | undefined;
    try {
      answer = await work(stillOpen);
    } catch (error) {
      if (stillOpen()) this.showFailure(error);
    } finally {
      this.gitBusy = '';
      await this.refreshGitStatus();
    }
    return stillOpen() ? answer : undefined;
  }

  private showFailure(error: unknown): void {
    const text = errorText(error);
    if (text.includes(GIT_TEXTS.pullFirst)) this.remoteHasNewCommits = true;
    this.setGitNotice('err', text);
  }

  /**
   * Pushes to "origin"; answers whether it worked (a failure becomes the notice). Within an
   * operation, `stillOpen` tells whether its folder is still the open one.
   */
  async pushToRemote(quiet: boolean, stillOpen: () => boolean = () => true): Promise<boolean> {
    if (!stillOpen()) return false;
    try {
      await this.commands.push();
    } catch (error) {
      if (stillOpen()) this.showFailure(error);
      return false;
    }
    if (!quiet && stillOpen()) this.setGitNotice('ok', GIT_TEXTS.pushed(this.remoteHost));
    return true;
  }

  /**
   * Commits the paths (and pushes when asked and a remote exists); answers whether it committed.
   * The paths are of the folder at `root`, the open one when the commit was asked for.
   */
  commitChanges = async (
    message: string,
    paths: string[],
    push: boolean,
    root: string | null = this.openFolderRoot(),
  ): Promise<boolean> => {
    await this.host.flushAutosave();
    const done = await this.runGitOperation(
      'commit',
      async (stillOpen) => {
        const id = await this.commands.commit(message, paths, commitAuthor(this.prefs));
        if (!stillOpen()) return true;
        this.firstChangeAt = null;
        let pushed = false;
        if (push && this.hasRemote) {
          pushed = await this.pushToRemote(true, stillOpen);
          if (!pushed) return true;
        }
        if (stillOpen()) this.setGitNotice('ok', pushed ? GIT_TEXTS.committedAndPushed(id) : GIT_TEXTS.committed(id));
        return true;
      },
      root,
    );
    return done === true;
  };

  /** Commits every changed file that is not in conflict, with the date and time as the message. */
  autoCommitNow = async (root: string | null = this.openFolderRoot()): Promise<void> => {
    await this.host.flushAutosave();
    await this.refreshGitStatus();
    // The status read is another folder's once that folder opened.
    if (!this.stillOpen(root)) return;
    const paths = (this.gitStatus?.files ?? []).filter((file) => file.status !== 'conflict').map((file) => file.path);
    if (paths.length === 0) return;
    await this.commitChanges(autoCommitMessage(new Date(this.clock.now())), paths, this.prefs.pushAfterCommit, root);
  };

  /**
   * The commit before publishing: when the preferences ask for it and the open folder is a
   * repository without a merge in progress, commits every changed file that is not in conflict.
   * Its outcome is the git notice; publishing goes on whatever it was.
   */
  commitBeforePublishing = async (title: string, platformName: string): Promise<void> => {
    if (!this.prefs.commitBeforePublish || !this.gitEnabled || this.merging) return;
    const root = this.openFolderRoot();
    await this.host.flushAutosave();
    await this.refreshGitStatus();
    if (!this.stillOpen(root)) return;
    const paths = (this.gitStatus?.files ?? []).filter((file) => file.status !== 'conflict').map((file) => file.path);
    if (paths.length === 0) return;
    await this.commitChanges(GIT_TEXTS.beforePublishing(title, platformName), paths, this.prefs.pushAfterCommit, root);
  };

  autoCommitTick = async (): Promise<void> => {
    this.now = this.clock.now();
    if (this.minutesLeft === 0 && this.gitBusy === '') await this.autoCommitNow();
  };

  /** Commits (when automatic commits are on), pulls and pushes; answers the pull's outcome. */
  syncWithRemote = async (quiet = false): Promise<PullOutcome | undefined> => {
    if (!this.gitEnabled || !this.hasRemote || this.gitBusy !== '') return undefined;
    const root = this.openFolderRoot();
    await this.host.flushAutosave();
    await this.refreshGitStatus();
    if (!this.stillOpen(root)) return undefined;
    if ((this.gitStatus?.files ?? []).some((file) => file.status !== 'untracked')) {
      if (!this.prefs.autoCommit) {
        if (!quiet) this.setGitNotice('err', GIT_TEXTS.commitFirst);
        return undefined;
      }
      await this.autoCommitNow(root);
    }
    // Whether this sync has commits to send: the branch is ahead, or not on the remote yet.
    const before = this.gitStatus;
    const sends = before !== null && (before.ahead > 0 || (before.hasUpstream === false && before.unborn !== true));
    const result = await this.runGitOperation(
      'sync',
      async (stillOpen) => {
        const pulled = (await this.commands.pull(commitAuthor(this.prefs))) as PullOutcome;
        if (pulled.outcome !== 'conflicts' && stillOpen()) {
          try {
            await this.commands.push();
          } catch (error) {
            if (!errorText(error).includes(GIT_TEXTS.nothingToPush)) throw error;
          }
        }
        return pulled;
      },
      root,
    );
    if (!result) return undefined;
    this.remoteHasNewCommits = false;
    if (result.outcome !== 'up-to-date') await this.reloadChangedDocuments();
    if (!this.stillOpen(root)) return undefined;
    if (result.outcome === 'conflicts') {
      this.host.showSourceControl();
      this.setGitNotice('err', GIT_TEXTS.conflicts(result.conflicts.length));
      if (result.conflicts.length > 0) await this.host.openConflict(result.conflicts[0]);
    } else if (result.outcome !== 'up-to-date' || sends) {
      this.setGitNotice('ok', GIT_TEXTS.synced(this.remoteHost));
    } else if (!quiet) {
      this.setGitNotice('ok', GIT_TEXTS.upToDate(this.remoteHost));
    }
    await this.host.refreshTree();
    return result;
  };

  /**
   * Reads again the open documents of the folder that git may have changed: with a path, that
   * document even with unsaved changes (which its tab keeps when they are on no disk); without
   * one, every clean document whose file changed.
   */
  reloadChangedDocuments = async (path?: string): Promise<void> => {
    const workspace = this.host.workspace();
    if (!workspace) return;
    for (const doc of this.host.documents()) {
      if (doc.root !== workspace.root || !doc.rel) continue;
      if (path !== undefined ? doc.rel !== path : doc.dirty) continue;
      let file: FolderFile;
      try {
        file = await this.commands.read(doc.rel);
      } catch {
        continue;
      }
      if (path === undefined && file.content === doc.saved) continue;
      this.host.reloadDocument(doc.id, file.content);
    }
  };

  setAutoCommitMode = (on: boolean): void => {
    this.preferences.saveGitPreferences({ autoCommit: on });
    if (on) {
      this.now = this.clock.now();
      this.firstChangeAt = this.changedFiles > 0 ? this.now : null;
    }
  };

  /** Makes the open folder a repository ("Turn on version history" of the panel). */
  turnOnVersionHistory = async (): Promise<void> => {
    await this.runGitOperation('init', async (stillOpen) => {
      const info = await this.commands.init();
      if (!stillOpen()) return;
      this.host.replaceWorkspace(info);
      this.setGitNotice('ok', GIT_TEXTS.versionHistoryOn);
    });
  };

  /** The library's "Turn on version history": the library as the open folder, with git. */
  turnOnLibraryHistory = async (): Promise<void> => {
    let info: WorkspaceInfo;
    try {
      info = await this.commands.openLibrary();
      await this.host.showFolder(info);
    } catch (error) {
      this.host.showStatus('err', GIT_TEXTS.couldNotTurnOn(errorText(error)));
      return;
    }
    this.host.showSourceControl();
    if (!info.isRepo) await this.turnOnVersionHistory();
  };

  /** Adds "origin"; answers null, or the error text for the form. */
  addRemote = async (url: string): Promise<string | null> => {
    const root = this.openFolderRoot();
    try {
      await this.commands.setRemote(url.trim());
    } catch (error) {
      return errorText(error);
    }
    await this.refreshGitStatus();
    if (!this.stillOpen(root)) return null;
    const host = this.gitStatus?.remoteHost;
    this.setGitNotice('ok', GIT_TEXTS.remoteAdded(typeof host === 'string' && host ? host : 'it'));
    return null;
  };

  /** Commits the finished merge, pushing it when the preference asks and a remote exists; answers whether it committed. */
  finishMerge = async (): Promise<boolean> => {
    const done = await this.runGitOperation('merge', async (stillOpen) => {
      const id = await this.commands.finishMerge(commitAuthor(this.prefs));
      if (!stillOpen()) return true;
      this.firstChangeAt = null;
      if (this.prefs.pushAfterCommit && this.hasRemote) {
        if ((await this.pushToRemote(true, stillOpen)) && stillOpen()) {
          this.setGitNotice('ok', GIT_TEXTS.mergeFinishedAndPushed(id));
        }
      } else {
        this.setGitNotice('ok', GIT_TEXTS.mergeFinished(id));
      }
      return true;
    });
    return done === true;
  };

  /** Cancels the merge and brings the clean open documents back to what the disk holds again; answers whether it did. */
  abortMerge = async (): Promise<boolean> => {
    const root = this.openFolderRoot();
    const done = await this.runGitOperation('merge', async () => {
      await this.commands.abortMerge();
      return true;
    });
    if (!done) return false;
    await this.reloadChangedDocuments();
    if (!this.stillOpen(root)) return false;
    await this.host.refreshTree();
    if (!this.stillOpen(root)) return false;
    this.setGitNotice('ok', GIT_TEXTS.mergeCancelled);
    return true;
  };

  /** The written commit of the source-control panel. */
  commitFromPanel = async (push: boolean): Promise<void> => {
    const paths = (this.gitStatus?.files ?? []).map((file) => file.path).filter((path) => !this.excludedPaths.has(path));
    if (await this.commitChanges(this.commitMessage.trim(), paths, push)) this.commitMessage = '';
  };

  toggleExcluded = (path: string): void => {
    const next = new Set(this.excludedPaths);
    if (!next.delete(path)) next.add(path);
    this.excludedPaths = next;
  };
}
