import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BATCH_TIMER_MS,
  CLIENT_MESSAGES,
  MAX_BATCHES,
  NOTICE_REARM_MS,
  StatisticsClient,
  splitDelta,
  type AchievementNotice,
  type StatisticsClientState,
} from './client';
import { toStatisticsError } from '../shell/commands';
import { FakeStatisticsCore } from './testing/fake-core';

const words = (authoredWords: number, authoredGraphemes = authoredWords * 5) => ({ authoredWords, authoredGraphemes });

let core: FakeStatisticsCore;
let client: StatisticsClient;
let notices: AchievementNotice[];
let states: StatisticsClientState[];
let now: number;
let ids: number;

function makeClient(): StatisticsClient {
  return new StatisticsClient(
    core,
    { onStateChange: (state) => states.push(state), onAchievementsUnlocked: (notice) => notices.push(notice) },
    { now: () => now, newBatchId: () => `00000000-0000-4000-8000-${String(++ids).padStart(12, '0')}` },
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  core = new FakeStatisticsCore();
  notices = [];
  states = [];
  now = 0;
  ids = 0;
  client = makeClient();
});

afterEach(() => {
  client.destroy();
  vi.useRealTimers();
});

/** Lets every promise that can settle settle. */
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('batches', () => {
  it('seals a batch that would pass 5,000 words: three deltas of 2,000 give 4,000 and 2,000', async () => {
    await client.load();
    for (let i = 0; i < 3; i++) client.recordActivity(words(2000, 2000));
    await client.flush();
    expect(core.recorded.map((r) => r.authoredWords)).toEqual([4000, 2000]);
    expect(core.state.lifetime.authoredWords).toBe(6000);
  });

  it('splits one delta above the limits into batches the core accepts', async () => {
    await client.load();
    client.recordActivity(words(12_001, 120_001));
    await client.flush();
    expect(core.recorded.map((r) => [r.authoredWords, r.authoredGraphemes])).toEqual([
      [4001, 40001],
      [4000, 40000],
      [4000, 40000],
    ]);
    expect(client.state.error).toBeNull();
  });

  it.each([
    [words(5000, 50000), 1],
    [words(5001, 5001), 2],
    [words(3, 120_000), 3],
    [words(10_000, 10_000), 2],
  ])('splits %o into %i pieces within the limits, each with no more words than graphemes', (delta, count) => {
    const pieces = splitDelta(delta);
    expect(pieces).toHaveLength(count);
    for (const piece of pieces) {
      expect(piece.authoredWords).toBeLessThanOrEqual(Math.min(5000, piece.authoredGraphemes));
      expect(piece.authoredGraphemes).toBeLessThanOrEqual(50000);
    }
    expect(pieces.reduce((sum, p) => sum + p.authoredWords, 0)).toBe(delta.authoredWords);
    expect(pieces.reduce((sum, p) => sum + p.authoredGraphemes, 0)).toBe(delta.authoredGraphemes);
  });

  it('sends a batch 10 s after its first delta while typing goes on; later deltas open a new one', async () => {
    await client.load();
    client.recordActivity(words(1));
    await vi.advanceTimersByTimeAsync(BATCH_TIMER_MS - 1);
    client.recordActivity(words(1));
    expect(core.recorded).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.recorded.map((r) => r.authoredWords)).toEqual([2]);
    client.recordActivity(words(3));
    await vi.advanceTimersByTimeAsync(BATCH_TIMER_MS);
    expect(core.recorded.map((r) => r.authoredWords)).toEqual([2, 3]);
    expect(new Set(core.recorded.map((r) => r.batchId)).size).toBe(2);
    expect(core.recorded.every((r) => r.trackingEpoch === 1)).toBe(true);
  });

  it('drops activity while tracking is off, and opens no batch', async () => {
    core = new FakeStatisticsCore({ enabled: false, notificationsEnabled: false });
    client = makeClient();
    await client.load();
    client.recordActivity(words(5));
    await vi.advanceTimersByTimeAsync(BATCH_TIMER_MS);
    await client.flush();
    expect(core.callsOf('record')).toHaveLength(0);
    expect(client.pendingActivity()).toEqual(words(0, 0));
  });

  it('counts typing during the first load once the snapshot shows tracking on, and not when off', async () => {
    const held = core.hold('get');
    const loading = client.load();
    client.recordActivity(words(2, 10));
    client.recordActivity(words(1, 4));
    (await held).release();
    await loading;
    await client.flush();
    expect(core.recorded.map((r) => [r.authoredWords, r.authoredGraphemes])).toEqual([[3, 14]]);

    core = new FakeStatisticsCore({ enabled: false, notificationsEnabled: false });
    client = makeClient();
    const heldOff = core.hold('get');
    const loadingOff = client.load();
    client.recordActivity(words(2));
    (await heldOff).release();
    await loadingOff;
    await client.flush();
    expect(core.callsOf('record')).toHaveLength(0);
  });

  it('drops activity before the first load begins', async () => {
    client.recordActivity(words(2));
    await client.load();
    await client.flush();
    expect(core.callsOf('record')).toHaveLength(0);
  });

  it('keeps a refused batch and sends it again with the same id on retry, counted once', async () => {
    await client.load();
    client.recordActivity(words(2));
    core.failNext('record', new Error('io: {"operation":"write generation","message":"No space left on device"}'));
    await expect(client.flush()).rejects.toThrow('io: {"operation":"write generation"');
    expect(client.state.error?.message).toMatch(/^io: /);
    client.recordActivity(words(9));
    expect(client.pendingActivity()).toEqual(words(2));
    await client.retry();
    expect(client.state.error).toBeNull();
    const sent = core.callsOf('record') as { batchId: string }[];
    expect(sent.map((r) => r.batchId)).toEqual([sent[0].batchId, sent[0].batchId]);
    expect(core.state.lifetime.authoredWords).toBe(2);
  });

  it('pauses activity with a full queue and resumes once the queue drains', async () => {
    await client.load();
    const held = core.hold('record');
    for (let i = 0; i < MAX_BATCHES; i++) {
      client.recordActivity(words(5000, 5000));
    }
    expect(client.state.error).toBeNull();
    client.recordActivity(words(5000, 5000));
    expect(client.state.error?.message).toBe(CLIENT_MESSAGES.queueFull);
    client.recordActivity(words(1));
    const flushing = client.flush();
    (await held).release();
    await flushing;
    expect(core.recorded).toHaveLength(MAX_BATCHES);
    expect(client.state.error).toBeNull();
    client.recordActivity(words(1));
    await client.flush();
    expect(core.recorded).toHaveLength(MAX_BATCHES + 1);
  });
});

