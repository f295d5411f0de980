// The statistics backups as the page runs them: the copy of the backup settings that the panel
// shows, when an automatic backup is due, and the flows behind the panel's controls. The core
// writes a backup only when asked; deciding when is done here, so backups also run while the
// statistics page is closed.

import type { BackupResult, BackupSettings, BackupSettingsInput } from '../shell/records';

/** The four intervals and their lengths in milliseconds. */
export const backupIntervals = {
  daily: 86_400_000,
  every3days: 259_200_000,
  weekly: 604_800_000,
  monthly: 2_592_000_000,
} as const;

export type BackupInterval = keyof typeof backupIntervals;

/** Whether a backup is due: never backed up, or at least the interval since the last one. */
export function backupIsDue(lastBackupAt: number | null, interval: string, now: number = Date.now()): boolean {
  if (lastBackupAt === null) return true;
  const length = (backupIntervals as Record<string, number>)[interval];
  if (length === undefined) return false;
  return now - lastBackupAt * 1000 >= length;
}

/** The backup commands of the core; each fails with one text. */
export interface BackupCommands {
  getSettings(): Promise<BackupSettings>;
  setSettings(settings: BackupSettingsInput): Promise<BackupSettings>;
  pickDirectory(): Promise<string | null>;
  run(): Promise<BackupResult>;
}

export const CHOOSE_FOLDER_FIRST = 'Choose a backup folder first.';

/** An error's text as the panel shows it. */
function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/**
 * The backup panel's state and flows. `flushStatistics` records the activity the statistics
 * client still holds, so that a backup holds it too; `now` reads the clock.
 */
export class BackupSchedule {
  enabled = $state(false);
  interval = $state<string>('weekly');
  directory = $state<string | null>(null);
  lastBackupAt = $state<number | null>(null);
  lastBackupPath = $state<string | null>(null);
  backupRunning = $state(false);
  backupStatusMsg = $state('');

  constructor(
    private readonly commands: BackupCommands,
    private readonly flushStatistics: () => Promise<void>,
    private readonly now: () => number = Date.now,
  ) {}

  /** Reads the stored settings into the panel. */
  loadBackupSettings = async (): Promise<void> => {
    try {
      const settings = await this.commands.getSettings();
      this.enabled = settings.enabled;
      this.interval = settings.interval;
      this.directory = settings.directory;
      this.lastBackupAt = settings.lastBackupAt;
      this.lastBackupPath = settings.lastBackupPath;
    } catch (error) {
      this.backupStatusMsg = `Could not load backup settings: ${errorText(error)}`;
    }
  };

  /** Stores the switch, the interval and the folder; a refusal turns the switch off. */
  saveBackupSettings = async (): Promise<void> => {
    try {
      const saved = await this.commands.setSettings({
        enabled: this.enabled,
        interval: this.interval,
        directory: this.directory,
      });
      this.enabled = saved.enabled;
      this.interval = saved.interval;
      this.directory = saved.directory;
      this.backupStatusMsg = '';
    } catch (error) {
      this.enabled = false;
      this.backupStatusMsg = `Could not save backup settings: ${errorText(error)}`;
    }
  };

  /** Runs a backup when automatic backups are on, a folder is set and one is due. */
  runScheduledBackup = async (): Promise<void> => {
    if (!this.enabled || !this.directory) return;
    if (!backupIsDue(this.lastBackupAt, this.interval, this.now())) return;
    await this.backupNow();
  };

  /** Asks for a folder and stores it, also while automatic backups are off. */
  chooseBackupFolder = async (): Promise<void> => {
    let chosen: string | null;
    try {
      chosen = await this.commands.pickDirectory();
    } catch (error) {
      this.backupStatusMsg = `Could not choose backup folder: ${errorText(error)}`;
      return;
    }
    if (!chosen) return;
    this.directory = chosen;
    await this.saveBackupSettings();
  };

  /** Switches automatic backups; switched on, a due backup runs at once. */
  toggleAutomaticBackups = async (): Promise<void> => {
    if (!this.enabled && !this.directory) {
      this.backupStatusMsg = CHOOSE_FOLDER_FIRST;
      return;
    }
    this.enabled = !this.enabled;
    await this.saveBackupSettings();
    if (this.enabled) await this.runScheduledBackup();
  };

  /** Takes the interval; stored at once only while automatic backups are on. */
  changeBackupInterval = async (interval: string): Promise<void> => {
    this.interval = interval;
    if (this.enabled) await this.saveBackupSettings();
  };

  /** Flushes the statistics and writes a backup into the chosen folder. */
  backupNow = async (): Promise<void> => {
    if (!this.directory) {
      this.backupStatusMsg = CHOOSE_FOLDER_FIRST;
      return;
    }
    this.backupRunning = true;
    try {
      await this.flushStatistics();
      const result = await this.commands.run();
      this.lastBackupAt = result.timestamp;
      this.lastBackupPath = result.path;
      this.backupStatusMsg = `Backed up to ${result.path}`;
    } catch (error) {
      this.backupStatusMsg = `Backup failed: ${errorText(error)}`;
    } finally {
      this.backupRunning = false;
    }
  };
}
