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
export function backupPanel(schedule: BackupSchedule): BackupPanelProps {
  return {
    get backupEnabled() {
      return schedule.enabled;
    },
    get backupInterval() {
      return schedule.interval;
    },
    get backupDirectory() {
      return schedule.directory;
    },
    get backupLastAt() {
      return schedule.lastBackupAt;
    },
    get backupRunning() {
      return schedule.backupRunning;
    },
    get backupStatusMsg() {
      return schedule.backupStatusMsg;
    },
    onBackupToggle: schedule.toggleAutomaticBackups,
    onBackupIntervalChange: schedule.changeBackupInterval,
    onBackupChooseDirectory: schedule.chooseBackupFolder,
    onBackupRunNow: schedule.backupNow,
  };
}

/** The backups port over a schedule. */
export function backupsPort(schedule: BackupSchedule): BackupsPort {
  return {
    panel: backupPanel(schedule),
    loadBackupSettings: schedule.loadBackupSettings,
    runScheduledBackup: schedule.runScheduledBackup,
  };
}

/** Makes the page's backup schedule and provides its port. */
export function assembleBackups(page: Page, commands: BackupCommands = backupCommands): void {
  const schedule = new BackupSchedule(commands, () => page.statistics.flush());
  page.ports.provide('backups', backupsPort(schedule));
}
