// The page's side of the typesetting worker (typesetting-worker.ts): formulas sent with a number
// each, answers matched back by it, the worker started on the first formula and let go after a
// rest, taking with it what MathJax built up while typesetting.

import { recordStep } from '../../timings';
import type { TypesetAnswer, TypesetRequest } from './typeset';
import type { WorkerAnswer, WorkerRequest } from './typesetting-worker';

// After a rest this long the worker goes, with what typesetting built up in it. A large batch
// (the formulas of a document just opened) leaves the most behind and is rarely followed by
// another soon; after a few formulas, the writer is likely editing one and the next comes
// shortly, so the worker waits longer before it goes (starting one again takes a few hundred
// milliseconds before its first picture).
export const REST_AFTER_BATCH_MS = 1000;
export const REST_AFTER_EDIT_MS = 30_000;
export const BATCH_FORMULAS = 64;

/** The part of a web worker the typesetting uses. */
export type WorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener'>;

/** MathJax in a worker made by `create`, started on the first formula and let go after a rest. */
export class TypesettingWorker {
  private worker: WorkerLike | null = null;
  private nextId = 0;
  private readonly pending = new Map<number, (answer: TypesetAnswer) => void>();
  private sinceStart = 0;
  private rest: ReturnType<typeof setTimeout> | null = null;
  private inPage = false;

  constructor(private readonly create: () => WorkerLike) {}

  /** Whether formulas go to the worker (not when there are no workers or MathJax runs in the page). */
  usable(): boolean {
    return !this.inPage && typeof Worker !== 'undefined';
  }

  /** Sends formulas to MathJax in the page from now on (false: to the worker again). */
  setInPage(inPage: boolean): void {
    this.inPage = inPage;
  }

  /** Starts the worker ahead of its first formula. */
  prepare(): void {
    if (this.worker) return;
    this.start();
    this.restThen(REST_AFTER_EDIT_MS);
  }

  /** Typesets a formula in the worker, starting one if none runs; answers in the order asked. */
  typeset(request: TypesetRequest): Promise<TypesetAnswer> {
    this.cancelRest();
    const worker = this.worker ?? this.start();
    const id = ++this.nextId;
    this.sinceStart++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      worker.postMessage({ ...request, id } satisfies WorkerRequest);
    });
  }

  private start(): WorkerLike {
    const worker = this.create();
    const started = performance.now();
    let first = true;
    worker.addEventListener('message', (event) => {
      const data = (event as MessageEvent<WorkerAnswer>).data;
      if (first) recordStep('mathjax load', started);
      first = false;
      this.answer(data.id, data);
    });
    // A worker that cannot start (or fails for good) answers what is waiting with the load
    // error; the next formula starts a new one.
    worker.addEventListener('error', () => {
      if (this.worker === worker) this.stop();
    });
    this.worker = worker;
    this.sinceStart = 0;
    return worker;
  }

  private answer(id: number, answer: TypesetAnswer): void {
    const resolve = this.pending.get(id);
    if (!resolve) return;
    this.pending.delete(id);
    resolve(answer);
    if (this.pending.size === 0) this.restThen(this.sinceStart >= BATCH_FORMULAS ? REST_AFTER_BATCH_MS : REST_AFTER_EDIT_MS);
  }

  private restThen(milliseconds: number): void {
    this.cancelRest();
    this.rest = setTimeout(() => {
      this.rest = null;
      if (this.pending.size === 0) this.stop();
    }, milliseconds);
  }

  private cancelRest(): void {
    if (this.rest) clearTimeout(this.rest);
    this.rest = null;
  }

  private stop(): void {
    this.cancelRest();
    this.worker?.terminate();
    this.worker = null;
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const resolve of waiting) resolve({ failure: 'load' });
  }
}
