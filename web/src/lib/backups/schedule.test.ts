import { describe, expect, it } from 'vitest';
import type { BackupResult, BackupSettings, BackupSettingsInput } from '../shell/records';
import { BackupSchedule, backupIsDue, type BackupCommands } from './schedule.svelte';

const HOUR = 3_600_000;
const MINUTE = 60_000;
const last = 1_700_000_000; // seconds

describe('backupIsDue', () => {
  it.each([
    ['never backed up', null, 'daily', 0, true],
    ['never backed up, unknown interval', null, 'hourly', 0, true],
    ['daily, 23 h 59 min later', last, 'daily', last * 1000 + 23 * HOUR + 59 * MINUTE, false],
    ['daily, exactly 24 h later', last, 'daily', last * 1000 + 24 * HOUR, true],
    ['every 3 days, 71 h later', last, 'every3days', last * 1000 + 71 * HOUR, false],
    ['every 3 days, 72 h later', last, 'every3days', last * 1000 + 72 * HOUR, true],
    ['weekly, 7 days later', last, 'weekly', last * 1000 + 7 * 24 * HOUR, true],
    ['monthly, 29 days later', last, 'monthly', last * 1000 + 29 * 24 * HOUR, false],
    ['monthly, 30 days later', last, 'monthly', last * 1000 + 30 * 24 * HOUR, true],
    ['clock moved back before the last backup', last, 'daily', last * 1000 - 5 * 24 * HOUR, false],
    ['clock moved back, then past it by less than the interval', last, 'daily', last * 1000 + 23 * HOUR, false],
    ['unknown interval after a backup', last, 'hourly', last * 1000 + 1000 * 24 * HOUR, false],
  ])('%s', (_name, lastBackupAt, interval, now, due) => {
    expect(backupIsDue(lastBackupAt, interval, now)).toBe(due);
  });
});

/** Backup commands that keep settings as the core would, and record what was asked. */
function fakeCore(initial: Partial<BackupSettings> = {}) {
  const calls: string[] = [];
  let stored: BackupSettings = {
    enabled: false,
    interval: 'weekly',
    directory: null,
    lastBackupAt: null,
    lastBackupPath: null,
    ...initial,
  };
  const fail: { set?: string; run?: string; get?: string; pick?: string } = {};
  let picked: string | null = '/home/w/backups';
  let clock = 1_800_000_000;
  const commands: BackupCommands = {
    getSettings: async () => {
      calls.push('get');
      if (fail.get) throw fail.get;
      return { ...stored };
    },
    setSettings: async (input: BackupSettingsInput) => {
      calls.push(`set ${input.enabled} ${input.interval} ${input.directory}`);
      if (fail.set) throw fail.set;
      stored = { ...stored, ...input };
      return { ...stored };
    },
    pickDirectory: async () => {
      calls.push('pick');
      if (fail.pick) throw fail.pick;
      return picked;
    },
    run: async (): Promise<BackupResult> => {
      calls.push('run');
      if (fail.run) throw fail.run;
      const path = `${stored.directory}/sorvane-statistics-${clock}.json`;
      stored = { ...stored, lastBackupAt: clock, lastBackupPath: path };
      return { path, timestamp: clock++ };
    },
  };
  return {
    commands,
    calls,
    fail,
    choose: (path: string | null) => (picked = path),
    stored: () => stored,
  };
}

function scheduleOver(core: ReturnType<typeof fakeCore>, now = () => 1_800_000_000_000, flush = async () => {}) {
  const flushes: string[] = [];
  const schedule = new BackupSchedule(
    core.commands,
    async () => {
      flushes.push('flush');
      core.calls.push('flush');
      await flush();
    },
    now,
  );
  return { schedule, flushes };
}

