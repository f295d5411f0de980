// The statistics area: the writing-activity detector the editor feeds, the statistics client
// the shell runs, and the statistics page, all offered through the statistics port.

import { statisticsApi } from '../shell/commands';
import type { Page } from '../shell/page.svelte';
import type { BackupPanelProps, StatisticsPort } from '../shell/ports';
import { createActivityDetector } from './activity-detector';
import { StatisticsClient } from './client';
import type { StatisticsCommands } from './snapshot';
import { ShownStatistics } from './shown-state.svelte';
import StatisticsView from './StatisticsView.svelte';

/** What the statistics page asks of the client, as its callbacks. */
export interface StatisticsActions {
  onEnable(): Promise<void>;
  onPauseResume(enabled: boolean): Promise<void>;
  onNotificationPreferenceChange(enabled: boolean): Promise<void>;
  onReset(): Promise<void>;
  onExport(): Promise<string | null>;
  onImport(): Promise<boolean>;
  onRetry(): Promise<void>;
}

/** The page's callbacks over the client the port made last; `hideNotice` drops a shown trophy notice. */
export function statisticsActions(client: () => StatisticsClient, hideNotice: () => void): StatisticsActions {
  return {
    onEnable: async () => {
      if (!client().state.snapshot?.preferences.notificationsEnabled) await client().setNotificationsEnabled(true);
      await client().setTrackingEnabled(true);
    },
    onPauseResume: (enabled) => client().setTrackingEnabled(enabled),
    onNotificationPreferenceChange: (enabled) => client().setNotificationsEnabled(enabled),
    onReset: async () => {
      hideNotice();
      await client().reset();
    },
    onExport: () => client().export(),
    onImport: () => {
      hideNotice();
      return client().import();
    },
    onRetry: () => client().retry(),
  };
}

/** The port of the statistics area over the given commands (the core's, unless a test's). */
export function statisticsPort(
  commands: StatisticsCommands,
  hideNotice: () => void = () => {},
  backupPanel: () => BackupPanelProps | null = () => null,
): StatisticsPort {
  let current: StatisticsClient | null = null;
  const client = () => {
    if (!current) throw new Error('Statistics are not loaded.');
    return current;
  };
  const shown = new ShownStatistics();
  return {
    page: { component: StatisticsView, props: { shown, actions: statisticsActions(client, hideNotice), backupPanel } },
    writingActivityDetector: createActivityDetector,
    createStatisticsClient: (callbacks) => {
      current = new StatisticsClient(commands, {
        onStateChange: (state) => (shown.state = state),
        onAchievementsUnlocked: callbacks.onAchievementsUnlocked,
      });
      return current;
    },
  };
}

/** Provides the statistics port on the page. */
export function assembleStatistics(page: Page): void {
  // The shell's wrappers leave the snapshot's fields to this area, which reads them.
  const commands = statisticsApi as unknown as StatisticsCommands;
  page.ports.provide(
    'statistics',
    statisticsPort(
      commands,
      () => page.frame.dropTrophyNotice(),
      () => page.ports.backups.panel,
    ),
  );
}
