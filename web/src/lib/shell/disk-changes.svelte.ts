// Changes other programs make to the files of open documents (another editor, a sync tool, git on
// the command line). A clean tab takes the file's new text; a tab with unsaved changes is never
// written over the change: the writer chooses whose version stays, and the other one is kept (in
// a ".trash" folder, the open folder's or the one beside the file, or one undo away in the editor).

import { checkDocumentFile, type DiskCheck } from './commands';
import { tabDisplayName } from './open-document';
import type { StatusLine } from './status.svelte';
import type { TabView } from './tab.svelte';

export const DISK_MESSAGES = {
  reloaded: (name: string) => `${name} was changed by another program and has been reloaded`,
  conflict: (name: string) => `${name} was changed by another program while you had unsaved changes.`,
  unreadable: (name: string) => `${name} was replaced by something that is not a text document.`,
  recreated: (name: string) => `${name} was missing on disk and has been written again`,
  /** `movedTo` is where the core put the other version, null when there was none to move. */
  keptMine: (name: string, movedTo: string | null) =>
    movedTo === null ? `Saved your version of ${name}` : `Saved your version of ${name}; the other version was moved to ${movedTo}`,
  tookFile: (name: string) => `${name} now shows the file's version; yours is one undo away (Ctrl+Z)`,
};

/** What the outside-change watch needs of the open documents. */
export interface DiskChangeDocuments {
  tabs(): readonly TabView[];
  /** Shows a file's new text in its tab and records it as what the file holds. */
  reloadFromDisk(id: number, content: string): void;
  /** Whether a tab's whole text differs from what its file held when last read or written. */
  hasUnsavedText(tab: TabView): boolean;
}

/** What a save does after looking at the file: write it, write it anew (it was deleted), or stop. */
export type SaveVerdict = 'write' | 'recreate' | 'stop';

export class DiskChanges {
  /**
   * Tabs with unsaved changes whose file another program changed, by tab id: the file's text, or
   * null when the file is no longer a text the editor can show. They are not saved until the
   * writer chooses.
   */
  conflicts = $state<Record<number, string | null>>({});

  constructor(
    private readonly docs: DiskChangeDocuments,
    private readonly status: StatusLine,
  ) {}

  /** The conflict of a tab, if it has one. */
  conflictOf(id: number | null): { content: string | null } | null {
    if (id === null || !(id in this.conflicts)) return null;
    return { content: this.conflicts[id] };
  }

  /** Looks at a tab's file just before it is written. A failed look throws (the save fails). */
  async beforeSave(tab: TabView, path: string): Promise<SaveVerdict> {
    if (tab.id in this.conflicts) return 'stop';
    const disk = await checkDocumentFile(path);
    if (disk.state === 'same') return 'write';
    if (disk.state === 'missing') return 'recreate';
    await this.settle(tab, disk);
    return 'stop';
  }

  /** Compares the files of open tabs with the disk (the window got the focus, a tab was shown). */
  async checkTabs(tabs: readonly TabView[] = this.docs.tabs()): Promise<void> {
    for (const tab of tabs) {
      if (!tab.path || tab.id in this.conflicts) continue;
      const path = tab.path;
      try {
        const disk = await checkDocumentFile(path);
        if (disk.state === 'changed' && tab.path === path && this.docs.tabs().includes(tab)) await this.settle(tab, disk);
      } catch (error) {
        console.error('could not check an open document on disk', path, error);
      }
    }
  }

  /** Shows the file's version in the tab; the writer's own text stays in the editor's undo. */
  async takeFile(tab: TabView): Promise<void> {
    const taken = await this.reload(tab);
    if (taken) this.status.showStatus('ok', DISK_MESSAGES.tookFile(tabDisplayName(tab)));
  }

  /** The writer keeps their version: the next save moves the file's version to the trash. */
  resolve(id: number): void {
    delete this.conflicts[id];
  }

  /** Forgets a closed tab. */
  forget(id: number): void {
    delete this.conflicts[id];
  }

  private async settle(tab: TabView, disk: DiskCheck): Promise<void> {
    // Unsaved changes are a text that differs from the file's last known one, not a mark that
    // may lag behind the text (a save or an undo can leave the tab just as it was read).
    const unsaved = tab.dirty && this.docs.hasUnsavedText(tab);
    if (!unsaved && disk.content !== null && differs(disk.content, tab.saved)) {
      if (await this.reload(tab)) this.status.showStatus('', DISK_MESSAGES.reloaded(tabDisplayName(tab)));
      return;
    }
    if (!unsaved && disk.content !== null) {
      // The same text written anew (a sync tool, a checkout): nothing to show, only to adopt.
      await checkDocumentFile(tab.path, true);
      return;
    }
    this.conflicts[tab.id] = disk.content;
    this.status.showStatus('err', disk.content === null ? DISK_MESSAGES.unreadable(tabDisplayName(tab)) : DISK_MESSAGES.conflict(tabDisplayName(tab)));
  }

  // Takes the file's current text (the core records it as read); answers whether the tab shows it.
  private async reload(tab: TabView): Promise<boolean> {
    const path = tab.path;
    let disk: DiskCheck;
    try {
      disk = await checkDocumentFile(path, true);
    } catch (error) {
      this.status.showStatus('err', `Could not reload ${tabDisplayName(tab)}: ${String(error)}`);
      return false;
    }
    if (tab.path !== path || !this.docs.tabs().includes(tab)) return false;
    // Unchanged means the file holds again what was last read or written here.
    const content = disk.state === 'changed' ? disk.content : disk.state === 'same' ? tab.saved : null;
    if (content === null) return false;
    delete this.conflicts[tab.id];
    this.docs.reloadFromDisk(tab.id, content);
    return true;
  }
}

const differs = (a: string, b: string) => a.replace(/\r\n?/g, '\n') !== b.replace(/\r\n?/g, '\n');
