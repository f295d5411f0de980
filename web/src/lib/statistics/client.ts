// The page's single owner of writing statistics. It holds the latest snapshot, turns the
// detector's deltas into numbered batches that it sends one at a time, runs preference changes
// one after another, replaces its whole state on reset and import, and raises at most one trophy
// notice per burst of writing. It reaches the core only through the statistics commands it is
// given and the rest of the page only through its two callbacks.
//
// Everything runs on the page's one thread; order comes from promises, and a generation number
// makes every answer that arrives after a replacement or `destroy` count for nothing.

import type { TrophyNotice } from '../shell/ports';
import { trophiesById, type TrophyDefinition } from './catalog';
import type { WritingActivityDelta } from './activity-detector';
import type {
  AchievementProgress,
  RecordActivityRequest,
  StatisticsCommands,
  StatisticsPreferences,
  StatisticsSnapshot,
} from './snapshot';

/** A batch is sent this long after it was opened, however the typing goes on. */
export const BATCH_TIMER_MS = 10_000;
/** The most one batch may carry; the core refuses more. */
export const MAX_BATCH_WORDS = 5_000;
export const MAX_BATCH_GRAPHEMES = 50_000;
/** Batches held at most before activity pauses. */
export const MAX_BATCHES = 256;
/** A pause in eligible activity this long starts a new burst, which may raise a notice again. */
export const NOTICE_REARM_MS = 1_800_000;

export const CLIENT_MESSAGES = {
  destroyed: 'Statistics client has been destroyed.',
  queueFull: 'Statistics activity is paused because its local queue is full.',
  notLoaded: 'Statistics are not loaded.',
};

/** What the client reports after every change. */
export interface StatisticsClientState {
  snapshot: StatisticsSnapshot | null;
  error: Error | null;
  loading: boolean;
  resetting: boolean;
  importing: boolean;
  /** Not destroyed, nothing replacing or loading, no error, and a snapshot there. */
  available: boolean;
}

export const INITIAL_CLIENT_STATE: StatisticsClientState = Object.freeze({
  snapshot: null,
  error: null,
  loading: true,
  resetting: false,
  importing: false,
  available: false,
});

/** A trophy notice: the newly unlocked trophies, their catalogue entries and one sentence. */
export interface AchievementNotice extends TrophyNotice {
  achievements: AchievementProgress[];
  metadata: TrophyDefinition[];
}

export interface StatisticsClientCallbacks {
  onStateChange?: (state: StatisticsClientState) => void;
  onAchievementsUnlocked?: (notice: AchievementNotice) => void;
}

export interface StatisticsClientOptions {
  /** A monotonic clock in milliseconds. */
  now?: () => number;
  /** A fresh batch id. */
  newBatchId?: () => string;
}

interface Batch {
  request: RecordActivityRequest;
  sealed: boolean;
  generation: number;
}

type OperationKey = 'load' | 'drain' | 'reset' | 'import';

/**
 * The sentence for an import file that the core refused before it touched the store (not an
 * export, or one of a newer schema), or null for any other failure.
 */
export function refusedImportMessage(error: unknown): string | null {
  const { code, details } = (error ?? {}) as { code?: unknown; details?: Record<string, unknown> };
  if (code === 'importFileInvalid' && typeof details?.message === 'string') {
    return `the selected file is not a valid Sorvane statistics export: ${details.message}`;
  }
  if (code === 'futureSchema' && typeof details?.found === 'number' && typeof details.supported === 'number') {
    return `statistics schema version ${details.found} is newer than supported version ${details.supported}`;
  }
  return null;
}

/** An Error for anything thrown. */
export function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/**
 * Splits a delta into as few pieces as the batch limits need, spread evenly; a piece never has
 * more words than graphemes when the whole has not.
 */
