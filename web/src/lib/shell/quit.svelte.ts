// The only way the window closes: save what autosave can, ask about the rest, store the writing
// statistics, and only then ask the core to destroy the window.

import { windowClose } from './commands';
import type { Documents } from './documents.svelte';
import { isUntitled } from './documents.svelte';
import { tabDisplayName } from './open-document';
import { showStatus } from './status.svelte';

export const QUIT_MESSAGES = {
  unsafe: 'Could not close safely because local statistics are still unsaved.',
  heading: (count: number) =>
    count === 1 ? '1 document has unsaved changes' : `${count} documents have unsaved changes`,
};

export interface QuitList {
  ids: number[];
  names: string[];
}

export class QuitFlow {
  /** The unsaved documents the quit dialog lists, or null while it is closed. */
  list = $state<QuitList | null>(null);
  saving = $state(false);
  /** Asked to show or hide the modal quit dialog. */
  dialogOpen = $state(false);
  private inProgress = false;

  constructor(
    private readonly docs: Documents,
    private readonly flushStatisticsBeforeClose: () => Promise<void>,
  ) {}

  /** Closes the window unless unsaved documents need an answer; force quits without asking. */
  async requestQuit(force = false): Promise<void> {
    if (this.inProgress) return;
    this.inProgress = true;
    try {
      const draftsStored = await this.docs.saving.flushAutosave();
      if (!force) {
        const unsaved = this.docs.tabs.filter(
          (tab) => tab.dirty && (tab.path !== '' || (!draftsStored && isUntitled(tab))),
        );
        if (unsaved.length > 0) {
          this.inProgress = false;
          this.list = {
            ids: unsaved.map((tab) => tab.id),
            names: unsaved.map((tab) => tabDisplayName(tab)),
          };
          this.dialogOpen = true;
          return;
        }
      }
      try {
        await this.flushStatisticsBeforeClose();
      } catch (error) {
        // "Quit without saving" gives up what is unsaved, the statistics too: a statistics
        // store that keeps failing must never make the window unclosable.
        if (!force) throw error;
        console.error('quitting without the unsaved statistics', error);
      }
      await windowClose();
      // A quit that went through leaves the mark set: the window is gone.
    } catch {
      this.inProgress = false;
      showStatus('err', QUIT_MESSAGES.unsafe);
    }
  }

  closeQuitDialog(): void {
    this.dialogOpen = false;
    this.list = null;
  }

  /** Saves each listed document in turn, stopping at the first that stays unsaved. */
  async saveAllAndQuit(): Promise<void> {
    if (!this.list || this.saving) return;
    this.saving = true;
    try {
      for (const id of this.list.ids) {
        const tab = this.docs.tabs.find((t) => t.id === id);
        if (!tab || !tab.dirty) continue;
        await this.docs.switchToTab(id);
        if (this.docs.live.path) await this.docs.saving.saveToPath();
        else await this.docs.saving.saveDocument();
        if (this.docs.tabs.find((t) => t.id === id)?.dirty) {
          this.closeQuitDialog();
          return;
        }
      }
    } finally {
      this.saving = false;
    }
    this.closeQuitDialog();
    await this.requestQuit();
  }

  async quitWithoutSaving(): Promise<void> {
    this.closeQuitDialog();
    await this.requestQuit(true);
  }
}
