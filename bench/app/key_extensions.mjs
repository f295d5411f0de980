// What each group of the editor's extensions adds to a keystroke, in the real program on the
// reference document (make-doc, 149,632 bytes, 450 equations) restored in its tab: for each
// variant the live editor is reconfigured without one top-level entry of its state's extensions
// (in the order the editor's state factory lists them: the gutters, line numbers, change gutter,
// multiple selections, history, active line, the mode's language compartment, the shared key maps
// and wrapping, the theme compartment, the page's own event handlers and change listener), then
// KEYS "x" keys are typed at the end of the document through WebDriver, each after a pause, and
// timed in the page from keydown: when CodeMirror had applied it (a mutation observer registered
// after the editor's own), when the next animation frame began, and when a message posted at
// keydown ran (after that frame's rendering). WebKit's clock has a resolution of 1 ms, so only
// the medians over many keys mean something; each variant gets a fresh start.
//
// CodeMirror's own structures are read from the page (the view behind `.cm-content` and its
// state's base extensions), so this is a diagnostic for this build's CodeMirror, not a gauge.
//
//   xvfb-run -a node bench/app/key_extensions.mjs
// SORVANE_EXE picks the executable (default build-release, else build); KEYS per variant (20);
// PAUSE ms between keys (600); ONLY a comma list of variants (all, -0, -1, ...; default every one).
import { cpSync, existsSync, lstatSync, mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mathDocument, median, prepareReferenceHome } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { Key, startSorvane } = await import('../../tests/e2e/harness.mjs');
const KEYS = Number(process.env.KEYS || 20);
const PAUSE = Number(process.env.PAUSE || 600);

// Installed once the program has settled; `drop` is the index of the base extension to leave
// out, or -1 for the editor as built.
const recorder = (drop) => `
  const view = document.querySelector('.cm-content').cmTile.root.view;
  const base = view.state.config.base;
  if (${drop} >= 0) {
    const StateEffect = view.constructor.scrollIntoView(0).constructor;
    view.dispatch({ effects: StateEffect.reconfigure.of(base.filter((_, index) => index !== ${drop})) });
  }
  const records = (window.__keyRecords = []);
  let current = null;
  const now = () => performance.now();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => { if (current) current.taskEnd ??= now(); };
  addEventListener('keydown', (event) => {
    if (event.key !== 'x') return;
    const record = (current = { keydown: now() });
    records.push(record);
    channel.port2.postMessage(null);
    requestAnimationFrame(() => { record.frame = now(); });
  }, true);
  new MutationObserver(() => { if (current) current.applied ??= now(); })
    .observe(view.contentDOM, { subtree: true, childList: true, characterData: true });
  return base.length;`;

// Each start types into a copy of the prepared HOME, so every variant finds the same text.
async function measure(prepared, drop) {
  const home = mkdtempSync(join(tmpdir(), 'sorvane-keys-'));
  cpSync(prepared, home, { recursive: true, filter: (path) => !lstatSync(path).isSocket() });
  const app = await startSorvane({ home, keepHome: true });
  try {
    await new Promise((done) => setTimeout(done, 6000));
    const content = await app.driver.findElement({ css: '.cm-content' });
    await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await new Promise((done) => setTimeout(done, 1000));
    const groups = await app.driver.executeScript(recorder(drop));
    for (let i = 0; i < KEYS; i++) {
      await content.sendKeys('x');
      await new Promise((done) => setTimeout(done, PAUSE));
    }
    const records = await app.driver.executeScript('return window.__keyRecords');
    const part = (name) => median(records.map((record) => record[name] - record.keydown));
    return { groups, keys: records.length, applied: part('applied'), frame: part('frame'), taskEnd: part('taskEnd') };
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const text = mathDocument();
const home = await prepareReferenceHome(text, process.env.SORVANE_EXE);
const first = await measure(home, -1);
const variants = ['all', ...Array.from({ length: first.groups }, (_, index) => `-${index}`)];
const only = process.env.ONLY ? new Set(process.env.ONLY.split(',')) : null;
console.log(`${KEYS} keys per variant, ${PAUSE} ms apart; medians in ms from keydown`);
console.log(`${'variant'.padEnd(10)}${'applied'.padStart(9)}${'frame'.padStart(9)}${'task end'.padStart(10)}   keys`);
for (const variant of variants) {
  if (only && !only.has(variant)) continue;
  const result = variant === 'all' ? first : await measure(home, Number(variant.slice(1)));
  const cell = (value) => (Number.isFinite(value) ? value.toFixed(1) : '-').padStart(9);
  console.log(`${variant.padEnd(10)}${cell(result.applied)}${cell(result.frame)}${cell(result.taskEnd)} ${String(result.keys).padStart(6)}`);
}
rmSync(home, { recursive: true, force: true });
console.log(`load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
