// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { localDayKey } from '../local-day';
import { closestNextTrophy, dayCellColours, percentOf, trophyEntries } from './cabinet';
import type { StatisticsSnapshot } from './snapshot';
import StatisticsPage from './StatisticsPage.svelte';
import { toStatisticsError } from '../shell/commands';
import { statisticsActions } from './area';
import { StatisticsClient } from './client';
import { ShownStatistics } from './shown-state.svelte';
import StatisticsView from './StatisticsView.svelte';
import { FakeStatisticsCore, makeSnapshot } from './testing/fake-core';

afterEach(cleanup);

// The cabinet mounts 100 cards with their marks; jsdom takes a while for that on a busy machine.
const MOUNTS = { timeout: 90_000 };
const SETTLED = { timeout: 20_000 };

function renderPage(
  props: {
    snapshot?: StatisticsSnapshot | null;
    loading?: boolean;
    error?: string | null;
    onExport?: () => Promise<string | null>;
    onImport?: () => Promise<boolean>;
  } = {},
) {
  const calls: unknown[][] = [];
  const record =
    <T = void>(name: string, answer?: T) =>
    async (...args: unknown[]): Promise<T> => {
      calls.push([name, ...args]);
      return answer as T;
    };
  const view = render(StatisticsPage, {
    snapshot: props.snapshot === undefined ? makeSnapshot() : props.snapshot,
    loading: props.loading ?? false,
    error: props.error ?? null,
    onEnable: record('enable'),
    onPauseResume: record('pauseResume'),
    onNotificationPreferenceChange: record('notifications'),
    onReset: record('reset'),
    onExport: props.onExport ?? record<string | null>('export', '/tmp/s.json'),
    onImport: props.onImport ?? record<boolean>('import', true),
    onRetry: record('retry'),
  });
  return { ...view, calls };
}

/** A store in use: tracking on, some words, the first trophies unlocked. */
function usedSnapshot(fields: Partial<StatisticsSnapshot> = {}): StatisticsSnapshot {
  const snapshot = makeSnapshot({ hasBeenEnabled: true, preferences: { enabled: true, notificationsEnabled: true }, ...fields });
  snapshot.lifetime.authoredWords = 1250;
  snapshot.lifetime.authoredGraphemes = 6000;
  for (const progress of snapshot.achievements) {
    if (progress.id === 'write.first_spark' || progress.id === 'character.first_mark') {
      progress.current = 1;
      progress.unlockedOn = '2026-05-01';
    }
    if (progress.id === 'volume.two_thousand_five_hundred') progress.current = 1250;
  }
  return snapshot;
}

const text = (container: HTMLElement) => container.textContent?.replace(/\s+/g, ' ') ?? '';

