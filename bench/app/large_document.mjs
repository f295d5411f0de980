// A 1.8 MB document in the real program, as a new user meets it: pasted into an untitled document
// through the clipboard (Ctrl+V), then typed into in the middle, an equation pasted above all
// the others (every number after it moves), and the tab left and switched back to. Reports:
//   - paste: Ctrl+V to the preview's blocks in view shown with their equations typeset;
//   - keystroke: keydown to the paint of the editor, and to the paint of the preview that shows
//     the key with its equations typeset;
//   - the equation above: to the preview renumbered in view, and to every number right and every
//     equation typeset (the blocks after the view are renumbered in slices);
//   - tab switch: the click on the tab to the editor and the preview in view shown;
// and for each, the longest time the window did not draw (a requestAnimationFrame gap monitor
// in the page; WebKit has no 'longtask' entries) and how many such gaps were over 200 ms.
//
//   xvfb-run -a node bench/app/large_document.mjs            (scripts/bench runs it)
// SORVANE_EXE picks the executable (default build-release, else build). VARIANTS compares builds
// in one run: "name=path,name=path", their runs alternating; RUNS runs each (default 1); KEYS
// keystrokes per run (default 40); SWITCHES tab switches (default 3); PASTE=insert puts the text
// in through the editor's insert-text path (execCommand) instead of the clipboard. KEY_TRACE=1
// prints the way of every key (else of the slowest three), and what in view it waited for.
import { existsSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { caretInMiddleScript, largeDocument, stepLogScript } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { PREVIEW, startSorvane, openUntitledDocument, waitFor, Key, By } = await import('../../tests/e2e/harness.mjs');

const RUNS = Number(process.env.RUNS || 1);
const KEYS = Number(process.env.KEYS || 40);
const SWITCHES = Number(process.env.SWITCHES || 3);
const PASTE = process.env.PASTE || 'clipboard';
const VARIANTS = (process.env.VARIANTS || `this=${process.env.SORVANE_EXE}`).split(',').map((entry) => {
  const [name, ...path] = entry.split('=');
  return { name, exe: path.join('=') };
});

// The page side. Frames: the gaps between animation frames over 50 ms, as [start, length].
// `inViewDone()`: the preview shows blocks of a document in its view and none of them waits for
// a picture. A probe started by `watch(name)` resolves at the first frame where its check holds.
const MONITOR = `
  const state = (window.__large = { gaps: [], probes: {} });
  let last = performance.now();
  const frame = () => {
    const now = performance.now();
    if (now - last > 50) state.gaps.push([last, now - last]);
    last = now;
    for (const [name, probe] of Object.entries(state.probes)) {
      if (probe.done === null && probe.check()) probe.done = now - probe.start;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const preview = () => ${PREVIEW};
  const scroller = (element) => {
    for (let e = element; e; e = e.parentElement ?? e.getRootNode().host) if (e.scrollHeight > e.clientHeight + 4 && getComputedStyle(e).overflowY !== 'visible') return e;
    return document.documentElement;
  };
  // The blocks stand one under the other: the first in view is found by halving, so the probe
  // reads a few boxes, not one per block of a long preview.
  state.inView = () => {
    const body = preview();
    if (!body) return [];
    const box = scroller(body).getBoundingClientRect();
    const children = body.children;
    let low = 0;
    let high = children.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (children[middle].getBoundingClientRect().bottom <= box.top) low = middle + 1;
      else high = middle;
    }
    const shown = [];
    for (let i = low; i < children.length; i++) {
      const r = children[i].getBoundingClientRect();
      if (r.bottom > box.top && r.top < box.bottom) shown.push(children[i]);
      else if (shown.length > 0 || r.top >= box.bottom) break;
    }
    return shown;
  };
  // A document's blocks carry their source range; the probe reads only the blocks in view (a
  // selector over every block of a long preview took longer than the preview's own update).
  state.inViewDone = (minBlocks = 1) => {
    const body = preview();
    if (!body || body.childElementCount < minBlocks) return false;
    const shown = state.inView();
    return shown.length > 0 && shown.some((e) => e.hasAttribute('data-src-start')) &&
      shown.every((e) => !e.matches('[data-pending]') && !e.querySelector('[data-pending]'));
  };
  // When each of the page's steps ends and how long it took, to tell what filled a long gap: each
  // step is watched from here on, made here where the page has not timed it yet.
  const log = (state.stepLog = []);
  ${stepLogScript('log')}
  // The steps that ended within each gap over 100 ms since \`from\`, longest gaps first.
  state.gapSteps = (from) => state.gaps.filter(([start, length]) => start + length > from && length > 100)
    .sort((a, b) => b[1] - a[1]).slice(0, 6)
    .map(([start, length]) => Math.round(length) + ' ms: ' + (log.filter(([, end]) => end > start && end <= start + length + 1)
      .map(([name, , took]) => name + ' ' + Math.round(took)).join(', ') || 'no step of the page'));
  state.allDone = () => preview()?.querySelector('[data-pending]') === null;
  // Done, and every block of a text of \`length\` is shown (a long text is rendered in slices).
  state.wholeDone = (length) => {
    const blocks = preview()?.querySelectorAll(':scope > [data-src-start]') ?? [];
    return state.allDone() && blocks.length > 0 && blocks[0].getAttribute('data-src-start') === '0' &&
      Number(blocks[blocks.length - 1].getAttribute('data-src-end')) >= length - 10;
  };
  state.watch = (name, check) => { state.probes[name] = { start: performance.now(), check, done: null }; };
  state.result = (name) => state.probes[name]?.done ?? null;
  state.gapsSince = (from) => state.gaps.filter(([start, length]) => start + length > from).map(([, length]) => length);
  return true;`;

// Puts text on the system clipboard as a user copies it: a text area holding it, selected, and
// Ctrl+C typed into it.
async function copyToClipboard(driver, text) {
  await driver.executeScript(
    `const area = document.createElement('textarea');
     area.id = 'bench-clipboard';
     area.style.cssText = 'position: fixed; left: 0; top: 0; width: 200px; height: 50px; z-index: 99999';
     area.value = arguments[0];
     document.body.append(area);
     area.focus();
     area.select();`,
    text,
  );
  await driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
  await driver.executeScript(`document.getElementById('bench-clipboard').remove(); document.querySelector('.cm-content').focus();`);
}

async function paste(driver, text, copy = true) {
  if (PASTE === 'insert') {
    await driver.executeScript(
      `window.__large.mark = performance.now(); document.querySelector('.cm-content').focus();
       setTimeout(() => document.execCommand('insertText', false, arguments[0]));`,
      text,
    );
    return;
  }
  if (copy) await copyToClipboard(driver, text);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
}

const timingsOf = (driver) => driver.executeScript('return JSON.parse(JSON.stringify(window.__sorvaneTimings ?? {}))');

// The page's own steps between two readings of its timings: total, count and longest of each.
function stepsBetween(before, after) {
  return Object.entries(after)
    .map(([name, t]) => {
      const b = before[name] ?? { total: 0, count: 0 };
      return [name, t.total - b.total, t.count - b.count, t.longest];
    })
    .filter(([, total, count]) => count > 0 && total >= 1)
    .map(([name, total, count, longest]) => `${name} ${Math.round(total)} ms/${count} (longest so far ${Math.round(longest)})`)
    .join('; ');
}

const gapsOf = (gaps) => ({ longest: gaps.length ? Math.max(...gaps) : 0, over200: gaps.filter((g) => g > 200).length });

const numbersOf = (driver) =>
  driver.executeScript(`return [...(${PREVIEW}?.querySelectorAll('[data-number]') ?? [])].map((e) => e.getAttribute('data-number'))`);

const rightNumbers = (numbers, count) => numbers.length === count && numbers.every((n, i) => n === `(${i + 1})`);

async function oneRun(exe, text) {
  const app = await startSorvane({ exe, env: { WEBKIT_DISABLE_COMPOSITING_MODE: '' } });
  const out = {};
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await driver.executeScript(MONITOR);

    // Paste.
    await copyToClipboard(driver, text);
    await driver.executeScript(`window.__large.watch('paste', () => window.__large.inViewDone(100))`);
    const pasteFrom = await driver.executeScript('return performance.now()');
    const pasteSteps = await timingsOf(driver);
    await paste(driver, text, false);
    await waitFor(() => driver.executeScript(`return window.__large.result('paste') !== null`), 600_000);
    out.paste = await driver.executeScript(`return window.__large.result('paste')`);
    // Which stretch of the text the preview showed when the paste was done: what it renders first
    // decides how soon that is.
    out.pasteView = await driver.executeScript(
      `const shown = window.__large.inView(); return shown.length ? Number(shown[0].getAttribute('data-src-start')) : null`,
    );
    await waitFor(() => driver.executeScript('return window.__large.wholeDone(arguments[0])', text.length), 600_000);
    out.pasteSettled = (await driver.executeScript('return performance.now()')) - pasteFrom;
    out.pasteGaps = gapsOf(await driver.executeScript('return window.__large.gapsSince(arguments[0])', pasteFrom));
    out.pasteSteps = stepsBetween(pasteSteps, await timingsOf(driver));
    out.pasteGapSteps = await driver.executeScript('return window.__large.gapSteps(arguments[0])', pasteFrom);
    const before = await numbersOf(driver);
    out.numbersBefore = rightNumbers(before, 300);

    // Keystrokes in a paragraph in the middle.
    const placed = await driver.executeAsyncScript(caretInMiddleScript(8));
    if (!placed) throw new Error('found no paragraph in the middle of the document to type into');
    await driver.executeScript(`
      const state = window.__large;
      state.keys = [];
      let key = null;
      const now = () => performance.now() - key.start;
      // The frame that shows a change: when it began (its animation frame), and for the preview
      // when it was painted (a message posted in the frame is delivered after its paint; the
      // editor's frame delivers the page's own message, the preview's render, first).
      const channel = new MessageChannel();
      const afterPaint = [];
      channel.port1.onmessage = () => afterPaint.shift()?.();
      const framed = (record, field) => requestAnimationFrame(() => {
        if (record[field + 'Frame'] !== null) return;
        record[field + 'Frame'] = now();
        if (field !== 'preview') return;
        afterPaint.push(() => { record.previewPainted = now(); });
        channel.port2.postMessage(null);
      });
      new MutationObserver(() => { if (key && key.editorSeen === null) { key.editorSeen = now(); framed(key, 'editor'); } })
        .observe(document.querySelector('.cm-content'), { subtree: true, childList: true, characterData: true });
      const check = () => {
        if (!key || key.preview !== null) return;
        if (key.previewSeen !== null && state.inViewDone()) {
          key.preview = now();
          // The page's steps and the local storage writes that ended while this key was on its way.
          key.steps = state.stepLog.filter(([, end]) => end >= key.start && end <= key.start + key.preview)
            .map(([name, end, took]) => [name, Math.round(end - key.start - took), Math.round(took)]);
          key.stores = state.stores.filter(([at]) => at >= key.start && at <= key.start + key.preview)
            .map(([at, took, size]) => [Math.round(at - key.start - took), Math.round(took), size]);
          key.gaps = state.gaps.filter(([at, length]) => at + length > key.start && at < key.start + key.preview)
            .map(([at, length]) => [Math.round(at - key.start), Math.round(length)]);
          state.keys.push(key);
          return;
        }
        // What in view the key waited for at its first frame.
        if (${process.env.KEY_TRACE ? 'true' : 'false'} && key.previewSeen !== null && key.waited === undefined) {
          const pending = state.inView().flatMap((e) => (e.matches('[data-pending]') ? [e] : [...e.querySelectorAll('[data-pending]')]));
          key.waited = pending.slice(0, 2).map((e) => e.outerHTML.slice(0, 160));
        }
        requestAnimationFrame(check);
      };
      new MutationObserver(() => {
        if (key && key.previewSeen === null) { key.previewSeen = now(); framed(key, 'preview'); requestAnimationFrame(check); }
      }).observe(${PREVIEW}, { subtree: true, childList: true, characterData: true });
      // Local storage writes (autosave's drafts): when, how long, how large.
      state.stores = [];
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (name, value) {
        const began = performance.now();
        try { return setItem.call(this, name, value); }
        finally { state.stores.push([performance.now(), performance.now() - began, String(value).length]); }
      };
      window.addEventListener('keydown', () => {
        key = { start: performance.now(), editorSeen: null, editorFrame: null, previewSeen: null, previewFrame: null,
          previewPainted: null, preview: null };
      }, true);`);
    const typingFrom = await driver.executeScript('return performance.now()');
    out.typingFrom = typingFrom;
    const typingSteps = await timingsOf(driver);
    for (let i = 0; i < KEYS; i++) {
      await driver.actions().sendKeys(i % 6 === 5 ? ' ' : 'x').perform();
      await waitFor(() => driver.executeScript(`return window.__large.keys.length >= ${i + 1}`), 60_000);
    }
    const keys = await driver.executeScript('return window.__large.keys');
    out.keyEditor = keys.map((k) => k.editorFrame ?? NaN);
    out.keyTrace = keys;
    out.keyPreview = keys.map((k) => k.preview);
    // The slowest keys and when they came (s since typing began), to tell periodic work apart.
    out.keySlowest = keys.map((k) => [k.preview, (k.start - typingFrom) / 1000]).sort((a, b) => b[0] - a[0]).slice(0, 4);
    out.typingGaps = gapsOf(await driver.executeScript('return window.__large.gapsSince(arguments[0])', typingFrom));
    out.typingSteps = stepsBetween(typingSteps, await timingsOf(driver));
    out.typingGapSteps = await driver.executeScript('return window.__large.gapSteps(arguments[0])', typingFrom);

    // An equation above all the others: every number moves by one.
    await copyToClipboard(driver, '# Spectral estimates on large meshes\n\n\\begin{equation}\\label{eq:above}\nE = mc^2\n\\end{equation}\n\n');
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    const aboveFrom = await driver.executeScript('return performance.now()');
    const aboveSteps = await timingsOf(driver);
    await driver.executeScript(`window.__large.watch('above', () => {
      const first = ${PREVIEW}?.querySelector('[data-number]') ?? null;
      return first !== null && first.id === 'eq-eq:above' && window.__large.inViewDone();
    })`);
    await paste(driver, '# Spectral estimates on large meshes\n\n\\begin{equation}\\label{eq:above}\nE = mc^2\n\\end{equation}\n\n', PASTE === 'insert');
    await waitFor(() => driver.executeScript(`return window.__large.result('above') !== null`), 600_000);
    out.above = await driver.executeScript(`return window.__large.result('above')`);
    // Every number right and every equation typeset, within a minute.
    out.numbersAfter = await waitFor(async () => (await driver.executeScript('return window.__large.allDone()')) && rightNumbers(await numbersOf(driver), 301), 60_000);
    out.aboveAll = out.numbersAfter ? (await driver.executeScript('return performance.now()')) - aboveFrom : null;
    out.aboveGaps = gapsOf(await driver.executeScript('return window.__large.gapsSince(arguments[0])', aboveFrom));
    out.aboveSteps = stepsBetween(aboveSteps, await timingsOf(driver));

    // Tab switches: to a new document and back.
    await driver.findElement(By.css('.new-tab')).click();
    await waitFor(async () => (await driver.findElements(By.css('.tabbar .tab'))).length === 2, 30_000);
    await waitFor(() => driver.executeScript(`return (${PREVIEW}?.querySelectorAll('[data-src-start]').length ?? 0) < 10`), 60_000);
    out.switches = [];
    const switchFrom = await driver.executeScript('return performance.now()');
    const switchSteps = await timingsOf(driver);
    // A log of when each of the page's steps ends, to tell which one the longest gap followed.
    for (let i = 0; i < SWITCHES; i++) {
      await driver.executeScript(`window.__large.watch('switch', () =>
        document.querySelector('.tabbar .tab.active') === document.querySelectorAll('.tabbar .tab')[0] &&
        document.querySelector('.cm-content').textContent.length > 1000 && window.__large.inViewDone(100))`);
      await driver.executeScript(`window.__large.probes.switch.start = performance.now(); document.querySelectorAll('.tabbar .tab-main')[0].click()`);
      await waitFor(() => driver.executeScript(`return window.__large.result('switch') !== null`), 600_000);
      out.switches.push(await driver.executeScript(`return window.__large.result('switch')`));
      await waitFor(() => driver.executeScript('return window.__large.allDone()'), 600_000);
      await driver.executeScript(`document.querySelectorAll('.tabbar .tab-main')[1].click()`);
      await waitFor(() => driver.executeScript(`return (${PREVIEW}?.querySelectorAll('[data-src-start]').length ?? 0) < 10`), 60_000);
    }
    out.switchGaps = gapsOf(await driver.executeScript('return window.__large.gapsSince(arguments[0])', switchFrom));
    out.switchSteps = stepsBetween(switchSteps, await timingsOf(driver));
    // The page step that ended last before the longest gap began: the frame after it is the gap.
    out.switchGapAfter = await driver.executeScript(`
      const gaps = window.__large.gaps.filter(([start, length]) => start + length > arguments[0]);
      if (gaps.length === 0) return null;
      const [start] = gaps.reduce((a, b) => (b[1] > a[1] ? b : a));
      const before = window.__large.stepLog.filter(([, end]) => end <= start + 1).slice(-3).reverse();
      return before.map(([name, end]) => name + ' ended ' + Math.round(start - end) + ' ms before').join(', ');`, switchFrom);
  } finally {
    await app.stop();
  }
  return out;
}