export function splitDelta(delta: WritingActivityDelta): WritingActivityDelta[] {
  const { authoredWords: words, authoredGraphemes: graphemes } = delta;
  const count = Math.max(1, Math.ceil(words / MAX_BATCH_WORDS), Math.ceil(graphemes / MAX_BATCH_GRAPHEMES));
  if (count === 1) return [delta];
  const pieces: WritingActivityDelta[] = [];
  for (let i = 0; i < count; i++) {
    pieces.push({
      authoredWords: Math.floor(words / count) + (i < words % count ? 1 : 0),
      authoredGraphemes: Math.floor(graphemes / count) + (i < graphemes % count ? 1 : 0),
    });
  }
  return pieces;
}

function isCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

function noticeMessage(trophies: readonly (TrophyDefinition | undefined)[], ids: readonly string[]): string {
  if (ids.length === 1) return `Trophy earned: ${trophies[0]?.name ?? ids[0]}.`;
  return `${ids.length} private trophies earned.`;
}

export class StatisticsClient {
  private snapshotValue: StatisticsSnapshot | null = null;
  private errorValue: Error | null = null;
  private loadingOperations = 0;
  private resettingValue = false;
  private importingValue = false;
  private destroyed = false;
  private generation = 0;
  private activityGates = 0;
  private batches: Batch[] = [];
  private accumulatingBatch: Batch | null = null;
  private batchTimer: ReturnType<typeof setTimeout> | null = null;
  private activeRecord: Promise<unknown> | null = null;
  private readonly inFlight = new Map<OperationKey, Promise<unknown>>();
  private preferenceTail: Promise<void> = Promise.resolve();
  private activePreferenceRequest: Promise<unknown> | null = null;
  private notificationEmitted = false;
  private notificationsIntent: boolean | null = null;
  private preloadDelta: WritingActivityDelta | null = null;
  private lastEligibleActivityAt: number | null = null;
  private readonly now: () => number;
  private readonly newBatchId: () => string;

  constructor(
    private readonly api: StatisticsCommands,
    private readonly callbacks: StatisticsClientCallbacks = {},
    options: StatisticsClientOptions = {},
  ) {
    this.now = options.now ?? (() => performance.now());
    this.newBatchId = options.newBatchId ?? (() => crypto.randomUUID());
  }

  /** The client's state as `onStateChange` receives it. */
  get state(): StatisticsClientState {
    const loading = this.loadingOperations > 0;
    return {
      snapshot: this.snapshotValue,
      error: this.errorValue,
      loading,
      resetting: this.resettingValue,
      importing: this.importingValue,
      available:
        !this.destroyed &&
        !this.resettingValue &&
        !this.importingValue &&
        !loading &&
        this.errorValue === null &&
        this.snapshotValue !== null,
    };
  }

  /** The activity taken but not yet stored by the core: every batch still held. */
  pendingActivity(): WritingActivityDelta {
    let authoredWords = 0;
    let authoredGraphemes = 0;
    for (const batch of this.batches) {
      if (batch.generation !== this.generation) continue;
      authoredWords += batch.request.authoredWords;
      authoredGraphemes += batch.request.authoredGraphemes;
    }
    return { authoredWords, authoredGraphemes };
  }

  /** Fetches the snapshot; a call while one runs joins it. */
  load(): Promise<void> {
    return this.alive(() => this.joined('load', () => this.performLoad()));
  }

  /** Takes a delta from the detector; never throws. */
  recordActivity(delta: WritingActivityDelta): void {
    if (!isCount(delta.authoredWords) || !isCount(delta.authoredGraphemes)) return;
    // Every word has a grapheme; a batch with more words than graphemes would be refused for
    // good and hold up the queue behind it.
    const accepted = {
      authoredWords: Math.min(delta.authoredWords, delta.authoredGraphemes),
      authoredGraphemes: delta.authoredGraphemes,
    };
    if (accepted.authoredGraphemes === 0 || this.destroyed) return;
    if (this.acceptsActivity()) {
      this.noteEligibleActivity();
      this.appendActivity(accepted);
      return;
    }
    if (!this.snapshotValue && !this.errorValue && this.loadingOperations > 0) {
      const words = (this.preloadDelta?.authoredWords ?? 0) + accepted.authoredWords;
      const graphemes = (this.preloadDelta?.authoredGraphemes ?? 0) + accepted.authoredGraphemes;
      if (Number.isSafeInteger(words) && Number.isSafeInteger(graphemes)) {
        this.preloadDelta = { authoredWords: words, authoredGraphemes: graphemes };
      }
    }
  }

