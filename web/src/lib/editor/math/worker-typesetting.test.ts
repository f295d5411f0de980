import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TypesetAnswer } from './typeset';
import type { WorkerRequest } from './typesetting-worker';
import { BATCH_FORMULAS, REST_AFTER_BATCH_MS, REST_AFTER_EDIT_MS, TypesettingWorker, type WorkerLike } from './worker-typesetting';

// A stand-in for the worker: it keeps what it was asked and answers when the test says so.
class FakeWorker implements WorkerLike {
  readonly asked: WorkerRequest[] = [];
  terminated = false;
  private readonly listeners = new Map<string, ((event: unknown) => void)[]>();

  postMessage(message: WorkerRequest): void {
    this.asked.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  addEventListener(type: string, listener: (event: unknown) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  answer(id: number, answer: TypesetAnswer): void {
    for (const listener of this.listeners.get('message') ?? []) listener({ data: { ...answer, id } });
  }
  answerAll(): void {
    for (const { id, tex } of this.asked) this.answer(id, { svg: `<svg>${tex}</svg>` });
  }
  fail(): void {
    for (const listener of this.listeners.get('error') ?? []) listener({});
  }
}

let made: FakeWorker[] = [];
let typesetting: TypesettingWorker;
const formula = (tex: string) => ({ tex, display: false, preamble: '' });

beforeEach(() => {
  vi.useFakeTimers();
  made = [];
  typesetting = new TypesettingWorker(() => {
    const worker = new FakeWorker();
    made.push(worker);
    return worker;
  });
});
afterEach(() => vi.useRealTimers());

describe('the typesetting worker', () => {
  it('hands each caller the answer to its own formula, in whatever order they come', async () => {
    const first = typesetting.typeset(formula('a'));
    const second = typesetting.typeset(formula('b'));
    const [worker] = made;
    worker.answer(worker.asked[1].id, { svg: '<svg>b</svg>' });
    worker.answer(worker.asked[0].id, { failure: 'tex', detail: 'Missing close brace' });
    expect(await second).toEqual({ svg: '<svg>b</svg>', id: worker.asked[1].id });
    expect(await first).toMatchObject({ failure: 'tex', detail: 'Missing close brace' });
    expect(made).toHaveLength(1);
  });

  it.each([
    ['a few formulas (a writer editing one)', 3, REST_AFTER_EDIT_MS],
    ['a whole document of them', BATCH_FORMULAS, REST_AFTER_BATCH_MS],
  ])('lets the worker go after the rest that follows %s', async (_, count, rest) => {
    const answers = Array.from({ length: count }, (_, i) => typesetting.typeset(formula(`x_${i}`)));
    made[0].answerAll();
    await Promise.all(answers);
    vi.advanceTimersByTime(rest - 1);
    expect(made[0].terminated).toBe(false);
    vi.advanceTimersByTime(1);
    expect(made[0].terminated).toBe(true);
    // The next formula starts a new worker.
    void typesetting.typeset(formula('y'));
    expect(made).toHaveLength(2);
    expect(made[1].asked.map((request) => request.tex)).toEqual(['y']);
  });

  it('keeps the worker while a formula waits, however long it takes', async () => {
    const answers = Array.from({ length: BATCH_FORMULAS }, (_, i) => typesetting.typeset(formula(`x_${i}`)));
    const late = typesetting.typeset(formula('late'));
    const [worker] = made;
    worker.asked.slice(0, -1).forEach(({ id, tex }) => worker.answer(id, { svg: tex }));
    await Promise.all(answers);
    vi.advanceTimersByTime(REST_AFTER_EDIT_MS * 2);
    expect(worker.terminated).toBe(false);
    worker.answer(worker.asked.at(-1)!.id, { svg: 'late' });
    expect(await late).toMatchObject({ svg: 'late' });
  });

  it('answers what waits with the load failure when the worker fails, and starts anew', async () => {
    const waiting = typesetting.typeset(formula('a'));
    made[0].fail();
    expect(await waiting).toEqual({ failure: 'load' });
    expect(made[0].terminated).toBe(true);
    void typesetting.typeset(formula('b'));
    expect(made).toHaveLength(2);
  });

  it('starts ahead of the first formula when asked to, and lets an unused worker go', () => {
    typesetting.prepare();
    typesetting.prepare();
    expect(made).toHaveLength(1);
    vi.advanceTimersByTime(REST_AFTER_EDIT_MS);
    expect(made[0].terminated).toBe(true);
  });
});
