// The frame's own state: theme, view, side panel, publish panel, trophy notice and the settings
// popover. Components read it and call its verbs; nothing here touches the core.

import { tick } from 'svelte';
import type { TrophyNotice } from './ports';
import {
  readDarkTheme,
  readSidePanelOpen,
  readSideView,
  storageKeys,
  storeChoice,
  type SideView,
} from './settings';

export type FrameView = 'editor' | 'statistics';
export type SettingsGroup = 'medium' | 'sites' | 'git';

/** How long a trophy notice stays. */
export const TROPHY_NOTICE_MS = 5_000;

export interface FrameOptions {
  /** Re-themes the editor view when the theme flips. */
  onThemeChange?: (dark: boolean) => void;
  /** Asks the editor to re-measure itself after it was hidden. */
  onEditorShown?: () => void;
  /** Brings the library list up to date when the side panel opens. */
  onSidePanelOpened?: () => void;
  /** Stores the buffered writing statistics and reloads them before the statistics view shows. */
  flushStatisticsBeforeView?: () => Promise<void>;
  /** Whether the page runs on a Mac (no drawn window controls, Mac shortcut hints). */
  isMac?: boolean;
}

/** Whether the web view's platform string names a Mac. */
export function detectMac(): boolean {
  return typeof navigator !== 'undefined' && (navigator.platform ?? '').toUpperCase().includes('MAC');
}

export class Frame {
  dark = $state(readDarkTheme());
  view = $state<FrameView>('editor');
  sidePanelOpen = $state(readSidePanelOpen());
  sideView = $state<SideView>(readSideView());
  publishPanelShown = $state(true);
  trophyNotice = $state<TrophyNotice | null>(null);
  settingsOpen = $state(false);
  settingsGroup = $state<SettingsGroup | null>(null);
  /** Set by the statistics page and the title bar, for moving focus between the views. */
  statisticsHeading: HTMLElement | null = null;
  statisticsButton: HTMLElement | null = null;
  readonly isMac: boolean;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly options: FrameOptions = {}) {
    this.isMac = options.isMac ?? detectMac();
  }

  /** Puts the body classes in step with the flags; run once on mount. */
  applyBodyClasses(): void {
    if (typeof document === 'undefined') return;
    document.body.classList.toggle('light', !this.dark);
    document.body.classList.toggle('pane-hidden', !this.publishPanelShown);
  }

  toggleTheme(): void {
    this.dark = !this.dark;
    storeChoice(storageKeys.theme, this.dark ? 'dark' : 'light');
    this.applyBodyClasses();
    this.options.onThemeChange?.(this.dark);
  }

  /** Shows the publish panel when it is hidden. */
  showPublishPanel(): void {
    if (!this.publishPanelShown) this.togglePublishPanel();
  }

  togglePublishPanel(): void {
    this.publishPanelShown = !this.publishPanelShown;
    this.applyBodyClasses();
  }

  toggleSidePanel(): void {
    this.sidePanelOpen = !this.sidePanelOpen;
    storeChoice(storageKeys.library, this.sidePanelOpen ? 'open' : 'closed');
    if (this.sidePanelOpen) this.options.onSidePanelOpened?.();
  }

  /** Shows a side view; pressing the button of the view already shown closes the panel. */
  selectSideView(view: SideView, toggle = true): void {
    if (toggle && this.sidePanelOpen && this.sideView === view) {
      this.toggleSidePanel();
      return;
    }
    this.sideView = view;
    storeChoice(storageKeys.sideView, view);
    if (!this.sidePanelOpen) this.toggleSidePanel();
  }

  async openStatisticsView(): Promise<void> {
    try {
      await this.options.flushStatisticsBeforeView?.();
    } catch {
      // The page shows the last snapshot it has; the view itself reports a failed load.
    }
    this.view = 'statistics';
    await tick();
    this.statisticsHeading?.focus();
  }

  async closeStatisticsView(): Promise<void> {
    this.view = 'editor';
    await tick();
    this.options.onEditorShown?.();
    this.statisticsButton?.focus();
  }

  /** Shows a trophy notice for five seconds; a newer notice restarts the time. */
  showTrophyNotice(notice: TrophyNotice): void {
    this.trophyNotice = notice;
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => this.dropTrophyNotice(), TROPHY_NOTICE_MS);
  }

  dropTrophyNotice(): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.trophyNotice = null;
  }

  /** Opens the settings popover with a group expanded (or the one expanded last). */
  openSettings(group: SettingsGroup | null = null): void {
    if (group) this.settingsGroup = group;
    this.settingsOpen = true;
  }

  toggleSettings(): void {
    this.settingsOpen = !this.settingsOpen;
  }

  closeSettings(): void {
    this.settingsOpen = false;
  }

  toggleSettingsGroup(group: SettingsGroup): void {
    this.settingsGroup = this.settingsGroup === group ? null : group;
  }

  /** Stops the frame's timers at tear-down. */
  dispose(): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
  }
}

/** The highest tier among a notice's trophies: gold above silver above bronze; gold when none is given. */
export function noticeTier(notice: TrophyNotice): 'bronze' | 'silver' | 'gold' {
  const tiers = notice.metadata.map((entry) => entry.tier);
  if (tiers.includes('gold')) return 'gold';
  if (tiers.includes('silver')) return 'silver';
  if (tiers.includes('bronze')) return 'bronze';
  return 'gold';
}

/** Aliases other areas call the settings popover by. */
export type OpenSettings = (group?: SettingsGroup | null) => void;