  /** Waits for a running reset, seals the open batch and sends every sealed batch. */
  flush(): Promise<void> {
    return this.alive(async () => {
      await this.settled('reset');
      this.sealOpenBatch();
      await this.drain(true);
    });
  }

  /** Stores what waits and loads again, before the statistics view shows. */
  flushBeforeView(): Promise<void> {
    return this.reload();
  }

  /** Waits for queued preference changes, then stores what waits while holding new activity back. */
  flushBeforeClose(): Promise<void> {
    return this.alive(() =>
      this.gated(async () => {
        await this.preferenceTail;
        await this.flush();
      }),
    );
  }

  /** Holds new activity back, waits for a running load, stores what waits and loads again. */
  reload(): Promise<void> {
    return this.alive(() =>
      this.gated(async () => {
        await this.settled('load');
        await this.flush();
        await this.load();
      }),
    );
  }

  setTrackingEnabled(enabled: boolean): Promise<void> {
    return this.alive(() => this.queuePreferenceChange({ enabled }));
  }

  setNotificationsEnabled(enabled: boolean): Promise<void> {
    return this.alive(() => {
      // Known at once, so that no notice is raised while the change to off is on its way.
      this.notificationsIntent = enabled;
      return this.queuePreferenceChange({ notificationsEnabled: enabled });
    });
  }

  /** After an error: loads again when nothing waits, else sends what waits. */
  retry(): Promise<void> {
    return this.alive(async () => {
      await this.settled('reset');
      if (this.batches.length === 0) return this.load();
      this.beginOperation();
      try {
        this.errorValue = null;
        this.report();
        this.sealOpenBatch();
        await this.drain(true);
      } finally {
        this.endOperation();
      }
    });
  }

  /** Replaces the statistics with a fresh state; answers true once replaced. */
  reset(): Promise<boolean> {
    return this.alive(() => this.joined('reset', () => this.replaceState('reset')));
  }

  /** Replaces the statistics with a file's; answers false when the file dialog was cancelled. */
  import(): Promise<boolean> {
    return this.alive(() => this.joined('import', () => this.replaceState('import')));
  }

  /** Stores what waits, then exports; answers the saved file's path, or null when cancelled. */
  export(): Promise<string | null> {
    return this.alive(() => this.performExport());
  }

  /** Stops everything; later calls fail, and activity is dropped. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.generation++;
    this.stopTimer();
    this.batches = [];
    this.accumulatingBatch = null;
    this.preloadDelta = null;
  }

  // ---- operations

  private alive<T>(run: () => Promise<T>): Promise<T> {
    if (this.destroyed) return Promise.reject(new Error(CLIENT_MESSAGES.destroyed));
    return run();
  }

  private joined<T>(key: OperationKey, run: () => Promise<T>): Promise<T> {
    const running = this.inFlight.get(key);
    if (running) return running as Promise<T>;
    const promise: Promise<T> = run().finally(() => {
      if (this.inFlight.get(key) === promise) this.inFlight.delete(key);
    });
    this.inFlight.set(key, promise);
    return promise;
  }

  /** Waits for a running operation of that key, whatever its outcome. */
  private async settled(key: OperationKey): Promise<void> {
    await this.inFlight.get(key)?.catch(() => {});
  }

  /** Runs with new activity refused. */
  private async gated<T>(run: () => Promise<T>): Promise<T> {
    this.activityGates++;
    try {
      return await run();
    } finally {
      this.activityGates--;
    }
  }

