// What the program benchmarks share about the program's processes and the document they open.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** Clock ticks per second, the unit of /proc's CPU times. */
export const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

/**
 * The math-heavy reference document: MATH_DOC names a file, else make-doc is run from
 * PEER_BENCH or ../shared/peer-bench.
 */
export function mathDocument() {
  if (process.env.MATH_DOC) return readFileSync(process.env.MATH_DOC, 'utf8');
  const places = [process.env.PEER_BENCH, join(root, '../shared/peer-bench'), join(root, '../../shared/peer-bench')];
  const folder = places.find((place) => place && existsSync(join(place, 'make-doc')));
  if (!folder) throw new Error('no make-doc: set MATH_DOC to a document or PEER_BENCH to the peer-bench folder');
  return execFileSync('python3', [join(folder, 'make-doc')], { encoding: 'utf8', maxBuffer: 1 << 24 });
}

/** A /proc file's text, or '' once its process has ended. */
export function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

/** The program and every process under it. */
export function family(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    const out = spawnSync('pgrep', ['-P', String(all[i])], { encoding: 'utf8' }).stdout.trim();
    if (out) all.push(...out.split('\n').map(Number));
  }
  return all;
}

/**
 * A script for WebDriver's executeAsyncScript: scrolls the editor to the middle of its document
 * and puts the caret `column` characters into a long paragraph in view there, by the DOM
 * selection the editor follows; answers whether it found one.
 */
export const caretInMiddleScript = (column) => `const done = arguments[0];
  const scroller = document.querySelector('.cm-scroller');
  scroller.scrollTop = scroller.scrollHeight / 2;
  if (scroller.scrollTop === 0) return done(false);
  const frames = (n) => new Promise((r) => { const step = () => (n-- > 0 ? requestAnimationFrame(step) : r()); step(); });
  frames(6).then(() => {
    const box = scroller.getBoundingClientRect();
    const line = [...document.querySelectorAll('.cm-line')].find((l) => {
      const r = l.getBoundingClientRect();
      return r.top > box.top && r.top < box.bottom - 100 && /^[A-Z][a-z]+ [a-z]/.test(l.textContent) && l.textContent.length > 200;
    });
    if (!line) return done(false);
    document.querySelector('.cm-content').focus();
    const node = line.firstChild.nodeType === Node.TEXT_NODE ? line.firstChild : line;
    getSelection().collapse(node, node.nodeType === Node.TEXT_NODE ? ${column} : 0);
    frames(3).then(() => done(true));
  });`;

/** The large document's text, from its generator (TypeScript, bundled for Node here). */
export async function largeDocument() {
  const require = createRequire(join(root, 'web', 'package.json'));
  const { build } = await import(pathToFileURL(require.resolve('vite')).href);
  const out = mkdtempSync(join(tmpdir(), 'sorvane-large-'));
  try {
    await build({
      configFile: false,
      logLevel: 'error',
      build: { outDir: out, lib: { entry: join(root, 'bench', 'page', 'large-document.ts'), formats: ['es'], fileName: 'large' } },
    });
    return (await import(pathToFileURL(join(out, 'large.mjs')).href)).largeDocument();
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

/**
 * A HOME where the reference document `text` is restored in its tab and typeset once, as a
 * writer's program left it; `exe` picks the build (the harness's own otherwise).
 */
export async function prepareReferenceHome(text, exe) {
  const { PREVIEW, startSorvane, waitFor } = await import('../../tests/e2e/harness.mjs');
  const app = await startSorvane({ exe, keepHome: true });
  try {
    await app.reopenLibraryDocuments({ 'Reference.md': text });
    // The preview puts its blocks in over several slices, so nothing pending can be seen before the
    // last blocks are in: the count of typeset equations has to hold for a while too, which also
    // leaves the page the moment it takes to write what it keeps for the next session.
    let last = -1;
    let steady = 0;
    const typeset = await waitFor(async () => {
      const state = await app.driver
        .executeScript(
          `const body = ${PREVIEW};
           if (!body) return null;
           return { done: body.querySelectorAll('[data-tex]:not([data-pending])').length,
                    waiting: body.querySelectorAll('[data-tex][data-pending], [data-diagram][data-pending]').length };`,
        )
        .catch(() => null);
      steady = state && state.done > 0 && state.waiting === 0 && state.done === last ? steady + 1 : 0;
      last = state?.done ?? -1;
      if (steady < 8) await new Promise((resolve) => setTimeout(resolve, 250));
      return steady >= 8;
    }, 300_000);
    if (!typeset) throw new Error('the reference document was never typeset while preparing the HOME');
  } finally {
    await app.stop();
  }
  // The harness's own answers for dialogs are no part of a writer's HOME.
  rmSync(join(app.home, '.dialog-answers'), { force: true });
  return app.home;
}

/** The median of the finite numbers among `values` (NaN when there are none). */
export function median(values) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/**
 * Page-side script text that logs each of the page's steps as it ends into the array `log` (an
 * expression of the script), as [name, end, length]: the page's timings (web/src/lib/timings.ts)
 * are watched for the steps it has and the preview's and typesetting's, made here where the page
 * has not timed them yet.
 */
export const stepLogScript = (log) => `
  const timings = (window.__sorvaneTimings ??= {});
  const names = new Set([...Object.keys(timings), 'document change', 'word count', 'preview render', 'preview blocks',
    'preview sanitize', 'preview insert', 'mathjax load', 'typeset', 'sanitize picture', 'insert picture', 'hydration (until done)']);
  for (const name of names) {
    const timing = (timings[name] ??= { total: 0, count: 0, longest: 0, first: performance.now(), last: 0 });
    let total = timing.total;
    let took = 0;
    let last = timing.last;
    Object.defineProperties(timing, {
      total: { enumerable: true, get: () => total, set: (value) => { took = value - total; total = value; } },
      last: { enumerable: true, get: () => last, set: (value) => { last = value; ${log}.push([name, value, took]); } },
    });
  }`;

/** The least-squares slope of `points` ([x, y] pairs); NaN for fewer than two. */
export function slope(points) {
  if (points.length < 2) return NaN;
  const n = points.length;
  const mx = points.reduce((s, [x]) => s + x, 0) / n;
  const my = points.reduce((s, [, y]) => s + y, 0) / n;
  const num = points.reduce((s, [x, y]) => s + (x - mx) * (y - my), 0);
  const den = points.reduce((s, [x]) => s + (x - mx) ** 2, 0);
  return num / den;
}