describe('replacements', () => {
  it('ignores the answer of a batch in flight when a reset comes, and counts new activity under the new epoch', async () => {
    await client.load();
    client.recordActivity(words(4));
    const held = core.hold('record');
    const flushing = client.flush();
    const record = await held;
    const resetting = client.reset();
    expect(client.state.resetting).toBe(true);
    record.release();
    await flushing;
    expect(await resetting).toBe(true);
    // The reset came after the batch in the core; the client kept none of it.
    expect(client.state.snapshot?.lifetime.authoredWords).toBe(0);
    expect(client.state.snapshot?.trackingEpoch).toBe(2);
    await client.setTrackingEnabled(true);
    client.recordActivity(words(6));
    await client.flush();
    expect(core.recorded.map((r) => [r.trackingEpoch, r.authoredWords])).toEqual([
      [1, 4],
      [2, 6],
    ]);
    expect(client.state.snapshot?.lifetime.authoredWords).toBe(6);
  });

  it('drops queued activity on reset, also when the import is then cancelled', async () => {
    await client.load();
    client.recordActivity(words(3));
    core.importAnswer = null;
    expect(await client.import()).toBe(false);
    await client.flush();
    expect(core.callsOf('record')).toHaveLength(0);
    expect(client.state.importing).toBe(false);
  });

  it.each([
    [
      { code: 'importFileInvalid', details: { message: 'EOF while parsing an object at line 4 column 0' } },
      'the selected file is not a valid Sorvane statistics export: EOF while parsing an object at line 4 column 0',
    ],
    [{ code: 'futureSchema', details: { found: 3, supported: 2 } }, 'statistics schema version 3 is newer than supported version 2'],
  ])('keeps its statistics when the core refuses an import file: %j', async (rejection, sentence) => {
    await client.load();
    client.recordActivity(words(3));
    await client.flush();
    core.failNext('import', toStatisticsError(rejection));
    await expect(client.import()).rejects.toThrow(sentence);
    expect(client.state).toMatchObject({ importing: false, available: true, error: null });
    expect(client.state.snapshot?.lifetime.authoredWords).toBe(3);
    client.recordActivity(words(2));
    await client.flush();
    expect(core.state.lifetime.authoredWords).toBe(5);
  });

  it.each([
    ['refused', { code: 'importFileInvalid', details: { message: 'expected value at line 1 column 1' } }],
    ['cancelled', null],
  ])('keeps the error it holds when an import is %s: nothing changed', async (_what, rejection) => {
    core.failNext('get', { code: 'io', details: { operation: 'open statistics store', message: 'locked' } });
    await expect(client.load()).rejects.toBeTruthy();
    const held = client.state.error;
    expect(held).not.toBeNull();
    if (rejection) {
      core.failNext('import', toStatisticsError(rejection));
      await expect(client.import()).rejects.toThrow('the selected file is not a valid Sorvane statistics export');
    } else {
      core.importAnswer = null;
      expect(await client.import()).toBe(false);
    }
    expect(client.state).toMatchObject({ importing: false, available: false, snapshot: null });
    expect(client.state.error).toBe(held);
    expect(states.at(-1)?.error).toBe(held);
  });

  it.each([
    ['refused', 'opens', { code: 'importFileInvalid', details: { message: 'expected value at line 1 column 1' } }],
    ['cancelled', 'opens', null],
    ['cancelled', 'fails anew', null],
  ])('lets what a load found while the import dialog was open stand when the import is %s (the store %s)', async (_what, store, rejection) => {
    core.failNext('get', { code: 'io', details: { operation: 'open statistics store', message: 'locked' } });
    await expect(client.load()).rejects.toBeTruthy();
    const older = client.state.error;
    expect(older).not.toBeNull();
    // The dialog stays open until the test answers it.
    const dialog = core.hold('import');
    if (rejection) core.failNext('import', toStatisticsError(rejection));
    else core.importAnswer = null;
    const importing = client.import();
    const held = await dialog;
    // The new-day check meanwhile.
    if (store === 'fails anew') core.failNext('get', { code: 'corruptState' });
    await client.flush();
    await client.load().catch(() => {});
    const found = client.state.error;
    held.release();
    if (rejection) await expect(importing).rejects.toThrow('the selected file is not a valid Sorvane statistics export');
    else expect(await importing).toBe(false);
    expect(client.state.importing).toBe(false);
    if (store === 'fails anew') {
      expect(client.state.error).toBe(found);
      expect(client.state.error).not.toBe(older);
      return;
    }
    expect(client.state).toMatchObject({ available: true, error: null });
    expect(states.at(-1)).toMatchObject({ available: true, error: null });
    // Typed activity counts again at once, without a retry.
    client.recordActivity(words(2));
    await client.flush();
    expect(core.state.lifetime.authoredWords).toBe(2);
  });

  it('keeps a failed reset as the error and reports the replacement while it runs', async () => {
    await client.load();
    core.failNext('reset', new Error('locked'));
    await expect(client.reset()).rejects.toThrow('locked');
    expect(client.state).toMatchObject({ resetting: false, available: false });
    expect(client.state.error?.message).toBe('locked');
    expect(states.some((state) => state.resetting)).toBe(true);
  });
});