  private beginOperation(): void {
    this.loadingOperations++;
    this.report();
  }

  private endOperation(): void {
    this.loadingOperations = Math.max(0, this.loadingOperations - 1);
    this.report();
  }

  private report(): void {
    if (this.destroyed) return;
    try {
      this.callbacks.onStateChange?.(this.state);
    } catch {
      // A failing listener changes nothing here.
    }
  }

  private async performLoad(): Promise<void> {
    const generation = this.generation;
    this.errorValue = null;
    this.beginOperation();
    try {
      let snapshot: StatisticsSnapshot;
      try {
        snapshot = await this.api.get();
      } catch (error) {
        if (generation === this.generation) {
          this.preloadDelta = null;
          this.errorValue = asError(error);
        }
        throw asError(error);
      }
      if (generation === this.generation) this.applySnapshot(snapshot, false);
    } finally {
      this.endOperation();
    }
    if (generation !== this.generation) return;
    const waiting = this.preloadDelta;
    this.preloadDelta = null;
    if (waiting && this.snapshotValue?.preferences.enabled) {
      this.noteEligibleActivity();
      this.appendActivity(waiting);
    }
  }

  private async performExport(): Promise<string | null> {
    const generation = this.generation;
    this.errorValue = null;
    this.beginOperation();
    try {
      await this.settled('reset');
      await this.settled('import');
      await this.flush();
      return await this.api.export();
    } catch (error) {
      if (generation === this.generation) {
        this.errorValue = asError(error);
        this.report();
      }
      throw asError(error);
    } finally {
      this.endOperation();
    }
  }

  private async replaceState(kind: 'reset' | 'import'): Promise<boolean> {
    // A file the core refused, or a dialog cancelled, changed nothing it holds: the snapshot
    // and the error it held stay, and the writer is told why in the core's own sentence. What
    // came meanwhile (a load, say, while the file dialog was open) stands over the held error.
    const refusal = (error: unknown) => (kind === 'import' ? refusedImportMessage(error) : null);
    const heldError = this.errorValue;
    const heldSnapshot = this.snapshotValue;
    const keepHeld = () => {
      if (generation === this.generation && this.errorValue === null && this.snapshotValue === heldSnapshot) {
        this.errorValue = heldError;
      }
    };
    this.generation++;
    const generation = this.generation;
    if (kind === 'reset') this.resettingValue = true;
    else this.importingValue = true;
    this.stopTimer();
    this.batches = [];
    this.accumulatingBatch = null;
    this.preloadDelta = null;
    this.notificationEmitted = false;
    this.lastEligibleActivityAt = null;
    this.errorValue = null;
    this.beginOperation();
    try {
      await this.activePreferenceRequest?.catch(() => {});
      let answer: StatisticsSnapshot | null;
      try {
        answer = kind === 'reset' ? await this.api.reset() : await this.api.import();
      } catch (error) {
        const refused = refusal(error);
        if (refused !== null) {
          keepHeld();
          throw new Error(refused);
        }
        if (generation === this.generation) this.errorValue = asError(error);
        throw asError(error);
      }
      if (answer === null) {
        keepHeld();
        return false;
      }
      if (generation === this.generation) this.applySnapshot(answer, false);
      return true;
    } finally {
      if (generation === this.generation) {
        if (kind === 'reset') this.resettingValue = false;
        else this.importingValue = false;
      }
      this.endOperation();
    }
  }

  // ---- activity and batches

  private acceptsActivity(): boolean {
    return (
      !this.destroyed &&
      !this.resettingValue &&
      !this.importingValue &&
      this.errorValue === null &&
      this.activityGates === 0 &&
      this.snapshotValue?.preferences.enabled === true
    );
  }

  private noteEligibleActivity(): void {
    const now = this.now();
    if (this.lastEligibleActivityAt !== null && now - this.lastEligibleActivityAt >= NOTICE_REARM_MS) {
      this.notificationEmitted = false;
    }
    this.lastEligibleActivityAt = now;
  }

