// The backups area: the schedule of statistics backups and the "Statistics backups" block that
// the statistics page shows. It reaches the statistics only through the page's client, which it
// flushes before each backup.

import { backupGetSettings, backupPickDirectory, backupRun, backupSetSettings } from '../shell/commands';
import type { Page } from '../shell/page.svelte';
import type { BackupPanelProps, BackupsPort } from '../shell/ports';
import { BackupSchedule, type BackupCommands } from './schedule.svelte';

/** The core's backup commands. */
export const backupCommands: BackupCommands = {
  getSettings: backupGetSettings,
  setSettings: backupSetSettings,
  pickDirectory: backupPickDirectory,
  run: backupRun,
};

/** The panel's properties over a schedule: its state read at each access, its flows. */
export function backupPanel(backupPanelState: BackupSchedule): BackupPanelProps {
  return {
    get backupEnabled() {
      return backupPanelState.enabled;
    },
    get backupInterval() {
      return backupPanelState.interval;
    },
    get backupDirectory() {
      return backupPanelState.directory;
    },
    get backupLastAt() {
      return backupPanelState.lastBackupAt;
    },
    get backupRunning() {
      return backupPanelState.backupRunning;
    },
    get backupStatusMsg() {
      return backupPanelState.backupStatusMsg;
    },
    onBackupToggle: backupPanelState.toggleAutomaticBackups,
    onBackupIntervalChange: backupPanelState.changeBackupInterval,
    onBackupChooseDirectory: backupPanelState.chooseBackupFolder,
    onBackupRunNow: backupPanelState.backupNow,
  };
}

/** The backups port over a schedule. */
export function backupsPort(backupPanelState: BackupSchedule): BackupsPort {
  return {
    panel: backupPanel(backupPanelState),
    loadBackupSettings: backupPanelState.loadBackupSettings,
    runScheduledBackup: backupPanelState.runScheduledBackup,
  };
}

/** Makes the page's backup schedule and provides its port. */
export function assembleBackups(page: Page, commands: BackupCommands = backupCommands): void {
  const backupPanelState = new BackupSchedule(commands, () => page.statistics.flush());
  page.ports.provide('backups', backupsPort(backupPanelState));
}
