// The only way the window closes: save what autosave can, ask about the rest, store the writing
// statistics, and only then ask the core to destroy the window. Statistics that cannot be stored
// never keep the window open for good: the writer is told what would be lost and may quit anyway.

import { windowClose } from './commands';
import type { Documents } from './documents.svelte';
import { isUntitled } from './documents.svelte';
import { tabDisplayName } from './open-document';
import type { StatisticsClientPort } from './ports';
import type { StatusLine } from './status.svelte';

export const QUIT_MESSAGES = {
  unsafe: 'Could not close safely because local statistics are still unsaved.',
  heading: (count: number) =>
    count === 1 ? '1 document has unsaved changes' : `${count} documents have unsaved changes`,
  unsentActivity: (words: number, characters: number) =>
    words === 0 && characters === 0
      ? 'Your latest statistics changes are not stored yet.'
      : `${countOf(words, 'authored word')} and ${countOf(characters, 'authored character')} are not in your statistics yet.`,
};

function countOf(count: number, unit: string): string {
  return `${count.toLocaleString()} ${count === 1 ? unit : `${unit}s`}`;
}

export interface QuitList {
  ids: number[];
  names: string[];
}

/** What the quit flow needs of the statistics client. */
export type QuitStatistics = Pick<StatisticsClientPort, 'flushBeforeClose' | 'pendingActivity'>;

/** What the writer already gave up on this way to the close. */
export interface QuitChoice {
  /** "Quit without saving": unsaved documents are not asked about again. */
  discardDocuments?: boolean;
  /** "Quit anyway": statistics that cannot be stored are given up. */
  discardStatistics?: boolean;
}

/** The activity that could not be stored, while the quit dialog says so. */
export interface UnsentStatistics {
  words: number;
  characters: number;
}

export class QuitFlow {
  /** The unsaved documents the quit dialog lists, or null while it is closed. */
  list = $state<QuitList | null>(null);
  saving = $state(false);
  /** The statistics that could not be stored, or null; the quit dialog asks about them. */
  unsentStatistics = $state<UnsentStatistics | null>(null);
  /** Asked to show or hide the modal quit dialog. */
  dialogOpen = $state(false);
  private inProgress = false;
  private choice: QuitChoice = {};

  constructor(
    private readonly docs: Documents,
    private readonly statistics: () => QuitStatistics,
    private readonly status: StatusLine = docs.status,
  ) {}

  /** Closes the window unless unsaved documents or unstored statistics need an answer. */
  async requestQuit(choice: QuitChoice = {}): Promise<void> {
    if (this.inProgress) return;
    this.inProgress = true;
    this.choice = choice;
    try {
      const draftsStored = await this.docs.saving.flushAutosave();
      if (!choice.discardDocuments) {
        // An untitled document is kept by its draft; one whose text no stored draft holds (local
        // storage refused it now or when it was left) would be gone with the window.
        const unsaved = this.docs.tabs.filter(
          (tab) =>
            tab.dirty && (tab.path !== '' || (isUntitled(tab) && (!draftsStored || this.docs.saving.holdsUnsavedText(tab)))),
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
      if (!choice.discardStatistics) {
        try {
          await this.statistics().flushBeforeClose();
        } catch (error) {
          console.error('could not store the statistics before closing', error);
          const pending = this.statistics().pendingActivity();
          this.inProgress = false;
          this.unsentStatistics = { words: pending.authoredWords, characters: pending.authoredGraphemes };
          this.dialogOpen = true;
          this.status.showStatus('err', QUIT_MESSAGES.unsafe);
          return;
        }
      }
      await windowClose();
      // A quit that went through leaves the mark set: the window is gone.
    } catch (error) {
      console.error('could not close the window', error);
      this.inProgress = false;
      this.status.showStatus('err', QUIT_MESSAGES.unsafe);
    }
  }

  closeQuitDialog(): void {
    this.dialogOpen = false;
    this.list = null;
    this.unsentStatistics = null;
  }

  /** Tries again to store the statistics, on the way already chosen. */
  async retryStatistics(): Promise<void> {
    const choice = this.choice;
    this.closeQuitDialog();
    await this.requestQuit(choice);
  }

  /** Quits without the statistics that cannot be stored. */
  async quitWithoutStatistics(): Promise<void> {
    const choice = this.choice;
    this.closeQuitDialog();
    await this.requestQuit({ ...choice, discardStatistics: true });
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
    await this.requestQuit({ discardDocuments: true });
  }
}
