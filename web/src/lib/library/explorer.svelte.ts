// The explorer: the side panel's library list and open workspace tree, the recent folders and
// the folders menu. It composes the library (library.svelte.ts) and the workspace tree
// (workspace-tree.svelte.ts) and owns what moves between them: which one shows, opening and
// closing a workspace, and the recent folders.

import { workspaceClose, workspaceForget, workspaceOpen, workspacePick, workspaceRecent } from '../shell/commands';
import type { Documents } from '../shell/documents.svelte';
import type { AreaView, ExplorerMode, ExplorerPort, PagePortSet } from '../shell/ports';
import type { RecentFolder, WorkspaceInfo } from '../shell/records';
import { readSetting, storageKeys, storeChoice, type SideView } from '../shell/settings';
import type { StatusLine } from '../shell/status.svelte';
import { EXPLORER_MESSAGES, errorText } from './explorer-texts';
import { Library } from './library.svelte';
import { WorkspaceTree } from './workspace-tree.svelte';

export { EXPLORER_MESSAGES, errorText } from './explorer-texts';
export type { LibraryRename } from './library.svelte';
export { readExpanded, type Creating } from './workspace-tree.svelte';

/** The mode the explorer keeps when no workspace is open. */
export type LibraryMode = Exclude<ExplorerMode, 'workspace'>;

/** The ports of other areas that the explorer calls. */
export type ExplorerPorts = Pick<PagePortSet, 'git' | 'clone' | 'exports'>;

/** What the explorer needs of the frame: the side panel and its view. */
export interface ExplorerFrame {
  readonly sidePanelOpen: boolean;
  toggleSidePanel(): void;
  selectSideView(view: SideView, toggle?: boolean): void;
}

const FOLDER_PREFIX = 'folder:';

/**
 * The mode at start: "none" when stored so, or on a first start, when neither a mode nor a tab
 * list was ever stored; else "library" (a stored tab list counts even when no tab was left open).
 */
export function readStartMode(): LibraryMode {
  const stored = readSetting(storageKeys.explorer);
  if (stored === 'none') return 'none';
  if (!stored && readSetting(storageKeys.tabs) === null) return 'none';
  return 'library';
}

/**
 * A library document's date: its time (hh:mm) when it was written today, else the short month
 * and the day, with the year when it is not this year's.
 */
export function formatLibraryDate(modifiedSeconds: number, now: Date = new Date()): string {
  const date = new Date(modifiedSeconds * 1000);
  const sameYear = date.getFullYear() === now.getFullYear();
  if (sameYear && date.getMonth() === now.getMonth() && date.getDate() === now.getDate()) {
    return date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  }
  return date.toLocaleDateString(undefined, {
    month: 'short',
    day: 'numeric',
    ...(sameYear ? {} : { year: 'numeric' }),
  });
}

export class Explorer {
  mode = $state<LibraryMode>(readStartMode());
  recent = $state.raw<RecentFolder[]>([]);
  menuOpen = $state(false);
  readonly library: Library;
  readonly tree: WorkspaceTree;

  constructor(
    private readonly docs: Documents,
    private readonly frame: ExplorerFrame,
    private readonly ports: ExplorerPorts,
    private readonly status: StatusLine = docs.status,
  ) {
    this.library = new Library(docs, ports, status);
    this.tree = new WorkspaceTree(docs, ports, status, this.library.libraryNameOfPath);
  }

  /** The open workspace, if any. */
  get workspace(): WorkspaceInfo | null {
    return this.tree.workspace;
  }

  /** What the side panel shows. */
  get shownMode(): ExplorerMode {
    return this.workspace ? 'workspace' : this.mode;
  }

  private setMode(mode: LibraryMode): void {
    this.mode = mode;
    storeChoice(storageKeys.explorer, mode);
  }

  refreshRecent = async (): Promise<void> => {
    try {
      this.recent = await workspaceRecent();
    } catch {
      this.recent = [];
    }
  };