  private appendActivity(delta: WritingActivityDelta): void {
    for (const piece of splitDelta(delta)) {
      if (!this.appendPiece(piece)) return;
    }
  }

  /** Adds a delta within the batch limits to the open batch; answers false when the queue is full. */
  private appendPiece(delta: WritingActivityDelta): boolean {
    const snapshot = this.snapshotValue;
    if (!snapshot) return false;
    let open = this.accumulatingBatch;
    if (open && (open.sealed || open.generation !== this.generation)) open = null;
    if (
      open &&
      (open.request.authoredWords + delta.authoredWords > MAX_BATCH_WORDS ||
        open.request.authoredGraphemes + delta.authoredGraphemes > MAX_BATCH_GRAPHEMES)
    ) {
      open.sealed = true;
      open = null;
    }
    if (!open) {
      this.accumulatingBatch = null;
      if (this.batches.length >= MAX_BATCHES) {
        this.errorValue = new Error(CLIENT_MESSAGES.queueFull);
        this.report();
        return false;
      }
      open = {
        request: {
          batchId: this.newBatchId(),
          trackingEpoch: snapshot.trackingEpoch,
          authoredWords: 0,
          authoredGraphemes: 0,
        },
        sealed: false,
        generation: this.generation,
      };
      this.batches.push(open);
      this.accumulatingBatch = open;
      this.batchTimer ??= setTimeout(() => this.onBatchTimer(), BATCH_TIMER_MS);
    }
    open.request.authoredWords += delta.authoredWords;
    open.request.authoredGraphemes += delta.authoredGraphemes;
    return true;
  }

  private onBatchTimer(): void {
    this.batchTimer = null;
    this.sealOpenBatch();
    // A failure stays kept as the client's error; nobody waits for this drain.
    this.drain(false).catch(() => {});
  }

  private sealOpenBatch(): void {
    if (this.accumulatingBatch) this.accumulatingBatch.sealed = true;
    this.accumulatingBatch = null;
    this.stopTimer();
  }

  private stopTimer(): void {
    if (this.batchTimer) clearTimeout(this.batchTimer);
    this.batchTimer = null;
  }

  /** Sends the sealed batches; a drain without force joins a running one, a forced one follows it. */
  private drain(force: boolean): Promise<void> {
    if (!force && this.errorValue) return Promise.reject(this.errorValue);
    const running = this.inFlight.get('drain') as Promise<void> | undefined;
    if (running && !force) return running;
    const previous = running?.catch(() => {}) ?? Promise.resolve();
    const promise: Promise<void> = previous
      .then(() => this.drainBatches(force))
      .finally(() => {
        if (this.inFlight.get('drain') === promise) this.inFlight.delete('drain');
      });
    this.inFlight.set('drain', promise);
    return promise;
  }

  private async drainBatches(force: boolean): Promise<void> {
    if (!force && this.errorValue) throw this.errorValue;
    while (!this.destroyed && !this.resettingValue && !this.importingValue) {
      if (this.activeRecord) {
        await this.activeRecord.catch(() => {});
        continue;
      }
      const batch = this.batches[0];
      if (!batch || !batch.sealed) return;
      const snapshot = this.snapshotValue;
      if (batch.generation !== this.generation || !snapshot || batch.request.trackingEpoch !== snapshot.trackingEpoch) {
        this.batches.shift();
        continue;
      }
      if (force && this.errorValue) {
        this.errorValue = null;
        this.report();
      }
      const record = this.api.record(batch.request);
      this.activeRecord = record;
      let answer: StatisticsSnapshot;
      try {
        answer = await record;
      } catch (error) {
        if (batch.generation !== this.generation) continue;
        this.errorValue = asError(error);
        this.report();
        throw this.errorValue;
      } finally {
        if (this.activeRecord === record) this.activeRecord = null;
      }
      const index = this.batches.indexOf(batch);
      if (batch.generation !== this.generation || index < 0) continue;
      this.batches.splice(index, 1);
      if (answer.trackingEpoch !== batch.request.trackingEpoch) {
        this.applySnapshot(answer, false);
      } else {
        this.applySnapshot(answer, true);
      }
    }
  }

