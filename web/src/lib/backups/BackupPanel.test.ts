// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { backupPanel } from './area';
import BackupPanel from './BackupPanel.svelte';
import { BackupSchedule } from './schedule.svelte';

afterEach(cleanup);

const text = (element: HTMLElement) => element.textContent?.replace(/\s+/g, ' ').trim() ?? '';

function renderPanel(directory: string | null = null) {
  const runs: string[] = [];
  const schedule = new BackupSchedule(
    {
      getSettings: async () => ({ enabled: false, interval: 'weekly', directory, lastBackupAt: null, lastBackupPath: null }),
      setSettings: async (input) => ({ ...input, lastBackupAt: null, lastBackupPath: null }),
      pickDirectory: async () => '/home/w/backups',
      run: async () => {
        runs.push('run');
        return { path: '/home/w/backups/sorvane-statistics-20260510-223000.json', timestamp: 1_778_452_200 };
      },
    },
    async () => {},
  );
  const view = render(BackupPanel, backupPanel(schedule));
  return { ...view, schedule, runs };
}

describe('the statistics backups block', () => {
  it('on a first start shows Off with no folder, and the interval and the run button disabled', async () => {
    const { container, schedule } = renderPanel();
    await schedule.loadBackupSettings();
    await tick();
    expect(text(container)).toContain('Automatic backups Off · No folder chosen');
    const toggle = screen.getByRole('switch');
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(toggle.classList.contains('on')).toBe(false);
    expect(toggle.getAttribute('aria-label')).toBe('Turn on automatic statistics backups');
    expect((screen.getByLabelText('Backup frequency') as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Back up now' }) as HTMLButtonElement).disabled).toBe(true);
    expect(text(container)).not.toContain('Last backup');
  });

  it('a chosen folder shows next to Off and enables a backup, whose path and time then show', async () => {
    const { container, schedule, runs } = renderPanel();
    await fireEvent.click(screen.getByRole('button', { name: 'Choose folder…' }));
    await schedule.chooseBackupFolder();
    await tick();
    expect(text(container)).toContain('Off · /home/w/backups');
    const run = screen.getByRole('button', { name: 'Back up now' }) as HTMLButtonElement;
    expect(run.disabled).toBe(false);
    await fireEvent.click(run);
    await schedule.backupNow();
    await tick();
    expect(runs.length).toBeGreaterThan(0);
    expect(screen.getByRole('status').textContent).toBe(
      'Backed up to /home/w/backups/sorvane-statistics-20260510-223000.json',
    );
    expect(text(container)).toContain(`Last backup: ${new Date(1_778_452_200_000).toLocaleString()}`);
  });

  it('the switch turns on and names the way back', async () => {
    const { schedule } = renderPanel('/home/w/backups');
    await schedule.loadBackupSettings();
    await schedule.toggleAutomaticBackups();
    await tick();
    const toggle = screen.getByRole('switch');
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(toggle.classList.contains('on')).toBe(true);
    expect(toggle.getAttribute('aria-label')).toBe('Turn off automatic statistics backups');
    expect((screen.getByLabelText('Backup frequency') as HTMLSelectElement).disabled).toBe(false);
    expect(
      [...(screen.getByLabelText('Backup frequency') as HTMLSelectElement).options].map((o) => [o.value, o.text]),
    ).toEqual([
      ['daily', 'Every day'],
      ['every3days', 'Every 3 days'],
      ['weekly', 'Every week'],
      ['monthly', 'Every month'],
    ]);
  });
});
