// The typesetting worker: MathJax in a thread of its own, on MathJax's own lite document, answering
// one formula per message in the order asked. The page lets the worker go once its work is done
// (mathjax.ts), and with it everything MathJax built up while typesetting: its heap, its compiled
// code, its caches.

import { typesetWith, type TypesetAnswer, type TypesetRequest } from './typeset';
// The settings first, then MathJax's components in the order they build on each other: a module's
// imports are fetched together and run in order.
import { mathJaxStarted } from './worker-mathjax';
import '/mathjax/startup.js';
import '/mathjax/core.js';
import '/mathjax/adaptors/liteDOM.js';
import '/mathjax/input/tex.js';
import '/mathjax/output/svg.js';
import '/mathjax/output/svg/fonts/tex.js';

/** A request to the worker: a formula and the number its answer carries back. */
export interface WorkerRequest extends TypesetRequest {
  id: number;
}

/** The worker's answer to the request with the same number. */
export type WorkerAnswer = TypesetAnswer & { id: number };

let queue: Promise<unknown> = Promise.resolve();
self.addEventListener('message', ({ data }: MessageEvent<WorkerRequest>) => {
  queue = queue
    .then(() => mathJaxStarted)
    .then(
      (mathJax) =>
        typesetWith(mathJax, data).catch(
          (error: unknown): TypesetAnswer => ({ failure: 'exception', detail: error instanceof Error ? error.message : String(error) }),
        ),
      (): TypesetAnswer => ({ failure: 'load' }),
    )
    .then((answer) => self.postMessage({ ...answer, id: data.id } satisfies WorkerAnswer));
});
