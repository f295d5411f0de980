// Types into the reference document in the real program (WebKitWebDriver sends real key events)
// and times each keystroke to the paint of the frame that shows it, beside the live preview.
//
//   xvfb-run -a node bench/app/typing.mjs            (scripts/bench runs it)
// SORVANE_EXE picks the executable (default build-release, else build); KEYS the keystroke count;
// COMPOSITING=0 runs the web view without accelerated compositing, as the end-to-end tests do.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { caretInMiddleScript } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { startSorvane, textOf, waitFor } = await import('../../tests/e2e/harness.mjs');
const KEYS = Number(process.env.KEYS || 300);

/** The reference document's text, from its generator (TypeScript, bundled for Node here). */
async function referenceDocument() {
  const require = createRequire(join(root, 'web', 'package.json'));
  const { build } = await import(pathToFileURL(require.resolve('vite')).href);
  const out = mkdtempSync(join(tmpdir(), 'sorvane-reference-'));
  try {
    await build({
      configFile: false,
      logLevel: 'error',
      build: {
        outDir: out,
        lib: { entry: join(root, 'bench', 'page', 'reference-document.ts'), formats: ['es'], fileName: 'reference' },
      },
    });
    return (await import(pathToFileURL(join(out, 'reference.mjs')).href)).referenceDocument();
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return `p50 ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms, mean ${mean.toFixed(1)} ms (n=${values.length})`;
}

// The page side, installed once the document is open. A keystroke's work runs from its keydown
// through the editor's update, the document-change handling and the page's reactions to it; the
// last change to the page marks its end. The frame after it runs the editor's measuring, style,
// layout and paint. Its end is the first script of any later task: a frame is never cut into by
// a task, and the preview's own work starts right after the paint, so the benchmark's own message
// cannot be the first to arrive. `busy` is the work and the frame; `waited`, the idle time between
// them (the display's rhythm, not the page's work); `toPaint`, keydown to paint.
const RECORDER = `
  const records = (window.__typing = []);
  const realNow = performance.now.bind(performance);
  const realDateNow = Date.now;
  let key = null;
  const painted = (at) => {
    if (!key || key.painted !== null || key.marker === null) return;
    key.painted = at;
    const { start, workEnd, frameStart } = key;
    const end = Math.min(workEnd, frameStart);
    records.push({ work: end - start, waited: frameStart - end, frame: at - frameStart, busy: end - start + (at - frameStart), toPaint: at - start });
    key = null;
  };
  performance.now = () => { const now = realNow(); if (key && key.marker !== null) painted(now); return now; };
  Date.now = () => { if (key && key.marker !== null) painted(realNow()); return realDateNow(); };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => painted(realNow());
  const marker = () => {
    if (!key || key.frameStart === null) return;
    key.marker = realNow();
    channel.port2.postMessage(null);
    setTimeout(() => painted(realNow()));
  };
  new MutationObserver(() => {
    if (!key || key.frameStart !== null) return;
    key.workEnd = realNow();
    // The frame's last callback: registered after every callback the keystroke's work asked for.
    cancelAnimationFrame(key.markerRequest);
    key.markerRequest = requestAnimationFrame(marker);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener('keydown', () => {
    const start = realNow();
    key = { start, workEnd: start, frameStart: null, marker: null, painted: null, markerRequest: 0 };
    const mine = key;
    requestAnimationFrame(() => { if (key === mine) mine.frameStart = realNow(); });
    mine.markerRequest = requestAnimationFrame(marker);
  }, true);
  return true;`;

const text = await referenceDocument();
const app = await startSorvane(process.env.COMPOSITING === '0' ? {} : { env: { WEBKIT_DISABLE_COMPOSITING_MODE: '' } });
try {
  const { driver } = app;
  await app.reopenLibraryDocuments({ 'reference.md': text });
  await waitFor(async () => (await textOf(driver, '.tabbar .tab.active')).includes('reference'), 20000);
  await driver.wait(() => driver.executeScript(`return performance.getEntriesByName('sorvane:editor-ready').length > 0`), 30000);
  // The preview typesets every equation once; typing starts after that has settled.
  await new Promise((r) => setTimeout(r, 8000));

  // The caret goes into a paragraph in the middle of the document, by the DOM selection the
  // editor follows.
  const placed = await driver.executeAsyncScript(caretInMiddleScript(20));
  if (!placed) throw new Error('found no paragraph in the middle of the document to type into');
  await driver.executeScript(RECORDER);

  // The first keystrokes compile the code they run; they are typed and not counted.
  const WARM_UP = 20;
  for (let i = 0; i < WARM_UP + KEYS; i++) {
    await driver.actions().sendKeys(i % 6 === 5 ? ' ' : 'x').perform();
    await driver.wait(() => driver.executeScript(`return window.__typing.length >= ${i + 1}`), 10000);
  }
  const records = (await driver.executeScript('return window.__typing')).slice(WARM_UP);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`program: ${process.env.SORVANE_EXE}, compositing ${process.env.COMPOSITING === '0' ? 'off' : 'on'}`);
  console.log(`reference document (${(text.length / 1024).toFixed(1)} KiB), keystrokes beside the live preview:`);
  console.log(`  keystroke to paint, the page's work (keystroke and its frame): ${summary(records.map((r) => r.busy))}`);
  console.log(`    the keystroke's work:                                       ${summary(records.map((r) => r.work))}`);
  console.log(`    its frame (measuring, style, layout, paint):                ${summary(records.map((r) => r.frame))}`);
  console.log(`  keystroke to paint, with the wait for the frame:               ${summary(records.map((r) => r.toPaint))}`);
} finally {
  await app.stop();
}
