// A heavy library loaded on first use and kept until let go, and the one-at-a-time
// order of the calls that share its global state.

/** A library loaded by the first `get`; a failed load is forgotten, so the next `get` tries again. */
export class LazyLibrary<T> {
  private loading: Promise<T> | null = null;

  constructor(private load: () => Promise<T>) {}

  /** The loaded library. */
  get(): Promise<T> {
    if (!this.loading) {
      const attempt = this.load();
      this.loading = attempt;
      attempt.catch(() => {
        if (this.loading === attempt) this.loading = null;
      });
    }
    return this.loading;
  }

  /** The library loaded or being loaded, without starting a load; null before the first `get`. */
  peek(): Promise<T> | null {
    return this.loading;
  }

  /** Lets go of the loaded library (or a load under way): the next `get` loads it anew. */
  forget(): void {
    this.loading = null;
  }

  /** Loads the library from elsewhere from now on (tests start it in Node), forgetting any loaded one. */
  loadWith(load: () => Promise<T>): void {
    this.load = load;
    this.loading = null;
  }
}

/** Runs tasks one after another in the order they were asked for; a failed task does not stop the next. */
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}
