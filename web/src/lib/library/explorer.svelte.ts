// The explorer's state and flows: the library list, the open folder with its tree, the recent
// folders, and the edits that carry over to the open tabs. Its components only draw this state
// and call these verbs; every command goes through the typed wrappers.

import {
  deleteDoc,
  duplicateDoc,
  listDocs,
  newDoc,
  openDoc,
  renameDoc,
  workspaceClose,
  workspaceCreate,
  workspaceDelete,
  workspaceForget,
  workspaceOpen,
  workspacePick,
  workspaceRead,
  workspaceRecent,
  workspaceRename,
  workspaceTree,
} from '../shell/commands';
import type { Documents } from '../shell/documents.svelte';
import { createTab, parseSavedTabs, tabFromFile } from '../shell/open_document';
import type { AreaView, ExplorerMode, ExplorerPort, PagePortSet } from '../shell/ports';
import type { GitStatus, LibraryDoc, RecentFolder, TreeEntry, WorkspaceInfo } from '../shell/records';
import { expandedKey, readSetting, storageKeys, storeChoice, writeSetting, type SideView } from '../shell/settings';
import { showStatus } from '../shell/status.svelte';
import type { TabView } from '../shell/tab.svelte';
import { checkDocumentRename, fileNameForTitle, isUntitledName, libraryDisplayName, uniqueName } from './docnames';
import { documentNameWithExtension, fullPathOf, isAtOrUnder, remapPath } from './folder_paths';
import { keepUnchangedEntries, type GitStatusWord } from './tree_view';

/** The explorer's own texts. */
export const EXPLORER_MESSAGES = {
  libraryUnavailable: (error: string) => `The library isn't available: ${error}`,
  couldNotCreateInLibrary: (error: string) =>
    `Could not create a document in the library, so this one is unsaved: ${error}`,
  duplicated: (name: string) => `Duplicated as ${name}`,
  movedToLibraryTrash: (name: string, root: string) =>
    root ? `Moved ${name} to ${root}/.trash` : `Moved ${name} to the library's .trash folder`,
  savedToLibrary: (name: string) => `Saved to the library as ${name}`,
  couldNotSaveToLibrary: (error: string) => `Could not save to the library: ${error}`,
  couldNotOpenFolder: (error: string) => `Could not open the folder: ${error}`,
  couldNotOpenRecent: (path: string, error: string) => `Could not open ${path}: ${error}`,
  notEditable: (name: string) => `Sorvane edits .md, .tex and .txt files; ${name} isn't one.`,
  typeAName: 'Type a name',
  movedToFolderTrash: (path: string, trash: string) => `Moved ${path} to ${trash}/ in this folder`,
} as const;

/** The mode the explorer keeps when no workspace is open. */
export type LibraryMode = Exclude<ExplorerMode, 'workspace'>;

/** The ports of other areas that the explorer calls. */
export type ExplorerPorts = Pick<PagePortSet, 'git' | 'exports'>;

/** What the explorer needs of the frame: the side panel and its view. */
export interface ExplorerFrame {
  readonly sidePanelOpen: boolean;
  toggleSidePanel(): void;
  selectSideView(view: SideView, toggle?: boolean): void;
}

export interface Creating {
  parent: string;
  folder: boolean;
}

export interface LibraryRename {
  name: string;
  value: string;
  error: string;
}

const FOLDER_PREFIX = 'folder:';

/** The text of a rejected command, as the core sent it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * The mode at start: "none" when stored so, or when neither a mode nor any open tab was ever
 * stored (a stored tab list with no document in it holds nothing); else "library".
 */
export function readStartMode(): LibraryMode {
  const stored = readSetting(storageKeys.explorer);
  if (stored === 'none') return 'none';
  const tabs = parseSavedTabs(readSetting(storageKeys.tabs));
  if (!stored && tabs.open.length === 0 && tabs.files.length === 0) return 'none';
  return 'library';
}

