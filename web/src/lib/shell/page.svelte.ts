// The page's shell as one object: its ports, its open documents, its frame and its quit flow. The
// main component makes one; the areas of the heavy chunk receive it when the page assembles
// itself (areas.ts) and provide their ports into it. Nothing here is a module-wide singleton, so
// a test can make a page of its own.

import { Documents } from './documents.svelte';
import { Frame, type SettingsGroup } from './frame.svelte';
import { ModeSwitch } from './mode-switch.svelte';
import { PagePorts } from './page-ports.svelte';
import type { StatisticsClientPort } from './ports';
import { PublishGroups } from './publish-groups.svelte';
import { QuitFlow } from './quit.svelte';
import { StatusLine } from './status.svelte';

/** What the editor host does when the frame changes theme or shows the editor again. */
export interface EditorFollower {
  onTheme(dark: boolean): void;
  onShown(): void;
}

export class Page {
  readonly ports = new PagePorts();
  /** The one status line, where every flow of the page reports. */
  readonly status = new StatusLine();
  readonly documents = new Documents(this.ports, this.status);
  readonly frame: Frame;
  readonly quitFlow: QuitFlow;
  readonly modeSwitch = new ModeSwitch(this.documents, this.ports, this.status);
  /** Which groups of the publish panel are open, shared by the areas that put groups there. */
  readonly publishGroups = new PublishGroups();
  /** The statistics client, once the page has connected its areas. */
  statistics: StatisticsClientPort;
  private editor: EditorFollower | null = null;

  constructor() {
    this.statistics = this.ports.statistics.createStatisticsClient({ onAchievementsUnlocked: () => {} });
    this.frame = new Frame({
      flushStatisticsBeforeView: () => this.statistics.flushBeforeView(),
      onThemeChange: (dark) => this.editor?.onTheme(dark),
      onEditorShown: () => this.editor?.onShown(),
      onSidePanelOpened: () => void this.ports.explorer.refreshLibrary(),
    });
    this.quitFlow = new QuitFlow(this.documents, () => this.statistics, this.status);
  }

  /**
   * Makes the statistics client of the statistics port (the port's own once it is provided); its
   * trophy notices show in the frame.
   */
  connectStatistics(): void {
    this.statistics.destroy();
    this.statistics = this.ports.statistics.createStatisticsClient({
      onAchievementsUnlocked: (notice) => this.frame.showTrophyNotice(notice),
    });
  }

  /** Lets the editor host follow the theme and re-measure when it is shown again. */
  followEditor(follower: EditorFollower | null): void {
    this.editor = follower;
  }

  /** Opens the settings popover at a group. */
  openSettings = (group: SettingsGroup | null = null): void => this.frame.openSettings(group);
  openSettingsGroup = this.openSettings;

  /** Saves the active document now when autosave can; resolves when done. */
  flushAutosave = (): Promise<boolean> => this.documents.saving.flushAutosave();
  scheduleAutosave = (): void => this.documents.saving.scheduleAutosave();

  /** Stops every timer of the shell at tear-down. */
  dispose(): void {
    this.documents.dispose();
    this.frame.dispose();
    this.statistics.destroy();
  }
}