  /** Makes a folder the open one and shows it in the side panel. */
  showFolder = async (info: WorkspaceInfo): Promise<void> => {
    this.tree.open(info);
    storeChoice(storageKeys.explorer, FOLDER_PREFIX + info.root);
    this.menuOpen = false;
    if (!this.frame.sidePanelOpen) this.frame.toggleSidePanel();
    this.frame.selectSideView('explorer', false);
    await this.tree.refreshTree();
    await this.refreshRecent();
    // Its files open in tabs, however they were opened, before its git flows reload them.
    await this.docs.followOpenFolder();
    await this.ports.git.startGitForFolder();
  };

  pickFolder = async (): Promise<void> => {
    this.menuOpen = false;
    let info: WorkspaceInfo | null;
    try {
      info = await workspacePick();
    } catch (error) {
      this.status.showStatus('err', EXPLORER_MESSAGES.couldNotOpenFolder(errorText(error)));
      return;
    }
    if (info) await this.showFolder(info);
  };

  openRecentFolder = async (path: string): Promise<void> => {
    this.menuOpen = false;
    let info: WorkspaceInfo;
    try {
      info = await workspaceOpen(path);
    } catch (error) {
      this.status.showStatus('err', EXPLORER_MESSAGES.couldNotOpenRecent(path, errorText(error)));
      await workspaceForget(path).catch(() => {});
      await this.refreshRecent();
      return;
    }
    await this.showFolder(info);
  };

  showLibrary = async (): Promise<void> => {
    this.menuOpen = false;
    if (this.workspace) await this.closeFolder();
    this.setMode('library');
    if (!this.frame.sidePanelOpen) this.frame.toggleSidePanel();
    this.frame.selectSideView('explorer', false);
    await this.library.refreshLibrary();
  };

  async closeFolder(): Promise<void> {
    this.menuOpen = false;
    await this.docs.saving.flushAutosave();
    await workspaceClose().catch(() => {});
    this.tree.close();
    await this.docs.followOpenFolder();
    this.ports.git.clearGitForFolder();
    this.setMode('none');
  }

  /** At start-up, before the tabs are restored: reopens the workspace that was open last time. */
  reopenLastFolder = async (): Promise<void> => {
    await this.refreshRecent();
    const stored = readSetting(storageKeys.explorer);
    if (!stored?.startsWith(FOLDER_PREFIX)) return;
    const root = stored.slice(FOLDER_PREFIX.length);
    try {
      this.tree.open(await workspaceOpen(root));
    } catch (error) {
      console.error('could not reopen the folder', root, error);
      this.setMode('none');
      return;
    }
    await this.tree.refreshTree();
    await this.docs.followOpenFolder();
    await this.ports.git.startGitForFolder();
  };

  toggleMenu(): void {
    this.menuOpen = !this.menuOpen;
    if (this.menuOpen) void this.refreshRecent();
  }

  /** "Clone repository…": the clone area's dialog. */
  openCloneDialog(): Promise<void> {
    return this.ports.clone.openCloneDialog();
  }
}

/** The explorer's port: its panel, the facts the frame shows, and the verbs other areas call. */
export function explorerPort(explorer: Explorer, panel: AreaView | null): ExplorerPort {
  return {
    panel,
    get mode() {
      return explorer.shownMode;
    },
    get workspace() {
      return explorer.workspace;
    },
    get recentFolders() {
      return explorer.recent;
    },
    get libraryNames() {
      return explorer.library.libraryDocs.map((doc) => doc.name);
    },
    refreshLibrary: explorer.library.refreshLibrary,
    libraryNameOfPath: explorer.library.libraryNameOfPath,
    nameAfterTitle: explorer.library.nameAfterTitle,
    newLibraryDocument: explorer.library.newLibraryDocument,
    showLibrary: explorer.showLibrary,
    refreshTree: explorer.tree.refreshTree,
    reopenLastFolder: explorer.reopenLastFolder,
    pickFolder: explorer.pickFolder,
    openRecentFolder: explorer.openRecentFolder,
    showFolder: explorer.showFolder,
    refreshRecent: explorer.refreshRecent,
    closeMenu: () => {
      explorer.menuOpen = false;
    },
    replaceWorkspace: (info) => explorer.tree.replaceWorkspace(info),
    showGitStatus: (status) => explorer.tree.applyGitStatus(status),
    openFolderFile: (rel) => explorer.tree.openFolderFile(rel),
  };
}