describe('exports and preferences', () => {
  it('sends waiting activity before it exports, so the file holds it', async () => {
    await client.load();
    client.recordActivity(words(7));
    const exported = client.export();
    await settle();
    expect(core.calls.map((c) => c.command)).toEqual(['get', 'record', 'export']);
    expect(await exported).toBe('/tmp/statistics.json');
  });

  it('runs preference changes in call order and sends nothing when a change changes nothing', async () => {
    await client.load();
    const first = client.setTrackingEnabled(false);
    const second = client.setNotificationsEnabled(false);
    const third = client.setNotificationsEnabled(false);
    await Promise.all([first, second, third]);
    expect(core.callsOf('setPreferences')).toEqual([
      { enabled: false, notificationsEnabled: true },
      { enabled: false, notificationsEnabled: false },
    ]);
  });

  it('refuses activity while a preference change is on its way and stores the activity before it', async () => {
    await client.load();
    client.recordActivity(words(2));
    const held = core.hold('setPreferences');
    const change = client.setNotificationsEnabled(false);
    client.recordActivity(words(50));
    await vi.advanceTimersByTimeAsync(0);
    (await held).release();
    await change;
    expect(core.recorded.map((r) => r.authoredWords)).toEqual([2]);
  });

  it('waits for queued preference changes before the last flush at close, and holds new activity back', async () => {
    await client.load();
    const held = core.hold('setPreferences');
    const change = client.setNotificationsEnabled(false);
    client.recordActivity(words(1));
    const closing = client.flushBeforeClose();
    (await held).release();
    await Promise.all([change, closing]);
    expect(core.calls.map((c) => c.command)).toEqual(['get', 'setPreferences']);
  });

  it('fails every call after destroy and drops activity', async () => {
    await client.load();
    client.destroy();
    client.recordActivity(words(1));
    for (const call of [() => client.load(), () => client.flush(), () => client.export(), () => client.reset()]) {
      await expect(call()).rejects.toThrow(CLIENT_MESSAGES.destroyed);
    }
  });
});

