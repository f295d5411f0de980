// The memory of the preview's renders: answers of the previous render and of the current one,
// by key. A keystroke changes one block of a long document, so nearly every question of a render
// was asked by the one before; what a render does not ask again is forgotten at the next.

/** Answers of the previous and of the current round, by key; a round is one render. */
export class RoundMemo<K, V> {
  private before = new Map<K, V>();
  private now = new Map<K, V>();

  /** Starts a round: the current answers become the previous ones, or with `keep` false all are forgotten. */
  nextRound(keep = true): void {
    this.before = keep ? this.now : new Map();
    this.now = new Map();
  }

  /** Whether the current round has an answer for `key`. */
  inRound(key: K): boolean {
    return this.now.has(key);
  }

  /** Whether either round has an answer for `key`. */
  has(key: K): boolean {
    return this.now.has(key) || this.before.has(key);
  }

  /** The previous round's answer for `key`. */
  previous(key: K): V | undefined {
    return this.before.get(key);
  }

  /** The answer of the current round for `key`, else of the previous one. */
  recall(key: K): V | undefined {
    return this.now.has(key) ? this.now.get(key) : this.before.get(key);
  }

  /** Keeps `value` as the current round's answer for `key`. */
  set(key: K, value: V): void {
    this.now.set(key, value);
  }

  /** The answer for `key` from either round, else `compute()`; kept for the next round either way. */
  get(key: K, compute: () => V): V {
    if (this.now.has(key)) return this.now.get(key)!;
    const value = this.before.has(key) ? this.before.get(key)! : compute();
    this.now.set(key, value);
    return value;
  }
}

/**
 * Values by key, kept up to a budget of their sizes: once over it, the least recently used go
 * first (never the one just kept).
 */
export class BudgetMemo<K, V> {
  private readonly values = new Map<K, V>();
  private total = 0;

  constructor(
    private readonly budget: number,
    private readonly sizeOf: (value: V) => number,
  ) {}

  get size(): number {
    return this.values.size;
  }

  /** The value of `key`, which becomes the most recently used. */
  get(key: K): V | undefined {
    const value = this.values.get(key);
    if (value !== undefined) {
      this.values.delete(key);
      this.values.set(key, value);
    }
    return value;
  }

  /** Whether there is a value of `key`, which keeps its place in the order of use. */
  has(key: K): boolean {
    return this.values.has(key);
  }

  /** Keeps `value` under `key` as the most recently used; answers the keys let go to make room. */
  set(key: K, value: V): K[] {
    this.delete(key);
    this.values.set(key, value);
    this.total += this.sizeOf(value);
    const gone: K[] = [];
    for (const [oldest, kept] of this.values) {
      if (this.total <= this.budget || oldest === key) break;
      this.values.delete(oldest);
      this.total -= this.sizeOf(kept);
      gone.push(oldest);
    }
    return gone;
  }

  /** Forgets the value of `key`. */
  delete(key: K): void {
    const old = this.values.get(key);
    if (old === undefined) return;
    this.values.delete(key);
    this.total -= this.sizeOf(old);
  }

  /** The entries, least recently used first. */
  entries(): [K, V][] {
    return [...this.values];
  }
}