const quantile = (values, q) => {
  const sorted = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] : NaN;
};
const ms = (v) => (Number.isNaN(v) || v === null || v === undefined ? '-' : `${Math.round(v)} ms`);
const gapText = (g) => `longest frame gap ${ms(g.longest)}, ${g.over200} over 200 ms`;

const text = await largeDocument();
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`machine: ${cpus().length} cores, load average ${load()}`);
console.log(`document: ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB, put in by ${PASTE === 'insert' ? 'the editor\'s insert-text path' : 'a clipboard paste'}`);
const results = Object.fromEntries(VARIANTS.map((v) => [v.name, []]));
for (let run = 0; run < RUNS; run++) {
  for (const variant of VARIANTS) {
    const out = await oneRun(variant.exe, text);
    results[variant.name].push(out);
    console.log(`-- ${variant.name} run ${run + 1} (load average ${load()})`);
    console.log(`  paste to the preview in view: ${ms(out.paste)}; all shown and typeset ${ms(out.pasteSettled)}; ${gapText(out.pasteGaps)}; in view from offset ${out.pasteView} of ${text.length}`);
    console.log(`  keystroke to editor paint: p50 ${ms(quantile(out.keyEditor, 0.5))}, p95 ${ms(quantile(out.keyEditor, 0.95))}`);
    console.log(`  keystroke to preview shown: p50 ${ms(quantile(out.keyPreview, 0.5))}, p95 ${ms(quantile(out.keyPreview, 0.95))}; ${gapText(out.typingGaps)}`);
    console.log(`  slowest keys to the preview: ${out.keySlowest.map(([t, at]) => `${ms(t)} at ${at.toFixed(1)} s`).join(', ')}`);
    // Where a key's way went, in ms from its keydown: the editor's change and the frame that showed
    // it; the preview's change, its frame and that frame's paint; done (in view, typeset). The
    // slowest keys (every key with KEY_TRACE) with the page's steps, storage writes and frame gaps.
    const phases = ['editorSeen', 'editorFrame', 'previewSeen', 'previewFrame', 'previewPainted', 'preview'];
    console.log(`  a key's way, p50 (p95): ${phases.map((p) => `${p} ${ms(quantile(out.keyTrace.map((k) => k[p] ?? NaN), 0.5))} (${ms(quantile(out.keyTrace.map((k) => k[p] ?? NaN), 0.95))})`).join(', ')}`);
    const traced = process.env.KEY_TRACE ? out.keyTrace : [...out.keyTrace].sort((a, b) => b.preview - a.preview).slice(0, 3);
    for (const k of traced) {
      const steps = k.steps.map(([name, at, took]) => `${name}@${at}+${took}`).join(' ');
      const stores = k.stores.map(([at, took, size]) => `store ${(size / 1e6).toFixed(1)} MB@${at}+${took}`).join(' ');
      const gaps = k.gaps.map(([at, length]) => `${at}+${length}`).join(' ');
      if (k.waited) console.log(`    waited for: ${k.waited.join(' | ')}`);
      console.log(`    key ${((k.start - out.typingFrom) / 1000).toFixed(1)} s: ${phases.map((p) => `${p} ${k[p] === null ? '-' : Math.round(k[p])}`).join(', ')}; steps ${steps}; ${stores}; frame gaps ${gaps}`);
    }
    console.log(`  equation pasted above the others: preview renumbered in view ${ms(out.above)}, every number ${ms(out.aboveAll)}; ${gapText(out.aboveGaps)}; numbers right before ${out.numbersBefore}, after ${out.numbersAfter}`);
    console.log(`  tab switch to it: ${out.switches.map(ms).join(', ')}; ${gapText(out.switchGaps)}`);
    console.log(`  page steps of the paste: ${out.pasteSteps}`);
    console.log(`  the paste's longest gaps held: ${out.pasteGapSteps.join(' | ')}`);
    console.log(`  typing's longest gaps held: ${out.typingGapSteps.join(' | ')}`);
    console.log(`  page steps while typing: ${out.typingSteps}`);
    console.log(`  page steps of the equation above: ${out.aboveSteps}`);
    console.log(`  page steps while switching tabs: ${out.switchSteps}`);
    console.log(`  the longest gap while switching came after: ${out.switchGapAfter}`);
  }
}
if (VARIANTS.length > 1 || RUNS > 1) {
  console.log('medians over runs:');
  for (const [name, outs] of Object.entries(results)) {
    const med = (pick) => quantile(outs.map(pick), 0.5);
    console.log(
      `  ${name}: paste ${ms(med((o) => o.paste))}, paste gap ${ms(med((o) => o.pasteGaps.longest))}, ` +
        `key preview p95 ${ms(med((o) => quantile(o.keyPreview, 0.95)))}, key editor p95 ${ms(med((o) => quantile(o.keyEditor, 0.95)))}, ` +
        `typing gap ${ms(med((o) => o.typingGaps.longest))}, above ${ms(med((o) => o.above))}, above all ${ms(med((o) => o.aboveAll ?? NaN))}, ` +
        `above gap ${ms(med((o) => o.aboveGaps.longest))}, paste settled ${ms(med((o) => o.pasteSettled))}, ` +
        `switch ${ms(med((o) => quantile(o.switches, 0.5)))}, switch gap ${ms(med((o) => o.switchGaps.longest))}`,
    );
  }
}