describe('trophy notices', () => {
  it('raises one notice for two trophies unlocked by one batch, and none for another five minutes later', async () => {
    await client.load();
    client.recordActivity(words(1, 1));
    await client.flush();
    expect(notices.map((n) => n.message)).toEqual(['2 private trophies earned.']);
    expect(notices[0].metadata.map((m) => m.id)).toEqual(['write.first_spark', 'character.first_mark']);
    now += 5 * 60_000;
    client.recordActivity(words(100, 300));
    await client.flush();
    expect(notices).toHaveLength(1);
  });

  it('raises a notice again after a pause of 30 minutes in eligible activity', async () => {
    await client.load();
    client.recordActivity(words(1, 1));
    await client.flush();
    now += NOTICE_REARM_MS;
    client.recordActivity(words(99, 99));
    await client.flush();
    expect(notices.map((n) => n.message)).toEqual(['2 private trophies earned.', 'Trophy earned: One Hundred.']);
  });

  it('raises no notice when notifications are turned off right after typing into an unlock', async () => {
    await client.load();
    client.recordActivity(words(1, 1));
    // The change stores the waiting batch first; its answer unlocks while notifications are still on.
    await client.setNotificationsEnabled(false);
    expect(core.recorded).toHaveLength(1);
    expect(core.state.achievements[0].unlockedOn).not.toBeNull();
    expect(notices).toHaveLength(0);
  });

  it('raises no notice for trophies the first load already showed', async () => {
    core.state.achievements[0].unlockedOn = '2026-05-01';
    await client.load();
    await client.reload();
    expect(notices).toHaveLength(0);
  });
});
