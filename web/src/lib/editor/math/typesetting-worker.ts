// The typesetting worker: MathJax in a thread of its own, on MathJax's own lite document, answering
// one formula per message in the order asked. The page lets the worker go once its work is done
// (mathjax.ts), and with it everything MathJax built up while typesetting: its heap, its compiled
// code, its caches.

import { MATHJAX_OPTIONS, MATHJAX_ROOT, typesetWith, type MathJaxObject, type TypesetAnswer, type TypesetRequest } from './typeset';

/** A request to the worker: a formula and the number its answer carries back. */
export interface WorkerRequest extends TypesetRequest {
  id: number;
}

/** The worker's answer to the request with the same number. */
export type WorkerAnswer = TypesetAnswer & { id: number };

// MathJax's scripts are classic ones that register themselves on the global MathJax object; as
// modules they run the same, and a module worker loads them with import().
const loadScript = (url: string) => import(/* @vite-ignore */ url);

const started = new Promise<MathJaxObject>((resolve, reject) => {
  (globalThis as unknown as { MathJax?: unknown }).MathJax = {
    ...MATHJAX_OPTIONS,
    loader: {
      paths: { mathjax: MATHJAX_ROOT },
      load: ['adaptors/liteDOM', 'input/tex', 'output/svg'],
      require: loadScript,
    },
    startup: {
      typeset: false,
      ready() {
        const mathJax = (globalThis as unknown as { MathJax: MathJaxObject }).MathJax;
        mathJax.startup.defaultReady();
        mathJax.startup.promise.then(() => resolve(mathJax), reject);
      },
    },
  };
  loadScript(`${MATHJAX_ROOT}/startup.js`).catch(reject);
});

let queue: Promise<unknown> = Promise.resolve();
self.addEventListener('message', ({ data }: MessageEvent<WorkerRequest>) => {
  queue = queue
    .then(() => started)
    .then(
      (mathJax) =>
        typesetWith(mathJax, data).catch(
          (error: unknown): TypesetAnswer => ({ failure: 'exception', detail: error instanceof Error ? error.message : String(error) }),
        ),
      (): TypesetAnswer => ({ failure: 'load' }),
    )
    .then((answer) => self.postMessage({ ...answer, id: data.id } satisfies WorkerAnswer));
});
