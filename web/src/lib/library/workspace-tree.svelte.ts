// The open workspace's tree: its listed entries, expanded and selected folders, the creation
// row, the git status words, and the file edits (create, rename, delete) that carry over to the
// open tabs through the open documents' verbs.

import {
  workspaceCreate,
  workspaceDelete,
  workspaceRead,
  workspaceRename,
  workspaceTree,
} from '../shell/commands';
import type { Documents } from '../shell/documents.svelte';
import { tabDisplayName, tabFromFile } from '../shell/open-document';
import type { PagePortSet } from '../shell/ports';
import type { GitStatus, TreeEntry, WorkspaceInfo } from '../shell/records';
import { expandedKey, readSetting, writeSetting } from '../shell/settings';
import type { StatusLine } from '../shell/status.svelte';
import type { TabView } from '../shell/tab.svelte';
import { EXPLORER_MESSAGES, errorText } from './explorer-texts';
import { documentNameWithExtension, fullPathOf, isAtOrUnder, remapPath } from './folder-paths';
import type { GitStatusWord } from '../shell/git-status';
import { keepUnchangedEntries } from './tree-view';

export interface Creating {
  parent: string;
  folder: boolean;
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

export class WorkspaceTree {
  /** The open workspace, if any. */
  workspace = $state<WorkspaceInfo | null>(null);
  entries = $state.raw<TreeEntry[]>([]);
  truncated = $state(false);
  treeError = $state('');
  /** Replaced, never changed in place, so that the tree recomputes once per change. */
  expanded = $state.raw<ReadonlySet<string>>(new Set());
  selectedFolder = $state('');
  creating = $state<Creating | null>(null);
  statuses = $state.raw<ReadonlyMap<string, GitStatusWord>>(new Map());

  constructor(
    private readonly docs: Documents,
    private readonly ports: Pick<PagePortSet, 'git' | 'exports'>,
    private readonly status: StatusLine,
    /** The library name of a path directly inside the library folder, else null. */
    private readonly libraryNameOfPath: (path: string) => string | null = () => null,
  ) {}

  /** The active tab's relative path when it belongs to the open workspace. */
  get activeRel(): string | null {
    const active = this.docs.active;
    return active && this.workspace && active.root === this.workspace.root ? active.rel : null;
  }

  /** The relative paths of every tab of the open workspace. */
  get openRels(): Set<string> {
    const root = this.workspace?.root;
    return new Set(this.docs.tabs.flatMap((tab) => (root && tab.root === root && tab.rel ? [tab.rel] : [])));
  }

  /** Shows a workspace from nothing, with its stored expanded folders. */
  open(info: WorkspaceInfo): void {
    this.entries = [];
    this.truncated = false;
    this.treeError = '';
    this.workspace = info;
    this.expanded = readExpanded(info.root);
    this.selectedFolder = '';
    this.creating = null;
  }

  /** Takes a new record of the open workspace (same root), keeping what the tree shows. */
  replaceWorkspace(info: WorkspaceInfo): void {
    if (this.workspace?.root === info.root) this.workspace = info;
  }

  /** Forgets the workspace that was closed. */
  close(): void {
    this.workspace = null;
    this.entries = [];
    this.truncated = false;
    this.treeError = '';
    this.creating = null;
    this.statuses = new Map();
  }

  private setExpanded(expanded: ReadonlySet<string>): void {
    this.expanded = expanded;
    const root = this.workspace?.root;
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
    const root = this.workspace?.root;
    if (!root) return;
    try {
      const tree = await workspaceTree([...this.expanded]);
      // A listing that comes back after another folder was opened is not this folder's.
      if (this.workspace?.root !== root) return;
      this.entries = keepUnchangedEntries(this.entries, tree.entries);
      this.truncated = tree.truncated;
      this.treeError = '';
    } catch (error) {
      if (this.workspace?.root === root) this.treeError = errorText(error);
    }
  };

  /** Takes the git status into the statuses map the tree shows. */
  applyGitStatus(status: GitStatus | null): void {
    this.statuses = new Map(status?.isRepo ? status.files.map((file) => [file.path, file.status] as const) : []);
  }

  /** The tree's `onOpen`: editable files open in a tab, others are explained. */
  openTreeFile = async (entry: TreeEntry): Promise<void> => {
    if (entry.editable) await this.openFolderFile(entry.path);
    else this.status.showStatus('err', EXPLORER_MESSAGES.notEditable(entry.name));
  };

  /** Opens a file of the open folder in a tab, or switches to the tab that has it. */
  openFolderFile = async (rel: string): Promise<void> => {
    const root = this.workspace?.root;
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
      this.status.showStatus('err', errorText(error));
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
    const root = this.workspace?.root;
    return this.docs.tabs.filter((tab) => root && tab.root === root && tab.rel && isAtOrUnder(tab.rel, path));
  }

  renameItem = async (path: string, newName: string): Promise<string | null> => {
    const root = this.workspace?.root;
    if (!root || !newName) return EXPLORER_MESSAGES.typeAName;
    // A save of a document below it, under way since it was left, ends before the move.
    if (this.folderTabs(path).length > 0) await this.docs.saving.flushAutosave();
    let renamed: string;
    try {
      renamed = await workspaceRename(path, newName);
    } catch (error) {
      return errorText(error);
    }
    // The tabs are looked up again: closing or opening a tab during the save changes the list.
    for (const tab of this.folderTabs(path)) {
      const rel = remapPath(tab.rel!, path, renamed);
      const full = fullPathOf(root, rel);
      // A library document renamed here (the library open as the folder) has its new name there.
      const libraryName = tab.libraryName === null ? null : this.libraryNameOfPath(full);
      this.docs.attachFile(tab.id, { path: full, libraryName, rel });
    }
    this.setExpanded(new Set([...this.expanded].map((p) => remapPath(p, path, renamed))));
    this.selectedFolder = remapPath(this.selectedFolder, path, renamed);
    this.docs.saveOpenTabs();
    await this.refreshTree();
    await this.ports.git.refreshGitStatus();
    return null;
  };

  deleteItem = async (path: string): Promise<void> => {
    // What autosave writes goes to the trash with the file, a document left a moment ago too.
    if (this.folderTabs(path).length > 0) await this.docs.saving.flushAutosave();
    try {
      const trashed = await workspaceDelete(path);
      const kept: string[] = [];
      for (const tab of this.folderTabs(path)) {
        const name = tabDisplayName(tab);
        if (await this.docs.closeTabOfRemovedFile(tab.id)) kept.push(name);
      }
      const moved = EXPLORER_MESSAGES.movedToFolderTrash(path, trashed.split('/')[0]);
      this.status.showStatus('ok', EXPLORER_MESSAGES.movedKeepingUnsaved(moved, kept));
    } catch (error) {
      this.status.showStatus('err', errorText(error));
    }
    await this.refreshTree();
    await this.ports.git.refreshGitStatus();
  };
}