/** Reads a folder's stored expanded set; anything unreadable gives an empty set. */
export function readExpanded(root: string): Set<string> {
  try {
    const value: unknown = JSON.parse(readSetting(expandedKey(root)) ?? '[]');
    return new Set(Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []);
  } catch {
    return new Set();
  }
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
  folder = $state<WorkspaceInfo | null>(null);
  entries = $state.raw<TreeEntry[]>([]);
  truncated = $state(false);
  treeError = $state('');
  /** Replaced, never changed in place, so that the tree recomputes once per change. */
  expanded = $state.raw<ReadonlySet<string>>(new Set());
  selectedFolder = $state('');
  creating = $state<Creating | null>(null);
  recent = $state.raw<RecentFolder[]>([]);
  menuOpen = $state(false);
  statuses = $state.raw<ReadonlyMap<string, GitStatusWord>>(new Map());
  libraryDocs = $state.raw<LibraryDoc[]>([]);
  libraryRoot = $state('');
  libraryError = $state('');
  libraryRename = $state<LibraryRename | null>(null);
  libraryDeleteMark = $state<string | null>(null);

  constructor(
    private readonly docs: Documents,
    private readonly frame: ExplorerFrame,
    private readonly ports: ExplorerPorts,
  ) {}

  /** What the side panel shows. */
  get shownMode(): ExplorerMode {
    return this.folder ? 'workspace' : this.mode;
  }

  /** The active tab's relative path when it belongs to the open folder. */
  get activeRel(): string | null {
    const active = this.docs.active;
    return active && this.folder && active.root === this.folder.root ? active.rel : null;
  }

  /** The relative paths of every tab of the open folder. */
  get openRels(): Set<string> {
    const root = this.folder?.root;
    return new Set(this.docs.tabs.flatMap((tab) => (root && tab.root === root && tab.rel ? [tab.rel] : [])));
  }

  /** The library names of every open tab. */
  get openLibraryNames(): Set<string> {
    return new Set(this.docs.tabs.flatMap((tab) => (tab.libraryName ? [tab.libraryName] : [])));
  }

  /** Whether "Save this document to the library" applies: an unsaved, changed document without a file. */
  get canSaveToLibrary(): boolean {
    return !this.docs.live.path && Boolean(this.docs.active?.dirty);
  }

  // ----- Library -----

  refreshLibrary = async (): Promise<void> => {
    try {
      const listing = await listDocs();
      this.libraryDocs = listing.docs;
      this.libraryRoot = listing.root;
      this.libraryError = '';
    } catch (error) {
      this.libraryError = EXPLORER_MESSAGES.libraryUnavailable(errorText(error));
    }
  };

  /** The library name of a path directly inside the library folder, else null. */
  libraryNameOfPath = (path: string): string | null => {
    const root = this.libraryRoot;
    if (!root || !path.startsWith(root)) return null;
    const match = /^[\\/]([^\\/]+)$/.exec(path.slice(root.length));
    return match ? match[1] : null;
  };

  newLibraryDocument = async (): Promise<void> => {
    try {
      const doc = await newDoc('untitled.md', '');
      await this.docs.openInTab(tabFromFile(doc.path, doc.content, doc.name));
    } catch (error) {
      await this.docs.openInTab(createTab());
      showStatus('err', EXPLORER_MESSAGES.couldNotCreateInLibrary(errorText(error)));
    }
    await this.refreshLibrary();
  };

  async openLibraryDocument(name: string): Promise<void> {
    const open = this.docs.tabs.find((tab) => tab.libraryName === name);
    if (open) {
      await this.docs.switchToTab(open.id);
      return;
    }
    try {
      const doc = await openDoc(name);
      await this.docs.openInTab(tabFromFile(doc.path, doc.content, doc.name));
    } catch (error) {
      showStatus('err', errorText(error));
      await this.refreshLibrary();
    }
  }

  /** Renames a library document and the tab that shows it; answers an error text or null. */
  async renameLibraryDocument(name: string, newName: string): Promise<string | null> {
    if (this.docs.live.libraryName === name) await this.docs.saving.flushAutosave();
    let doc;
    try {
      doc = await renameDoc(name, newName);
    } catch (error) {
      return errorText(error);
    }
    const tab = this.docs.tabs.find((t) => t.libraryName === name);
    if (tab) this.docs.attachFile(tab.id, { path: doc.path, libraryName: doc.name });
    this.docs.saveOpenTabs();
    await this.refreshLibrary();
    return null;
  }

  nameAfterTitle = async (): Promise<void> => {
    const live = this.docs.live;
    const current = live.libraryName;
    if (!current || !isUntitledName(current) || !live.title.trim()) return;
    const wanted = fileNameForTitle(live.title, live.mode);
    if (isUntitledName(wanted)) return;
    const taken = this.libraryDocs.map((doc) => doc.name).filter((name) => name !== current);
    try {
      const failure = await this.renameLibraryDocument(current, uniqueName(wanted, taken));
      if (failure !== null) throw new Error(failure);
    } catch (error) {
      console.error('could not name the document after its title', error);
    }
  };

  startLibraryRename(name: string): void {
    this.libraryDeleteMark = null;
    this.libraryRename = { name, value: libraryDisplayName(name), error: '' };
  }

  async submitLibraryRename(): Promise<void> {
    const form = this.libraryRename;
    if (!form) return;
    const checked = checkDocumentRename(form.value, form.name);
    if ('error' in checked) {
      form.error = checked.error;
      return;
    }
    if (checked.name === form.name) {
      this.libraryRename = null;
      return;
    }
    const failure = await this.renameLibraryDocument(form.name, checked.name);
    if (this.libraryRename !== form) return;
    if (failure === null) this.libraryRename = null;
    else form.error = failure;
  }

  markLibraryDelete(name: string | null): void {
    this.libraryRename = null;
    this.libraryDeleteMark = name;
  }

  async duplicateLibraryDocument(name: string): Promise<void> {
    if (this.docs.live.libraryName === name) await this.docs.saving.flushAutosave();
    let copy: string | null = null;
    try {
      copy = await duplicateDoc(name);
    } catch (error) {
      showStatus('err', errorText(error));
    }
    await this.refreshLibrary();
    if (copy !== null) showStatus('ok', EXPLORER_MESSAGES.duplicated(copy));
  }

  async deleteLibraryDocument(name: string): Promise<void> {
    this.libraryDeleteMark = null;
    if (this.docs.live.libraryName === name) await this.docs.saving.flushAutosave();
    try {
      await deleteDoc(name);
      const tab = this.docs.tabs.find((t) => t.libraryName === name);
      if (tab) await this.docs.closeTab(tab.id, true);
      showStatus('ok', EXPLORER_MESSAGES.movedToLibraryTrash(name, this.libraryRoot));
    } catch (error) {
      showStatus('err', errorText(error));
    }
    await this.refreshLibrary();
  }

  /** Gives the active untitled document a file in the library, named after its title. */
  async saveToLibrary(): Promise<void> {
    const tab = this.docs.active;
    if (!tab) return;
    const content = tab.text;
    try {
      const doc = await newDoc(fileNameForTitle(tab.title, tab.mode), content);
      if (this.docs.activeId !== tab.id) return;
      await this.docs.saving.adoptFile(tab, { path: doc.path, libraryName: doc.name }, content);
      showStatus('ok', EXPLORER_MESSAGES.savedToLibrary(doc.name));
    } catch (error) {
      showStatus('err', EXPLORER_MESSAGES.couldNotSaveToLibrary(errorText(error)));
    }
    await this.refreshLibrary();
  }

  // ----- The open folder -----

  private setMode(mode: LibraryMode): void {
    this.mode = mode;
    storeChoice(storageKeys.explorer, mode);
  }

  private setFolder(info: WorkspaceInfo | null): void {
    this.folder = info;
  }

  private setExpanded(expanded: ReadonlySet<string>): void {
    this.expanded = expanded;
    const root = this.folder?.root;
    if (!root) return;
    try {
      writeSetting(expandedKey(root), JSON.stringify([...expanded]));
    } catch {
      // The expanded folders are a convenience; losing them costs nothing else.
    }
  }

  toggleFolder = async (path: string): Promise<void> => {
    const next = new Set(this.expanded);
    if (next.delete(path)) {
      this.setExpanded(next);
      return;
    }
    next.add(path);
    this.setExpanded(next);
    await this.refreshTree();
  };

  collapseAll(): void {
    this.setExpanded(new Set());
  }

  refreshTree = async (): Promise<void> => {
    const root = this.folder?.root;
    if (!root) return;
    try {
      const tree = await workspaceTree([...this.expanded]);
      // A listing that comes back after another folder was opened is not this folder's.
      if (this.folder?.root !== root) return;
      this.entries = keepUnchangedEntries(this.entries, tree.entries);
      this.truncated = tree.truncated;
      this.treeError = '';
    } catch (error) {
      if (this.folder?.root === root) this.treeError = errorText(error);
    }
  };

  refreshRecent = async (): Promise<void> => {
    try {
      this.recent = await workspaceRecent();
    } catch {
      this.recent = [];
    }
  };

  /** Makes a folder the open one and shows it in the side panel. */
  showFolder = async (info: WorkspaceInfo): Promise<void> => {
    this.entries = [];
    this.truncated = false;
    this.treeError = '';
    this.setFolder(info);
    storeChoice(storageKeys.explorer, FOLDER_PREFIX + info.root);
    this.expanded = readExpanded(info.root);
    this.selectedFolder = '';
    this.creating = null;
    this.menuOpen = false;
    if (!this.frame.sidePanelOpen) this.frame.toggleSidePanel();
    this.frame.selectSideView('explorer', false);
    await this.refreshTree();
    await this.refreshRecent();
    await this.ports.git.startGitForFolder();
  };

  pickFolder = async (): Promise<void> => {
    this.menuOpen = false;
    let info: WorkspaceInfo | null;
    try {
      info = await workspacePick();
    } catch (error) {
      showStatus('err', EXPLORER_MESSAGES.couldNotOpenFolder(errorText(error)));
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
      showStatus('err', EXPLORER_MESSAGES.couldNotOpenRecent(path, errorText(error)));
      await workspaceForget(path).catch(() => {});
      await this.refreshRecent();
      return;
    }
    await this.showFolder(info);
  };

  showLibrary = async (): Promise<void> => {
    this.menuOpen = false;
    if (this.folder) await this.closeFolder();
    this.setMode('library');
    if (!this.frame.sidePanelOpen) this.frame.toggleSidePanel();
    this.frame.selectSideView('explorer', false);
    await this.refreshLibrary();
  };

  async closeFolder(): Promise<void> {
    this.menuOpen = false;
    await this.docs.saving.flushAutosave();
    await workspaceClose().catch(() => {});
    this.setFolder(null);
    this.entries = [];
    this.truncated = false;
    this.treeError = '';
    this.creating = null;
    this.statuses = new Map();
    this.ports.git.clearGitForFolder();
    this.setMode('none');
  }

  /** At start-up, before the tabs are restored: reopens the folder that was open last time. */
  reopenLastFolder = async (): Promise<void> => {
    await this.refreshRecent();
    const stored = readSetting(storageKeys.explorer);
    if (!stored?.startsWith(FOLDER_PREFIX)) return;
    const root = stored.slice(FOLDER_PREFIX.length);
    try {
      const info = await workspaceOpen(root);
      this.setFolder(info);
      this.expanded = readExpanded(info.root);
    } catch (error) {
      console.error('could not reopen the folder', root, error);
      this.setMode('none');
      return;
    }
    await this.refreshTree();
    await this.ports.git.startGitForFolder();
  };

  /** Takes the git status into the statuses map the tree shows. */
  applyGitStatus(status: GitStatus | null): void {
    this.statuses = new Map(status?.isRepo ? status.files.map((file) => [file.path, file.status] as const) : []);
  }

  /** The tree's `onOpen`: editable files open in a tab, others are explained. */
  openTreeFile = async (entry: TreeEntry): Promise<void> => {
    if (entry.editable) await this.openFolderFile(entry.path);
    else showStatus('err', EXPLORER_MESSAGES.notEditable(entry.name));
  };

  /** Opens a file of the open folder in a tab, or switches to the tab that has it. */
  openFolderFile = async (rel: string): Promise<void> => {
    const root = this.folder?.root;
    if (!root) return;
    const open = this.docs.tabs.find((tab) => tab.root === root && tab.rel === rel);
    if (open) {
      await this.docs.switchToTab(open.id);
      return;
    }
    let read;
    try {
      read = await workspaceRead(rel);
    } catch (error) {
      showStatus('err', errorText(error));
      await this.refreshTree();
      return;
    }
    const samePath = this.docs.tabs.find((tab) => tab.path === read.path);
    if (samePath) {
      await this.docs.switchToTab(samePath.id);
      return;
    }
    this.ports.exports.clearBlockImageCache();
    await this.docs.openInTab(tabFromFile(read.path, read.content, null, { root, rel: read.relPath }));
  };

  /** "New document" and "New folder": a creation row in the selected folder (or the root). */
  async startCreating(folder: boolean): Promise<void> {
    const selected = this.selectedFolder;
    const parent = selected && this.entries.some((entry) => entry.dir && entry.path === selected) ? selected : '';
    const expanding = parent && !this.expanded.has(parent) ? this.toggleFolder(parent) : null;
    this.creating = { parent, folder };
    await expanding;
  }

  createItem = async (parent: string, name: string, folder: boolean): Promise<string | null> => {
    if (!name) return EXPLORER_MESSAGES.typeAName;
    let rel: string;
    try {
      rel = await workspaceCreate(parent, folder ? name : documentNameWithExtension(name), folder);
    } catch (error) {
      return errorText(error);
    }
    await this.refreshTree();
    if (folder) {
      this.setExpanded(new Set(this.expanded).add(rel));
      this.selectedFolder = rel;
    } else {
      await this.openFolderFile(rel);
    }
    await this.ports.git.refreshGitStatus();
    return null;
  };

  private folderTabs(path: string): TabView[] {
    const root = this.folder?.root;
    return this.docs.tabs.filter((tab) => root && tab.root === root && tab.rel && isAtOrUnder(tab.rel, path));
  }

  renameItem = async (path: string, newName: string): Promise<string | null> => {
    const root = this.folder?.root;
    if (!root || !newName) return EXPLORER_MESSAGES.typeAName;
    const affected = this.folderTabs(path);
    if (affected.some((tab) => tab.id === this.docs.activeId)) await this.docs.saving.flushAutosave();
    let renamed: string;
    try {
      renamed = await workspaceRename(path, newName);
    } catch (error) {
      return errorText(error);
    }
    // The tabs are looked up again: closing or opening a tab during the save changes the list.
    for (const tab of this.folderTabs(path)) {
      const rel = remapPath(tab.rel!, path, renamed);
      this.docs.attachFile(tab.id, { path: fullPathOf(root, rel), libraryName: tab.libraryName, rel });
    }
    this.setExpanded(new Set([...this.expanded].map((p) => remapPath(p, path, renamed))));
    this.selectedFolder = remapPath(this.selectedFolder, path, renamed);
    this.docs.saveOpenTabs();
    await this.refreshTree();
    await this.ports.git.refreshGitStatus();
    return null;
  };

  deleteItem = async (path: string): Promise<void> => {
    const affected = this.folderTabs(path);
    if (affected.some((tab) => tab.id === this.docs.activeId)) await this.docs.saving.flushAutosave();
    try {
      const trashed = await workspaceDelete(path);
      for (const tab of this.folderTabs(path)) await this.docs.closeTab(tab.id, true);
      showStatus('ok', EXPLORER_MESSAGES.movedToFolderTrash(path, trashed.split('/')[0]));
    } catch (error) {
      showStatus('err', errorText(error));
    }
    await this.refreshTree();
    await this.ports.git.refreshGitStatus();
  };

  toggleMenu(): void {
    this.menuOpen = !this.menuOpen;
    if (this.menuOpen) void this.refreshRecent();
  }

  /** "Clone repository…": the git area's clone dialog. */
  openCloneDialog(): Promise<void> {
    return this.ports.git.openCloneDialog();
  }

  /** "Turn on version history": the library as the open folder, with git. */
  turnOnVersionHistory(): void {
    void this.ports.git.turnOnVersionHistory();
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
      return explorer.folder;
    },
    get recentFolders() {
      return explorer.recent;
    },
    get libraryNames() {
      return explorer.libraryDocs.map((doc) => doc.name);
    },
    refreshLibrary: explorer.refreshLibrary,
    libraryNameOfPath: explorer.libraryNameOfPath,
    nameAfterTitle: explorer.nameAfterTitle,
    newLibraryDocument: explorer.newLibraryDocument,
    showLibrary: explorer.showLibrary,
    refreshTree: explorer.refreshTree,
    reopenLastFolder: explorer.reopenLastFolder,
    pickFolder: explorer.pickFolder,
    openRecentFolder: explorer.openRecentFolder,
  };
}
