// A statistics core for page tests: it answers the six statistics commands the way the native
// core does for the parts the page relies on (epochs, repeated batch ids, tracking off, the
// word-count trophies unlocking), and lets a test hold a command's answer or make it fail.

import { trophyCatalog } from '../catalog';
import type {
  RecordActivityRequest,
  StatisticsCommands,
  StatisticsPreferences,
  StatisticsSnapshot,
} from '../snapshot';

/** A snapshot with every catalogue trophy locked and the given fields put in. */
export function makeSnapshot(fields: Partial<StatisticsSnapshot> = {}): StatisticsSnapshot {
  return {
    schemaVersion: 2,
    trackingEpoch: 1,
    hasBeenEnabled: false,
    preferences: { enabled: false, notificationsEnabled: false },
    today: { authoredWords: 0, authoredGraphemes: 0, qualified: false },
    lifetime: {
      authoredWords: 0,
      authoredGraphemes: 0,
      qualifyingSessions: 0,
      qualifyingDays: 0,
      totalSessions: 0,
      mediumArticlesPushed: 0,
      maxSessionWords: 0,
      maxSessionGraphemes: 0,
      maxDayWords: 0,
      maxDayGraphemes: 0,
      maxQualifyingDaysInWindow: {},
    },
    recentDays: {},
    achievements: trophyCatalog.map((trophy) => ({ id: trophy.id, current: 0, target: trophy.target, unlockedOn: null })),
    ...fields,
  };
}

interface Held {
  release(): void;
  fail(error: unknown): void;
}

type CommandName = keyof StatisticsCommands;

export class FakeStatisticsCore implements StatisticsCommands {
  state: StatisticsSnapshot;
  readonly calls: { command: CommandName; argument?: unknown }[] = [];
  readonly recorded: RecordActivityRequest[] = [];
  /** Commands whose next call waits until the test releases it. */
  private holds = new Map<CommandName, ((held: Held) => void)[]>();
  private failures = new Map<CommandName, unknown[]>();
  private seen = new Set<string>();
  exportPath: string | null = '/tmp/statistics.json';
  importAnswer: StatisticsSnapshot | null = null;
  today = '2026-05-10';

  constructor(preferences: StatisticsPreferences = { enabled: true, notificationsEnabled: true }) {
    this.state = makeSnapshot({ preferences, hasBeenEnabled: preferences.enabled });
  }

  /** The answer of the next call of `command` waits; resolves with the handle that lets it arrive or fail. */
  hold(command: CommandName): Promise<Held> {
    return new Promise((resolve) => {
      const queue = this.holds.get(command) ?? [];
      queue.push(resolve);
      this.holds.set(command, queue);
    });
  }

  /** The next call of `command` rejects with `error`. */
  failNext(command: CommandName, error: unknown): void {
    const queue = this.failures.get(command) ?? [];
    queue.push(error);
    this.failures.set(command, queue);
  }

  callsOf(command: CommandName): unknown[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.argument);
  }

  // The core answers at once; a held command's answer reaches the page only when released, as
  // an answer still on its way would.
  private async answer<T>(command: CommandName, argument: unknown, compute: () => T): Promise<T> {
    this.calls.push({ command, argument });
    let outcome: { value: T } | { error: unknown };
    const failure = this.failures.get(command)?.shift();
    if (failure !== undefined) outcome = { error: failure };
    else {
      try {
        outcome = { value: compute() };
      } catch (error) {
        outcome = { error };
      }
    }
    const waiter = this.holds.get(command)?.shift();
    if (waiter) {
      await new Promise<void>((resolve, reject) => waiter({ release: resolve, fail: reject }));
    }
    if ('error' in outcome) throw outcome.error;
    return outcome.value;
  }

  private copy(): StatisticsSnapshot {
    return structuredClone(this.state);
  }

  get(): Promise<StatisticsSnapshot> {
    return this.answer('get', undefined, () => this.copy());
  }

  record(request: RecordActivityRequest): Promise<StatisticsSnapshot> {
    const sent = { ...request };
    return this.answer('record', sent, () => {
      if (sent.trackingEpoch !== this.state.trackingEpoch) {
        throw new Error(`staleTrackingEpoch: {"expected":${this.state.trackingEpoch},"received":${sent.trackingEpoch}}`);
      }
      if (!this.state.preferences.enabled) throw new Error('trackingDisabled');
      if (sent.authoredWords > 5000 || sent.authoredGraphemes > 50000) throw new Error('batchLimitExceeded');
      if (sent.authoredWords > sent.authoredGraphemes) throw new Error('impossibleActivityDelta');
      if (this.seen.has(sent.batchId)) return this.copy();
      this.seen.add(sent.batchId);
      this.recorded.push(sent);
      const { lifetime, today } = this.state;
      lifetime.authoredWords += sent.authoredWords;
      lifetime.authoredGraphemes += sent.authoredGraphemes;
      today.authoredWords += sent.authoredWords;
      today.authoredGraphemes += sent.authoredGraphemes;
      for (const progress of this.state.achievements) {
        const trophy = trophyCatalog.find((t) => t.id === progress.id)!;
        const value =
          trophy.metric === 'authoredWords' ? lifetime.authoredWords : trophy.metric === 'authoredGraphemes' ? lifetime.authoredGraphemes : 0;
        progress.current = Math.min(value, progress.target);
        if (value >= progress.target && progress.unlockedOn === null) progress.unlockedOn = this.today;
      }
      return this.copy();
    });
  }

  setPreferences(request: StatisticsPreferences): Promise<StatisticsSnapshot> {
    return this.answer('setPreferences', { ...request }, () => {
      this.state.preferences = { ...request };
      if (request.enabled) this.state.hasBeenEnabled = true;
      return this.copy();
    });
  }

  reset(): Promise<StatisticsSnapshot> {
    return this.answer('reset', undefined, () => {
      this.state = makeSnapshot({ trackingEpoch: this.state.trackingEpoch + 1 });
      return this.copy();
    });
  }

  export(): Promise<string | null> {
    return this.answer('export', undefined, () => this.exportPath);
  }

  import(): Promise<StatisticsSnapshot | null> {
    return this.answer('import', undefined, () => {
      if (!this.importAnswer) return null;
      this.state = structuredClone(this.importAnswer);
      return this.copy();
    });
  }
}
