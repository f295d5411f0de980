// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Frame, noticeTier } from './frame.svelte';

beforeEach(() => {
  localStorage.clear();
  document.body.className = '';
});

describe('the frame', () => {
  it('starts dark, with the side panel open on the explorer and the publish panel shown', () => {
    const frame = new Frame({ isMac: false });
    expect([frame.dark, frame.sidePanelOpen, frame.sideView, frame.publishPanelShown]).toEqual([
      true,
      true,
      'explorer',
      true,
    ]);
  });

  it.each([
    [null, true],
    ['light', false],
    ['dark', true],
    ['LIGHT', true],
  ])('reads the stored theme %s as dark=%s', (stored, dark) => {
    if (stored !== null) localStorage.setItem('sorvane:theme', stored);
    expect(new Frame().dark).toBe(dark);
  });

  it('stores light then dark when the theme is toggled twice, with the body class in step', () => {
    const themes: boolean[] = [];
    const frame = new Frame({ onThemeChange: (dark) => themes.push(dark) });
    frame.toggleTheme();
    expect(localStorage.getItem('sorvane:theme')).toBe('light');
    expect(document.body.classList.contains('light')).toBe(true);
    frame.toggleTheme();
    expect(localStorage.getItem('sorvane:theme')).toBe('dark');
    expect(document.body.classList.contains('light')).toBe(false);
    expect(themes).toEqual([false, true]);
  });

  it('hides the publish panel with a body class and forgets it at the next start', () => {
    const frame = new Frame();
    frame.togglePublishPanel();
    expect(document.body.classList.contains('pane-hidden')).toBe(true);
    expect(new Frame().publishPanelShown).toBe(true);
  });

  it('switches, closes and opens side views as the rail buttons do', () => {
    let refreshed = 0;
    const frame = new Frame({ onSidePanelOpened: () => void refreshed++ });
    frame.selectSideView('scm');
    expect([frame.sidePanelOpen, frame.sideView]).toEqual([true, 'scm']);
    frame.selectSideView('scm');
    expect(frame.sidePanelOpen).toBe(false);
    expect(localStorage.getItem('sorvane:library')).toBe('closed');
    frame.selectSideView('history');
    expect([frame.sidePanelOpen, frame.sideView]).toEqual([true, 'history']);
    expect(localStorage.getItem('sorvane:sideView')).toBe('history');
    expect(refreshed).toBe(1);
  });

  it('reads an unknown side view as the explorer and "closed" as a closed panel', () => {
    localStorage.setItem('sorvane:sideView', 'files');
    localStorage.setItem('sorvane:library', 'closed');
    const frame = new Frame();
    expect([frame.sideView, frame.sidePanelOpen]).toEqual(['explorer', false]);
  });

  it('flushes the statistics before the view and focuses the way back after it', async () => {
    const order: string[] = [];
    const frame = new Frame({
      flushStatisticsBeforeView: async () => void order.push('flush'),
      onEditorShown: () => order.push('measure'),
    });
    const heading = document.createElement('h1');
    heading.tabIndex = -1;
    const button = document.createElement('button');
    document.body.append(heading, button);
    frame.statisticsHeading = heading;
    frame.statisticsButton = button;
    await frame.openStatisticsView();
    expect(frame.view).toBe('statistics');
    expect(document.activeElement).toBe(heading);
    await frame.closeStatisticsView();
    expect(frame.view).toBe('editor');
    expect(document.activeElement).toBe(button);
    expect(order).toEqual(['flush', 'measure']);
  });

  it('opens the statistics view even when the flush fails', async () => {
    const frame = new Frame({ flushStatisticsBeforeView: () => Promise.reject(new Error('locked')) });
    await frame.openStatisticsView();
    expect(frame.view).toBe('statistics');
  });

  it('drops a trophy notice after five seconds, restarting for a newer one', () => {
    vi.useFakeTimers();
    const frame = new Frame();
    const notice = { achievements: [], metadata: [], message: 'First words' };
    frame.showTrophyNotice(notice);
    vi.advanceTimersByTime(4_000);
    frame.showTrophyNotice({ ...notice, message: 'Second' });
    vi.advanceTimersByTime(4_000);
    expect(frame.trophyNotice?.message).toBe('Second');
    vi.advanceTimersByTime(1_000);
    expect(frame.trophyNotice).toBeNull();
    vi.useRealTimers();
  });

  it('keeps the expanded settings group across openings unless another is asked for', () => {
    const frame = new Frame();
    frame.toggleSettingsGroup('git');
    frame.openSettings();
    frame.closeSettings();
    frame.openSettings();
    expect(frame.settingsGroup).toBe('git');
    frame.openSettings('medium');
    expect([frame.settingsOpen, frame.settingsGroup]).toEqual([true, 'medium']);
    frame.toggleSettingsGroup('medium');
    expect(frame.settingsGroup).toBeNull();
  });
});

describe('trophy tiers', () => {
  it.each([
    [['bronze', 'gold'], 'gold'],
    [['bronze', 'silver'], 'silver'],
    [['bronze'], 'bronze'],
    [[], 'gold'],
  ])('%j gives %s', (tiers, tier) => {
    const metadata = (tiers as ('bronze' | 'silver' | 'gold')[]).map((t) => ({ tier: t }));
    expect(noticeTier({ achievements: [], metadata, message: '' })).toBe(tier);
  });
});