  // ---- preferences

  private queuePreferenceChange(change: Partial<StatisticsPreferences>): Promise<void> {
    const generation = this.generation;
    this.activityGates++;
    const result = this.preferenceTail.then(async () => {
      try {
        await this.runPreferenceChange(change, generation);
      } finally {
        this.activityGates--;
      }
    });
    this.preferenceTail = result.catch(() => {});
    return result;
  }

  private async runPreferenceChange(change: Partial<StatisticsPreferences>, generation: number): Promise<void> {
    this.beginOperation();
    try {
      if (generation !== this.generation || this.resettingValue || this.importingValue || this.destroyed) return;
      this.errorValue = null;
      this.report();
      this.sealOpenBatch();
      if (this.batches.length > 0) await this.drain(true);
      if (generation !== this.generation) return;
      const snapshot = this.snapshotValue;
      if (!snapshot) throw new Error(CLIENT_MESSAGES.notLoaded);
      const current = snapshot.preferences;
      const request: StatisticsPreferences = {
        enabled: change.enabled ?? current.enabled,
        notificationsEnabled: change.notificationsEnabled ?? current.notificationsEnabled,
      };
      if (request.enabled === current.enabled && request.notificationsEnabled === current.notificationsEnabled) return;
      const call = this.api.setPreferences(request);
      this.activePreferenceRequest = call;
      try {
        const answer = await call;
        if (generation === this.generation) this.applySnapshot(answer, false);
      } finally {
        if (this.activePreferenceRequest === call) this.activePreferenceRequest = null;
      }
    } catch (error) {
      if (generation === this.generation && !this.destroyed) {
        this.errorValue = asError(error);
        this.report();
      }
      throw asError(error);
    } finally {
      this.endOperation();
    }
  }

  // ---- snapshots and notices

  private applySnapshot(snapshot: StatisticsSnapshot, notify: boolean): void {
    const previous = this.snapshotValue;
    let unlocked: AchievementProgress[] = [];
    if (notify && previous) {
      const before = new Set(previous.achievements.filter((a) => a.unlockedOn !== null).map((a) => a.id));
      unlocked = snapshot.achievements.filter((a) => a.unlockedOn !== null && !before.has(a.id));
    }
    if (previous?.preferences.enabled && !snapshot.preferences.enabled) {
      this.notificationEmitted = false;
      this.lastEligibleActivityAt = null;
    }
    if (previous && previous.trackingEpoch !== snapshot.trackingEpoch) {
      this.batches = this.batches.filter((batch) => batch.request.trackingEpoch === snapshot.trackingEpoch);
      if (this.accumulatingBatch && !this.batches.includes(this.accumulatingBatch)) this.accumulatingBatch = null;
    }
    this.snapshotValue = snapshot;
    this.errorValue = null;
    this.notificationsIntent ??= snapshot.preferences.notificationsEnabled;
    this.report();
    const notice = this.callbacks.onAchievementsUnlocked;
    if (
      unlocked.length === 0 ||
      this.notificationEmitted ||
      !snapshot.preferences.notificationsEnabled ||
      this.notificationsIntent === false ||
      !notice
    ) {
      return;
    }
    const ids = unlocked.map((a) => a.id);
    const trophies = ids.map((id) => trophiesById.get(id));
    this.notificationEmitted = true;
    try {
      notice({
        achievements: unlocked,
        metadata: trophies.filter((trophy): trophy is TrophyDefinition => trophy !== undefined),
        message: noticeMessage(trophies, ids),
      });
    } catch {
      // A failing notice changes nothing of the statistics.
    }
  }
}