describe('the view it shows', MOUNTS, () => {
  it.each([
    ['loading', { snapshot: null, loading: true }, 'Loading your private writing history...'],
    ['unavailable after an error', { snapshot: usedSnapshot(), error: 'locked' }, 'Statistics are unavailable.'],
    ['unavailable without a snapshot', { snapshot: null }, 'Statistics are unavailable.'],
    ['first run', { snapshot: makeSnapshot() }, 'A quiet cabinet of writing done directly in Sorvane.'],
    ['paused', { snapshot: usedSnapshot({ preferences: { enabled: false, notificationsEnabled: false } }) }, 'Tracking paused'],
    ['main', { snapshot: usedSnapshot() }, 'Your private trophies'],
  ])('%s', (_name, props, expected) => {
    const { container } = renderPage(props);
    expect(text(container)).toContain(expected);
    expect(screen.getByRole('region', { name: 'Statistics and trophy cabinet' })).toBeTruthy();
  });

  it('shows the error text on the unavailable view and retries through its callback', async () => {
    const { container, calls } = renderPage({ snapshot: usedSnapshot(), error: 'io: {"operation":"write"}' });
    expect(text(container)).toContain('io: {"operation":"write"}');
    await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(calls).toEqual([['retry']]);
  });

  it.each([
    ['with no snapshot', null],
    ['over a snapshot', 'used'],
  ])('says on the unavailable view why the file restored from a backup was refused, and keeps its error (%s)', async (_what, held) => {
    const refused = 'the selected file is not a valid Sorvane statistics export: expected value at line 1 column 1';
    const error = 'io: {"operation":"open statistics store","message":"locked by another process"}';
    const { container } = renderPage({
      snapshot: held ? usedSnapshot() : null,
      error,
      onImport: async () => Promise.reject(new Error(refused)),
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup file' }));
    await vi.waitFor(() => expect(container.querySelector('.panel [role="status"]')?.textContent).toBe(refused), SETTLED);
    expect(text(container)).toContain('Statistics are unavailable.');
    expect(text(container)).toContain(error);
    await vi.waitFor(() => expect(document.activeElement?.tagName).toBe('H1'), SETTLED);
  });

  it('says the unavailable view\'s own error once when restoring fails with it, and nothing when the dialog is cancelled', async () => {
    const error = 'io: {"operation":"import statistics","message":"Permission denied"}';
    const failing = renderPage({ snapshot: null, error, onImport: async () => Promise.reject(new Error(error)) });
    await fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup file' }));
    await vi.waitFor(() => expect(document.activeElement?.tagName).toBe('H1'), SETTLED);
    expect(text(failing.container).split(error)).toHaveLength(2);
    cleanup();
    const cancelled = renderPage({ snapshot: null, error, onImport: async () => false });
    await fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup file' }));
    await vi.waitFor(() => expect(document.activeElement?.tagName).toBe('H1'), SETTLED);
    expect(cancelled.container.querySelector('.panel [role="status"]')).toBeNull();
  });

  it('previews the 1st, 6th and 9th trophies on the first run, and turns everything on', async () => {
    const { container, calls } = renderPage();
    expect([...container.querySelectorAll('.preview strong')].map((e) => e.textContent)).toEqual([
      'First Spark',
      'Five Thousand',
      'Deep Library',
    ]);
    await fireEvent.click(screen.getByRole('button', { name: 'Turn on trophies & notices' }));
    expect(calls).toEqual([['enable']]);
  });

  it('on the first run shows the header and the first-run panel alone', () => {
    const { container } = renderPage({ snapshot: makeSnapshot() });
    const page = container.querySelector('.statistics-page')!;
    expect([...page.children].map((child) => child.className.split(' ')[0])).toEqual(['head', 'panel']);
    for (const heading of ['Counting and privacy', 'Privacy controls', 'Backup']) {
      expect(screen.queryByRole('heading', { name: heading })).toBeNull();
    }
    expect(screen.queryByRole('button', { name: 'Export to file…' })).toBeNull();
  });
});

describe('reopening the view', MOUNTS, () => {
  it('starts the filters, the selected trophy and the message again while the page stays mounted', async () => {
    const { container, rerender } = renderPage({ snapshot: usedSnapshot() });
    const page = container.querySelector('.statistics-page');
    const count = () => container.querySelector('.count')?.textContent;
    await fireEvent.click(screen.getByRole('button', { name: 'Locked' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Silver' }));
    const select = container.querySelector('select')!;
    select.value = 'rhythm';
    await fireEvent.change(select);
    const filtered = count();
    await fireEvent.click(screen.getByRole('button', { name: 'Export to file…' }));
    await vi.waitFor(() => expect(container.querySelector('.message')?.textContent).not.toBe(''), SETTLED);
    expect(filtered).not.toBe('100 trophies shown');

    await rerender({ open: false });
    await rerender({ open: true });
    expect(container.querySelector('.statistics-page')).toBe(page);
    expect(count()).toBe('100 trophies shown');
    expect(container.querySelector('select')!.value).toBe('all');
    expect(screen.getAllByRole('button', { name: 'All' }).map((b) => b.getAttribute('aria-pressed'))).toEqual(['true', 'true']);
    expect(container.querySelector('.message')?.textContent).toBe('');

    await fireEvent.click(container.querySelector<HTMLElement>('[data-trophy-id="write.first_spark"]')!);
    expect(text(container)).toContain('Trophy earned');
    await rerender({ open: false });
    await rerender({ open: true });
    expect(text(container)).not.toContain('Trophy earned');
    expect(text(container)).toContain('Your private trophies');
  });

  it('keeps a message of an export begun before the view closed out of the reopened view', async () => {
    let finish: (path: string | null) => void = () => {};
    const { container, rerender } = renderPage({
      snapshot: usedSnapshot(),
      onExport: () => new Promise((resolve) => (finish = resolve)),
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Export to file…' }));
    await rerender({ open: false });
    await rerender({ open: true });
    finish('/tmp/s.json');
    await tick();
    await tick();
    expect(container.querySelector('.message')?.textContent).toBe('');
  });
});

describe('the cabinet', MOUNTS, () => {
  it('filters by status, tier and category, with the count line, and clears the filters', async () => {
    const { container } = renderPage({ snapshot: usedSnapshot() });
    const count = () => container.querySelector('.count')?.textContent;
    expect(count()).toBe('100 trophies shown');
    expect(text(container)).toContain('2 / 100 unlocked');
    await fireEvent.click(screen.getByRole('button', { name: 'Unlocked' }));
    expect(count()).toBe('2 trophies shown');
    expect(screen.getByRole('button', { name: 'Unlocked' }).getAttribute('aria-pressed')).toBe('true');
    await fireEvent.click(screen.getByRole('button', { name: 'Gold' }));
    expect(count()).toBe('0 trophies shown');
    expect(text(container)).toContain('No trophies match these filters.');
    await fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
    expect(count()).toBe('100 trophies shown');
    const select = container.querySelector('select')!;
    select.value = 'rhythm';
    await fireEvent.change(select);
    expect(count()).toBe('10 trophies shown');
  });

  it('shows a locked trophy with its percentage and progress bar', () => {
    const { container } = renderPage({ snapshot: usedSnapshot() });
    const card = container.querySelector('[data-trophy-id="volume.two_thousand_five_hundred"]')!;
    expect(card.getAttribute('aria-label')).toBe('Fuller Page: Locked. 1,250 / 2,500 authored words. View details');
    const item = card.closest('li')!;
    expect(text(item)).toContain('Locked · 1,250 / 2,500 authored words 50%');
    const bar = item.querySelector('[role="progressbar"]')!;
    expect([bar.getAttribute('aria-valuenow'), bar.getAttribute('aria-valuemax')]).toEqual(['1250', '2500']);
    expect(bar.getAttribute('style')).toContain('transparent 50%, var(--line) 50%');
  });

  it('names the closest next trophy: the largest share, ties to the smaller target', () => {
    const snapshot = usedSnapshot();
    const entries = trophyEntries(snapshot);
    expect(closestNextTrophy(entries)?.trophy.id).toBe('volume.two_thousand_five_hundred');
    expect(percentOf({ current: 1, target: 3 })).toBe(33);
    for (const progress of snapshot.achievements) progress.unlockedOn = '2026-05-01';
    expect(closestNextTrophy(trophyEntries(snapshot))).toBeNull();
  });

  it.each([
    [120, 480, '#C98F52'],
    [480, 480, 'var(--amber)'],
    [0, 480, 'var(--line)'],
    [470, 480, '#FFC96E'],
    [10, 480, '#4C89AE'],
  ])('colours a day of %i words against a best of %i as %s', (words, most, colour) => {
    expect(dayCellColours(words, most).background).toBe(colour);
  });

  it('lists the last seven days ending today, with the qualified ones marked', () => {
    const today = localDayKey(new Date());
    const { container } = renderPage({
      snapshot: usedSnapshot({ recentDays: { [today]: { authoredWords: 30, authoredGraphemes: 150, qualified: true } } }),
    });
    const rows = [...container.querySelectorAll('.week li')];
    expect(rows).toHaveLength(7);
    expect(rows[6].classList.contains('qualified')).toBe(true);
    expect(rows[6].getAttribute('aria-label')).toMatch(/: 30 authored words, qualifying day$/);
    expect(rows[0].getAttribute('aria-label')).toMatch(/: 0 authored words, no qualifying activity$/);
  });

  it('opens a trophy and gives the focus back to its card when going back', async () => {
    const { container } = renderPage({ snapshot: usedSnapshot() });
    const card = container.querySelector<HTMLElement>('[data-trophy-id="write.first_spark"]')!;
    await fireEvent.click(card);
    expect(text(container)).toContain('Trophy earned');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('First Spark');
    await fireEvent.keyDown(container.querySelector('.statistics-page')!, { key: 'Escape' });
    await tick();
    expect(document.activeElement?.getAttribute('data-trophy-id')).toBe('write.first_spark');
  });
});

describe('actions', MOUNTS, () => {
  it.each([
    ['export', 'Export to file…'],
    ['import', 'Import from file…'],
  ])('disables export and import while an %s runs', async (kind, label) => {
    HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
      this.open = true;
    };
    HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
      this.open = false;
    };
    let finish: () => void = () => {};
    let calls = 0;
    const hold = <T,>(answer: T) => () => {
      calls++;
      return new Promise<T>((resolve) => (finish = () => resolve(answer)));
    };
    const { container } = renderPage({ snapshot: usedSnapshot(), onExport: hold('/tmp/s.json'), onImport: hold(true) });
    const buttons = () =>
      ['Export to file…', 'Import from file…'].map((name) => (screen.getByRole('button', { name }) as HTMLButtonElement).disabled);
    expect(buttons()).toEqual([false, false]);
    await fireEvent.click(screen.getByRole('button', { name: label }));
    if (kind === 'import') await fireEvent.click(screen.getByRole('button', { name: 'Choose file and replace', hidden: true }));
    await tick();
    expect(buttons()).toEqual([true, true]);
    await fireEvent.click(screen.getByRole('button', { name: 'Export to file…' }));
    expect(calls).toBe(1);
    finish();
    await vi.waitFor(() => expect(buttons()).toEqual([false, false]), SETTLED);
    expect(container.querySelector('.message')?.textContent).toBe(
      kind === 'export' ? 'Export saved. Nothing left this device unless you moved the file yourself.' : 'Import complete.',
    );
  });

  it('asks before deleting everything and gives the focus back to the opener on Cancel', async () => {
    HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
      this.open = true;
    };
    HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
      this.open = false;
    };
    const { calls } = renderPage({ snapshot: usedSnapshot() });
    const opener = screen.getByRole('button', { name: 'Delete all statistics and trophies' });
    opener.focus();
    await fireEvent.click(opener);
    await tick();
    const cancel = screen.getAllByRole('button', { name: 'Cancel', hidden: true })[0];
    expect(document.activeElement).toBe(cancel);
    await fireEvent.click(cancel);
    expect(document.activeElement).toBe(opener);
    await fireEvent.click(opener);
    await fireEvent.click(screen.getByRole('button', { name: 'Delete everything', hidden: true }));
    await vi.waitFor(() => expect(calls).toEqual([['reset']]), SETTLED);
    await vi.waitFor(() => expect(document.activeElement?.tagName).toBe('H1'), SETTLED);
  });

  it('says why an import file was refused on the page it stays on, and brings the line into view', async () => {
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.textContent ?? '');
    };
    const refused = 'the selected file is not a valid Sorvane statistics export: EOF while parsing an object at line 4 column 0';
    const { container } = renderPage({ snapshot: usedSnapshot(), onImport: async () => Promise.reject(new Error(refused)) });
    const heading = screen.getByRole('heading', { level: 1 });
    const focus = vi.spyOn(heading, 'focus');
    await fireEvent.click(screen.getByRole('button', { name: 'Import from file…' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Choose file and replace' }));
    await vi.waitFor(() => expect(container.querySelector('.message')?.textContent).toBe(refused), SETTLED);
    await vi.waitFor(() => expect(focus).toHaveBeenCalledWith({ preventScroll: true }), SETTLED);
    expect(scrolled.at(-1)).toBe(refused);
    expect(text(container)).toContain('Your private trophies');
  });

  it('tells how the export went, and turns a switch and keeps the focus on it', async () => {
    const { container, calls } = renderPage({ snapshot: usedSnapshot() });
    await fireEvent.click(screen.getByRole('button', { name: 'Export to file…' }));
    await vi.waitFor(() =>
      expect(container.querySelector('.message')?.textContent).toBe(
        'Export saved. Nothing left this device unless you moved the file yourself.',
      ),
    SETTLED);
    const tracking = screen.getByRole('switch', { name: 'Pause tracking' });
    await fireEvent.click(tracking);
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('data-privacy-control')).toBe('tracking'), SETTLED);
    expect(calls).toEqual([['export'], ['pauseResume', false]]);
  });
});

// The page over a real client and its fake core, wired as the statistics area wires them.
describe('the refusal of a file restored on the unavailable view', MOUNTS, () => {
  const refused = 'the selected file is not a valid Sorvane statistics export: expected value at line 1 column 1';
  const unrelated = { code: 'io', details: { operation: 'write statistics', message: 'No space left on device' } };

  function mountWithClient() {
    const core = new FakeStatisticsCore();
    const shown = new ShownStatistics();
    const client = new StatisticsClient(core, { onStateChange: (state) => (shown.state = state) });
    const view = render(StatisticsView, {
      shown,
      actions: statisticsActions(() => client, () => {}),
      backupPanel: () => null,
      onBackToEditor: () => {},
      bindHeading: () => {},
    });
    return { ...view, core, client };
  }

  it.each([
    ['a reset', 'reset'],
    ['a load in the background', 'load'],
    ['a load in the background that fails the same way', 'load again'],
  ])('goes with its error after %s, and never stands beside the next error', async (_what, step) => {
    const { container, core, client } = mountWithClient();
    core.failNext('get', toStatisticsError({ code: 'corruptState' }));
    await client.load().catch(() => {});
    await vi.waitFor(() => expect(text(container)).toContain('Statistics are unavailable.'), SETTLED);
    core.failNext('import', toStatisticsError({ code: 'importFileInvalid', details: { message: 'expected value at line 1 column 1' } }));
    await fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup file' }));
    await vi.waitFor(() => expect(container.querySelector('.panel [role="status"]')?.textContent).toBe(refused), SETTLED);

    if (step === 'reset') {
      await fireEvent.click(screen.getByRole('button', { name: 'Reset statistics' }));
      await fireEvent.click(screen.getByRole('button', { name: 'Delete everything', hidden: true }));
      await vi.waitFor(() => expect(text(container)).toContain('A quiet cabinet of writing done directly in Sorvane.'), SETTLED);
    } else if (step === 'load') {
      await client.load();
      await vi.waitFor(() => expect(text(container)).not.toContain('Statistics are unavailable.'), SETTLED);
    } else {
      core.failNext('get', toStatisticsError({ code: 'corruptState' }));
      await client.load().catch(() => {});
      await tick();
    }
    expect(text(container)).not.toContain(refused);

    core.failNext('get', toStatisticsError(unrelated));
    await client.load().catch(() => {});
    await vi.waitFor(() => expect(text(container)).toContain('No space left on device'), SETTLED);
    expect(text(container)).toContain('Statistics are unavailable.');
    expect(text(container)).not.toContain(refused);
    client.destroy();
  });

  it('is said in the cabinet when a load succeeded while the file dialog was open', async () => {
    const { container, core, client } = mountWithClient();
    core.failNext('get', toStatisticsError({ code: 'corruptState' }));
    await client.load().catch(() => {});
    await vi.waitFor(() => expect(text(container)).toContain('Statistics are unavailable.'), SETTLED);
    const dialog = core.hold('import');
    core.failNext('import', toStatisticsError({ code: 'importFileInvalid', details: { message: 'expected value at line 1 column 1' } }));
    await fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup file' }));
    const held = await dialog;
    // The new-day check loads the statistics while the file dialog is open.
    await client.load();
    held.release();
    await vi.waitFor(() => expect(text(container)).toContain('Your private trophies'), SETTLED);
    await vi.waitFor(() => expect(container.querySelector('.message[role="status"]')?.textContent).toBe(refused), SETTLED);
    client.destroy();
  });
});
