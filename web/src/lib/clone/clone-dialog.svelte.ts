// The clone dialog's state and flows: the link checked as it is typed, the parent folder and
// the folder name, the login line for the link's host, and the clone with its progress and
// cancel. Owned by the clone area; the dialog component only shows it.

import type { GitAccountsView } from '../shell/ports';
import type { CloneProgress, RepoLink, WorkspaceInfo } from '../shell/records';

/** What the dialog needs of the core. */
export interface CloneCore {
  checkUrl(url: string): Promise<RepoLink>;
  defaultParent(): Promise<string>;
  pickParent(): Promise<string | null>;
  /** Clones; with `keepOpenFolder` the core leaves its open folder as it is and only adds the
   * clone to the recent list. */
  clone(url: string, parent: string | null, name: string, keepOpenFolder: boolean): Promise<WorkspaceInfo>;
  cancel(): Promise<null>;
  saveAccount(host: string, token: string): Promise<unknown>;
  sshStatus(): Promise<Record<string, unknown>>;
  /** Listens to "git-clone-progress"; resolves to the function that stops listening. */
  listenCloneProgress(handler: (progress: CloneProgress) => void): Promise<() => void>;
}

/** What the dialog needs of the rest of the page. */
export interface CloneHost {
  closeFoldersMenu(): void;
  /** Shows a folder the core opened as the page's open folder (and starts its git flows). */
  showFolder(info: WorkspaceInfo): Promise<void>;
  refreshRecentFolders(): Promise<void>;
  flushAutosave(): Promise<unknown>;
  openGitSettings(): void;
  showStatus(kind: 'ok' | 'err', text: string): void;
  /** The stored hosts, shared with the Git settings. */
  accounts(): GitAccountsView;
}

export const CLONE_LINK_CHECK_MS = 250;
export const DEFAULT_PARENT_SHOWN = '~/Sorvane';

export const cloneTexts = {
  title: 'Clone a repository',
  linkNote: 'An HTTPS link, or an SSH link (git@…) to log in with your SSH key.',
  linkPlaceholder: 'https://github.com/you/notes.git  or  git@github.com:you/notes.git',
  folderNote: 'A new folder named after the repository. It must not exist yet, or be empty.',
  sshLogin: 'Logs in to {host} with your SSH key',
  noSshKey: 'No ssh-agent and no key in ~/.ssh',
  tokenFound: 'Access token for {host} found in the keyring',
  tokenFoundNote: 'Used for private repositories and for pushing.',
  noToken: 'No access token for {host}',
  noTokenNote: 'Public repositories clone without one. Add one for private repositories and for pushing.',
  receiving: 'Receiving files…',
  openWhenDone: 'Open the folder when the clone finishes',
  cloned: (name: string) => `Cloned ${name}.`,
  cancelled: 'Clone cancelled',
  clonedInto: (root: string) => `Cloned into ${root}. It's in the Recent list.`,
} as const;

/** A path under a home folder ("/home/ada/..." or "/Users/ada/...") shown from "~". */
export function shortenHomePath(path: string): string {
  return path.replace(/^\/(?:Users|home)\/[^/]+/, '~');
}

/** The share of objects received, in whole percent with halves upward; 0 before it is known. */
export function clonePercent(progress: CloneProgress | null): number {
  if (!progress || progress.totalObjects === 0) return 0;
  return Math.floor((progress.receivedObjects / progress.totalObjects) * 100 + 0.5);
}