describe('the backup flows', () => {
  it('on a first start with no settings, nothing runs', async () => {
    const core = fakeCore();
    const { schedule } = scheduleOver(core);
    await schedule.loadBackupSettings();
    await schedule.runScheduledBackup();
    expect(core.calls).toEqual(['get']);
    expect(schedule.directory).toBeNull();
  });

  it('choosing a folder while off stores it; switching on then backs up at once', async () => {
    const core = fakeCore();
    const { schedule } = scheduleOver(core);
    await schedule.loadBackupSettings();
    await schedule.chooseBackupFolder();
    expect(core.stored()).toMatchObject({ enabled: false, directory: '/home/w/backups' });
    expect(schedule.enabled).toBe(false);
    await schedule.toggleAutomaticBackups();
    expect(core.calls).toEqual([
      'get',
      'pick',
      'set false weekly /home/w/backups',
      'set true weekly /home/w/backups',
      'flush',
      'run',
    ]);
    expect(schedule.backupStatusMsg).toBe('Backed up to /home/w/backups/sorvane-statistics-1800000000.json');
    expect(schedule.lastBackupAt).toBe(1_800_000_000);
    expect(schedule.backupRunning).toBe(false);
  });

  it('a cancelled folder dialog changes nothing and says nothing', async () => {
    const core = fakeCore();
    core.choose(null);
    const { schedule } = scheduleOver(core);
    await schedule.chooseBackupFolder();
    expect(core.calls).toEqual(['pick']);
    expect(schedule.backupStatusMsg).toBe('');
  });

  it('switching on or backing up without a folder asks for one first', async () => {
    const core = fakeCore();
    const { schedule } = scheduleOver(core);
    await schedule.toggleAutomaticBackups();
    expect(schedule.backupStatusMsg).toBe('Choose a backup folder first.');
    await schedule.backupNow();
    expect(schedule.backupStatusMsg).toBe('Choose a backup folder first.');
    expect(core.calls).toEqual([]);
  });

  it('a folder the core refuses leaves the switch off with the core reason', async () => {
    const core = fakeCore({ directory: '/gone' });
    core.fail.set = 'Backup folder is not usable: Inspect selected directory: No such file or directory';
    const { schedule } = scheduleOver(core);
    await schedule.loadBackupSettings();
    await schedule.toggleAutomaticBackups();
    expect(schedule.enabled).toBe(false);
    expect(schedule.backupStatusMsg).toBe(
      'Could not save backup settings: Backup folder is not usable: Inspect selected directory: No such file or directory',
    );
    expect(core.calls).not.toContain('run');
  });

  it('runs a scheduled backup only when on, with a folder, and due', async () => {
    let now = 0;
    const core = fakeCore({ enabled: true, interval: 'daily', directory: '/b', lastBackupAt: 1_000 });
    const { schedule } = scheduleOver(core, () => now);
    await schedule.loadBackupSettings();
    now = 1_000_000 + 24 * HOUR - 1;
    await schedule.runScheduledBackup();
    expect(core.calls).toEqual(['get']);
    now = 1_000_000 + 24 * HOUR;
    await schedule.runScheduledBackup();
    expect(core.calls).toEqual(['get', 'flush', 'run']);
  });

  it('a settings file switched on without a folder runs no scheduled backup and says nothing', async () => {
    const core = fakeCore({ enabled: true, interval: 'daily', directory: null, lastBackupAt: null });
    const { schedule } = scheduleOver(core);
    await schedule.loadBackupSettings();
    await schedule.runScheduledBackup();
    expect(core.calls).toEqual(['get']);
    expect(schedule.backupStatusMsg).toBe('');
  });

  it('a failed flush prevents the backup and a failed backup is tried again at the next check', async () => {
    const core = fakeCore({ enabled: true, interval: 'daily', directory: '/b' });
    let flushFails = true;
    const { schedule } = scheduleOver(core, undefined, async () => {
      if (flushFails) throw new Error('statistics are already in use by another process');
    });
    await schedule.loadBackupSettings();
    await schedule.runScheduledBackup();
    expect(schedule.backupStatusMsg).toBe('Backup failed: statistics are already in use by another process');
    expect(core.calls).not.toContain('run');
    flushFails = false;
    core.fail.run = 'Could not write backup file: No space left on device';
    await schedule.runScheduledBackup();
    expect(schedule.backupStatusMsg).toBe('Backup failed: Could not write backup file: No space left on device');
    expect(schedule.lastBackupAt).toBeNull();
    delete core.fail.run;
    await schedule.runScheduledBackup();
    expect(schedule.backupStatusMsg).toMatch(/^Backed up to \/b\//);
  });

  it('changing the interval is stored only while on', async () => {
    const core = fakeCore({ directory: '/b' });
    const { schedule } = scheduleOver(core);
    await schedule.loadBackupSettings();
    await schedule.changeBackupInterval('monthly');
    expect(core.calls).toEqual(['get']);
    await schedule.toggleAutomaticBackups();
    await schedule.changeBackupInterval('daily');
    expect(core.calls.at(-1)).toBe('set true daily /b');
  });

  it('a settings file the core cannot read is reported and the panel keeps its values', async () => {
    const core = fakeCore();
    core.fail.get = 'parse backup settings: missing field `interval` at line 3, column 1';
    const { schedule } = scheduleOver(core);
    await schedule.loadBackupSettings();
    expect(schedule.backupStatusMsg).toBe(
      'Could not load backup settings: parse backup settings: missing field `interval` at line 3, column 1',
    );
    expect(schedule.interval).toBe('weekly');
  });

  it('marks a backup as running until it ends', async () => {
    const core = fakeCore({ directory: '/b' });
    let release = () => {};
    const { schedule } = scheduleOver(core, undefined, () => new Promise<void>((resolve) => (release = resolve)));
    await schedule.loadBackupSettings();
    const running = schedule.backupNow();
    expect(schedule.backupRunning).toBe(true);
    release();
    await running;
    expect(schedule.backupRunning).toBe(false);
  });
});
