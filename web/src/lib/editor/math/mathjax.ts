// MathJax 3 (TeX in, SVG out), loaded from the page's own assets the first time a formula has
// to be typeset, so a document without math never fetches it. In the web view MathJax runs in a
// worker (typesetting-worker.ts) that the page lets go once its work is done: typesetting a
// document's formulas builds up tens of megabytes of heap and compiled code in MathJax, and
// with the worker all of it goes at once. Where there are no workers (the tests, in Node), or
// when a test gives its own MathJax, MathJax runs in the page.

import { recordStep } from '../../timings';
import { LazyLibrary, SerialQueue } from '../lazy-library';
import { MathJaxError } from './errors';
import { typesettingErrors } from './messages';
import {
  MATHJAX_OPTIONS,
  MATHJAX_ROOT,
  svgOfAnswer,
  typesetWith,
  type MathJaxObject,
  type TypesetAnswer,
  type TypesetRequest,
} from './typeset';
import typesettingWorkerUrl from './typesetting-worker?worker&url';
import { TypesettingWorker } from './worker-typesetting';

export { MATHJAX_OPTIONS, MATHJAX_ROOT, type MathJaxObject };

/** Where the page serves MathJax's combined TeX-to-SVG script. */
export const MATHJAX_SCRIPT = `${MATHJAX_ROOT}/tex-svg.js`;

type MathJaxLoader = () => Promise<MathJaxObject>;

// Loads MathJax into the page with a script element of the page's own assets.
function loadMathJaxScript(): Promise<MathJaxObject> {
  const start = performance.now();
  return new Promise<MathJaxObject>((resolve, reject) => {
    const page = globalThis as unknown as { MathJax?: unknown };
    page.MathJax = {
      ...MATHJAX_OPTIONS,
      // MathJax loads extensions such as \color and \cancel from script elements beneath its
      // own folder. Named here, the folder never depends on how MathJax guesses it (from the
      // running script element, which a module script does not have).
      loader: { paths: { mathjax: MATHJAX_ROOT } },
      // The page's build carries the context menu; equations are pictures here, not widgets.
      options: { enableMenu: false },
      startup: {
        typeset: false,
        ready() {
          const mathJax = page.MathJax as MathJaxObject;
          mathJax.startup.defaultReady();
          mathJax.startup.promise.then(
            () => {
              recordStep('mathjax load', start);
              // The script's evaluation is one long task already: the first formula is typeset
              // in a task of its own, after the page has drawn.
              setTimeout(() => resolve(mathJax), 0);
            },
            (error: unknown) => reject(error instanceof Error ? error : new MathJaxError(typesettingErrors.load)),
          );
        },
      },
    };
    // A classic script, as MathJax's bundle and its extension scripts are built to run.
    const script = document.createElement('script');
    script.src = MATHJAX_SCRIPT;
    script.async = true;
    script.addEventListener('error', () => {
      script.remove();
      reject(new MathJaxError(typesettingErrors.load));
    });
    document.head.appendChild(script);
  });
}

// MathJax is one global object of the page, so there is one of it for every renderer.
const mathJax = new LazyLibrary(loadMathJaxScript);
// Typesetting calls run one after another: the macro tables are shared by all formulas of every
// renderer.
const typesetting = new SerialQueue();

/**
 * Replaces where MathJax comes from (the Node tests and benchmarks start MathJax in Node);
 * null puts the page's script back. Forgets any MathJax loaded so far.
 */
export function setMathJaxLoader(next: MathJaxLoader | null): void {
  worker.setInPage(next !== null);
  mathJax.loadWith(next ?? loadMathJaxScript);
}

/** Starts loading what typesets formulas, ahead of the first one. */
export function prepareTypesetting(): void {
  if (worker.usable()) worker.prepare();
  else void loadMathJax().catch(() => undefined);
}

/**
 * MathJax in the page, loaded on the first call (a failed load is retried on the next call).
 * Formulas of the preview go to the worker where there is one; this one serves the rest.
 */
export function loadMathJax(): Promise<MathJaxObject> {
  return mathJax.get();
}

/**
 * The SVG markup of the typeset formula, with the preamble's definitions in force; throws a
 * `MathJaxError` whose message says what went wrong.
 */
export function renderTexSvg(tex: string, display: boolean, preamble = ''): Promise<string> {
  const request = { tex, display, preamble };
  const answer = worker.usable() ? worker.typeset(request) : typesetting.run(() => typesetInPage(request));
  return answer.then((typeset) => svgOfAnswer(typeset, tex));
}

async function typesetInPage(request: TypesetRequest): Promise<TypesetAnswer> {
  return typesetWith(await loadMathJax(), request);
}

// The preview's formulas go to one worker, started on the first and let go after a rest.
const worker = new TypesettingWorker(() => new Worker(typesettingWorkerUrl, { type: 'module' }));