/** The received bytes in megabytes (1,000,000 bytes) with one decimal: "12.3 MB". */
export function cloneMegabytes(bytes: number): string {
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export class CloneDialogState {
  open = $state(false);
  link = $state('');
  repoLink = $state<RepoLink | null>(null);
  linkError = $state('');
  chosenParent = $state<string | null>(null);
  parentShown = $state(DEFAULT_PARENT_SHOWN);
  name = $state('');
  nameTyped = $state(false);
  cloning = $state(false);
  progress = $state<CloneProgress | null>(null);
  error = $state('');
  openWhenFinished = $state(true);
  token = $state('');
  savingToken = $state(false);
  ssh = $state<{ agent: boolean; keyFiles: readonly string[] } | null>(null);
  private linkTimer: ReturnType<typeof setTimeout> | null = null;
  /** Whether the running clone's request has gone to the core, and whether Cancel was pressed
   * since the clone started: a cancel before the request is sent stops it here. */
  private cloneSent = false;
  private cancelPressed = false;
  /** Counts link checks, so that an answer to an older text never replaces a newer one. */
  private linkCheck = 0;

  constructor(
    private readonly core: CloneCore,
    private readonly host: CloneHost,
  ) {}

  /** Opens the dialog with its fields reset; the open-when-finished choice stays as it was. */
  openCloneDialog = async (): Promise<void> => {
    this.host.closeFoldersMenu();
    this.clearLinkTimer();
    this.link = '';
    this.repoLink = null;
    this.linkError = '';
    this.chosenParent = null;
    this.name = '';
    this.nameTyped = false;
    this.error = '';
    this.progress = null;
    this.token = '';
    try {
      this.parentShown = shortenHomePath(await this.core.defaultParent());
    } catch {
      this.parentShown = DEFAULT_PARENT_SHOWN;
    }
    await Promise.all([this.refreshAccounts(), this.loadSshStatus()]);
    this.open = true;
  };

  closeCloneDialog = (): void => {
    if (this.cloning) return;
    this.clearLinkTimer();
    this.open = false;
  };

  /** The login line's state: which kind, and whether it is marked good. */
  get login(): { kind: 'ssh' | 'token' | 'none'; good: boolean; keys: string } {
    const link = this.repoLink;
    if (!link) return { kind: 'none', good: false, keys: '' };
    if (link.ssh) {
      const ssh = this.ssh;
      const parts = [...(ssh?.agent ? ['ssh-agent'] : []), ...(ssh?.keyFiles ?? []).map(shortenHomePath)];
      const keys = ssh ? (parts.length ? parts.join(', then ') : cloneTexts.noSshKey) : '';
      return { kind: 'ssh', good: !!ssh && (ssh.agent || ssh.keyFiles.length > 0), keys };
    }
    if (!link.host) return { kind: 'none', good: false, keys: '' };
    const host = link.host;
    return { kind: 'token', good: this.host.accounts().gitAccountList.some((account) => account.host === host), keys: '' };
  }

  /** Why the stored tokens could not be read, shown in the dialog; empty when they were. */
  get accountsError(): string {
    return this.host.accounts().gitAccountReadError;
  }

  get percent(): number {
    return clonePercent(this.progress);
  }

  get canClone(): boolean {
    return !this.cloning && this.repoLink !== null && this.name.trim() !== '';
  }

  /** On every input in the link field: checks the link 250 ms after the last one. */
  checkCloneLink = (text: string): void => {
    this.link = text;
    this.linkError = '';
    this.clearLinkTimer();
    this.linkTimer = setTimeout(() => void this.runLinkCheck(), CLONE_LINK_CHECK_MS);
  };

  typeName = (text: string): void => {
    this.name = text;
    this.nameTyped = true;
  };

  chooseCloneParent = async (): Promise<void> => {
    try {
      const picked = await this.core.pickParent();
      if (picked === null) return;
      this.chosenParent = picked;
      this.parentShown = shortenHomePath(picked);
    } catch (error) {
      this.error = errorText(error);
    }
  };

  saveCloneToken = async (): Promise<void> => {
    const host = this.repoLink?.host;
    if (!host || this.token.trim() === '' || this.savingToken) return;
    this.savingToken = true;
    this.error = '';
    try {
      await this.core.saveAccount(host, this.token);
      this.token = '';
      await this.refreshAccounts();
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.savingToken = false;
    }
  };

  /** "Change" on the login line: the Git group of Settings, unless a clone runs. */
  changeLogin = (): void => {
    if (this.cloning) return;
    this.closeCloneDialog();
    this.host.openGitSettings();
  };

  /** "Cancel": asks a running clone to stop without waiting, else closes the dialog. */
  cancel = (): void => {
    if (!this.cloning) {
      this.closeCloneDialog();
      return;
    }
    this.cancelPressed = true;
    if (this.cloneSent) void this.core.cancel().catch(() => {});
  };

  startClone = async (): Promise<void> => {
    const link = this.repoLink;
    const name = this.name.trim();
    if (this.cloning || !link || name === '') return;
    this.cloning = true;
    this.cloneSent = false;
    this.cancelPressed = false;
    this.error = '';
    this.progress = null;
    const openWhenFinished = this.openWhenFinished;
    let stopListening: (() => void) | null = null;
    try {
      stopListening = await this.core.listenCloneProgress((progress) => {
        this.progress = progress;
      });
      await this.host.flushAutosave();
      if (this.cancelPressed) throw cloneTexts.cancelled;
      this.cloneSent = true;
      // A clone that is not to be opened never becomes the core's open folder either, so the
      // page and the core always name the same open folder.
      const info = await this.core.clone(link.url, this.chosenParent, name, !openWhenFinished);
      this.cloning = false;
      this.open = false;
      await this.afterClone(info, openWhenFinished);
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.cloning = false;
      this.cloneSent = false;
      stopListening?.();
    }
  };

  private async afterClone(info: WorkspaceInfo, opened: boolean): Promise<void> {
    if (opened) {
      await this.host.showFolder(info);
      this.host.showStatus('ok', cloneTexts.cloned(info.name));
      return;
    }
    await this.host.refreshRecentFolders();
    this.host.showStatus('ok', cloneTexts.clonedInto(shortenHomePath(info.root)));
  }

  private async runLinkCheck(): Promise<void> {
    this.linkTimer = null;
    const text = this.link.trim();
    const check = ++this.linkCheck;
    if (text === '') {
      this.repoLink = null;
      return;
    }
    try {
      const link = await this.core.checkUrl(text);
      if (check !== this.linkCheck) return;
      this.repoLink = link;
      if (!this.nameTyped && link.name) this.name = link.name;
    } catch (error) {
      if (check !== this.linkCheck) return;
      this.repoLink = null;
      this.linkError = errorText(error);
    }
  }

  private refreshAccounts(): Promise<void> {
    return this.host.accounts().refreshGitAccounts();
  }

  private async loadSshStatus(): Promise<void> {
    try {
      const status = await this.core.sshStatus();
      const keyFiles = Array.isArray(status.keyFiles) ? status.keyFiles.map(String) : [];
      this.ssh = { agent: status.agent === true, keyFiles };
    } catch {
      this.ssh = null;
    }
  }

  private clearLinkTimer(): void {
    if (this.linkTimer !== null) clearTimeout(this.linkTimer);
    this.linkTimer = null;
  }
}
