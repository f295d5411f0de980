// Where the time of pasting the 1.8 MB document goes, in the real program under WebKit's remote
// inspector: the text is pasted into an untitled document (a paste event carrying the text, as
// the clipboard gives it to the editor), and from the paste until every block is shown and every
// equation typeset the inspector's timeline records what the engine did (script, style, layout,
// paint) and the page its own steps. Reports:
//   - the engine's time per kind of work (self time) over the whole paste;
//   - every frame gap over 100 ms: the page steps and the engine's work inside it;
//   - the page's steps, totalled, and the blocks put into the preview per task.
//
//   xvfb-run -a node bench/app/profile_paste.mjs
// SORVANE_EXE picks the executable (default build-release, else build). VARIANTS compares builds
// in one run ("name=path,name=path", alternating); RUNS runs each (default 1). GAPS sets how many
// of the longest gaps are listed (default 12). KEYS types that many keys into a paragraph in the
// middle afterwards (each one input of a letter) and reports each key's time to the preview shown
// with the engine's work in it; DUMP=1 lists every record of the slowest key. ABOVE=1 then pastes
// a numbered equation above all the others (every number after it moves) and reports that as the
// paste: until every number is right and every equation typeset, with the gaps and what held them.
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
const { PREVIEW, freePort, waitFor } = await import('../../tests/e2e/harness.mjs');
const { startSorvaneUnderInspector, startTimeline } = await import('./inspector.mjs');

const RUNS = Number(process.env.RUNS || 1);
const GAPS = Number(process.env.GAPS || 12);
const KEYS = Number(process.env.KEYS || 0);
const ABOVE = process.env.ABOVE === '1';
const EQUATION_ABOVE = '# Spectral estimates on large meshes\n\n\\begin{equation}\\label{eq:above}\nE = mc^2\n\\end{equation}\n\n';
const VARIANTS = (process.env.VARIANTS || `this=${process.env.SORVANE_EXE}`).split(',').map((entry) => {
  const [name, ...path] = entry.split('=');
  return { name, exe: path.join('=') };
});

// The page side: frame gaps over 50 ms as [start, length], and each page step as [name, end,
// length] when it ends (read off the page's timings).
const MONITOR = `
  const state = (window.__paste = { gaps: [], steps: [] });
  let last = performance.now();
  const frame = () => {
    const now = performance.now();
    if (now - last > 50) state.gaps.push([last, now - last]);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  ${stepLogScript('state.steps')}
  const preview = () => ${PREVIEW};
  // The blocks put into the preview and taken out, per task: [time, added, removed].
  state.inserts = [];
  new MutationObserver((records) => {
    let added = 0;
    let removed = 0;
    for (const record of records) {
      if (!record.target.classList?.contains('preview-document')) continue;
      for (const node of record.addedNodes) if (node.nodeType === 1) added++;
      for (const node of record.removedNodes) if (node.nodeType === 1) removed++;
    }
    if (added + removed > 0) state.inserts.push([performance.now(), added, removed]);
  }).observe(preview(), { childList: true });
  state.wholeDone = (length) => {
    const body = preview();
    const blocks = body?.querySelectorAll(':scope > [data-src-start]') ?? [];
    return body?.querySelector('[data-pending]') === null && blocks.length > 0 && blocks[0].getAttribute('data-src-start') === '0' &&
      Number(blocks[blocks.length - 1].getAttribute('data-src-end')) >= length - 10;
  };
  return performance.timeOrigin;`;

// Self time (ms) per record type of `records` that fall within [from, to) (seconds, the
// inspector's clock), walking children.
function selfTimes(records, from = -Infinity, to = Infinity) {
  const self = {};
  const walk = (record) => {
    const end = record.endTime ?? record.startTime;
    let children = 0;
    for (const child of record.children ?? []) {
      children += (child.endTime ?? child.startTime) - child.startTime;
      walk(child);
    }
    if (record.startTime < from || record.startTime >= to) return;
    const entry = (self[record.type] ??= { ms: 0, count: 0 });
    entry.ms += Math.max(0, end - record.startTime - children) * 1000;
    entry.count += 1;
  };
  records.forEach(walk);
  return self;
}

const asText = (self) =>
  Object.entries(self)
    .sort((a, b) => b[1].ms - a[1].ms)
    .filter(([, { ms }]) => ms >= 1)
    .map(([type, { ms, count }]) => `${type} ${Math.round(ms)}/${count}`)
    .join(', ');

// Keys typed into a paragraph in the middle, each as one input of a letter (as the editor gets a
// key), each timed from the input to the first frame that shows the preview with the key's
// block and no equation in view pending, with the engine's work in that time.
async function typeKeys(driver, inspector) {
  if (!(await driver.executeAsyncScript(caretInMiddleScript(8)))) throw new Error('no paragraph in the middle to type into');
  await driver.executeScript(`
    const state = window.__paste;
    state.keyStart = null;
    state.keyDone = null;
    let seen = false;
    const body = () => ${PREVIEW};
    const inView = () => {
      const sheet = body();
      const box = document.querySelector('.preview-body').getBoundingClientRect();
      for (const child of sheet.children) {
        const r = child.getBoundingClientRect();
        if (r.bottom > box.top && r.top < box.bottom && (child.matches('[data-pending]') || child.querySelector('[data-pending]'))) return false;
        if (r.top >= box.bottom) break;
      }
      return true;
    };
    const check = () => {
      if (state.keyStart === null || state.keyDone !== null) return;
      if (seen && inView()) { state.keyDone = performance.now(); return; }
      requestAnimationFrame(check);
    };
    new MutationObserver(() => { if (state.keyStart !== null && !seen) { seen = true; requestAnimationFrame(check); } })
      .observe(body(), { subtree: true, childList: true, characterData: true });
    state.key = (letter) => {
      seen = false;
      state.keyDone = null;
      state.keyStart = performance.now();
      document.execCommand('insertText', false, letter);
    };`);
  const timeline = await startTimeline(inspector);
  const spans = [];
  for (let i = 0; i < KEYS; i++) {
    await driver.executeScript(`window.__paste.key(arguments[0])`, i % 6 === 5 ? ' ' : 'x');
    await waitFor(() => driver.executeScript('return window.__paste.keyDone !== null'), 60_000);
    spans.push(await driver.executeScript('return [window.__paste.keyStart, window.__paste.keyDone]'));
    await new Promise((r) => setTimeout(r, 50));
  }
  await driver.executeScript(`console.timeStamp('keys')`);
  const now = await driver.executeScript('return performance.now()');
  const records = await timeline.stop();
  const page = await driver.executeScript('return window.__paste');
  const stamp = records.find((r) => r.type === 'TimeStamp') ?? records.flatMap((r) => r.children ?? []).find((r) => r.type === 'TimeStamp');
  const zero = stamp ? stamp.startTime - now / 1000 : null;
  const lengths = spans.map(([a, b]) => b - a).sort((a, b) => a - b);
  const slowest = spans.map(([a, b]) => [a, b - a]).sort((x, y) => y[1] - x[1]).slice(0, 5).map(([a, length]) => {
    const steps = page.steps.filter(([, end, took]) => end > a && end - took < a + length).map(([name, , took]) => `${name} ${Math.round(took)}`).join(', ');
    const engine = zero === null ? '' : asText(selfTimes(records, zero + a / 1000, zero + (a + length) / 1000));
    return `${Math.round(length)} ms: steps [${steps}] engine [${engine}]`;
  });
  if (process.env.DUMP && zero !== null) {
    // Every top-level record of the slowest key, in order: what the engine did and when.
    const [a, length] = spans.map(([a, b]) => [a, b - a]).sort((x, y) => y[1] - x[1])[0];
    const from = zero + a / 1000;
    const flat = [];
    const walk = (r, depth) => {
      if (r.startTime >= from - 0.001 && r.startTime < from + length / 1000) flat.push(`${'  '.repeat(depth)}${r.type} @${Math.round((r.startTime - from) * 1000)} ${Math.round(((r.endTime ?? r.startTime) - r.startTime) * 1000)}ms${r.data?.functionName ? ' ' + r.data.functionName : ''}${/Paint|Layout|Composite/.test(r.type) ? ' ' + JSON.stringify(r.data) : ''}`);
      if (depth < 2) for (const c of r.children ?? []) walk(c, depth + 1);
    };
    records.forEach((r) => walk(r, 0));
    const steps = page.steps.filter(([, end, took]) => end > a && end - took < a + length).map(([name, end, took]) => `${name} @${Math.round(end - took - a)} ${Math.round(took)}ms`);
    console.log(`slowest key ${Math.round(length)} ms:\n  ${flat.join('\n  ')}\n  steps: ${steps.join(', ')}`);
  }
  let inKeys = {};
  if (zero !== null) for (const [a, b] of spans) for (const [type, { ms, count }] of Object.entries(selfTimes(records, zero + a / 1000, zero + b / 1000))) {
    const entry = (inKeys[type] ??= { ms: 0, count: 0 });
    entry.ms += ms / spans.length;
    entry.count += count;
  }
  return { p50: lengths[Math.floor(lengths.length / 2)], p95: lengths[Math.min(lengths.length - 1, Math.floor(lengths.length * 0.95))], perKey: asText(inKeys), slowest };
}

async function oneRun(exe, text) {
  process.env.SORVANE_EXE = exe;
  const app = await startSorvaneUnderInspector(await freePort());
  try {
    const { driver, inspector } = app;
    await driver.executeScript(`document.querySelector('.start-page .untitled').click()`);
    await waitFor(() => driver.executeScript(`return document.querySelector('.cm-content') !== null`), 60_000);
    await driver.executeScript(MONITOR);
    // The inspector's socket takes messages of a limited size: the text goes over in parts.
    await driver.executeScript(`window.__pasteText = ''`);
    for (let at = 0; at < text.length; at += 200_000) {
      await driver.executeScript(`window.__pasteText += arguments[0]`, text.slice(at, at + 200_000));
    }
    const timeline = await startTimeline(inspector);
    // The inspector's clock and the page's: a time stamp recorded in both.
    const from = await driver.executeScript(
      `const text = window.__pasteText;
       delete window.__pasteText;
       const content = document.querySelector('.cm-content');
       content.focus();
       const data = new DataTransfer();
       data.setData('text/plain', text);
       console.timeStamp('paste');
       const from = performance.now();
       content.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
       return from;`,
    );
    const began = Date.now();
    await waitFor(() => driver.executeScript('return window.__paste.wholeDone(arguments[0])', text.length), 600_000);
    const pasted = await report(driver, timeline, from, began);
    const keys = KEYS > 0 ? await typeKeys(driver, inspector) : null;
    const above = ABOVE ? await pasteAbove(driver, inspector) : null;
    return { ...pasted, keys, above };
  } finally {
    await app.stop();
  }
}

// Pastes a numbered equation at the very start of the text, and reports from there until the
// preview shows every number right and every equation typeset.
async function pasteAbove(driver, inspector) {
  await driver.executeScript(`
    const scroller = document.querySelector('.cm-scroller');
    scroller.scrollTop = 0;
    window.__paste.rightNumbers = () => {
      const body = ${PREVIEW};
      const numbers = [...body.querySelectorAll('[data-number]')].map((e) => e.getAttribute('data-number'));
      return numbers.length === 301 && numbers.every((n, i) => n === '(' + (i + 1) + ')') &&
        body.querySelector('[data-pending]') === null;
    };`);
  await driver.executeAsyncScript(`const done = arguments[0];
    const frames = (n) => { if (n === 0) return done(); requestAnimationFrame(() => frames(n - 1)); };
    frames(6);`);
  await driver.executeScript(`
    const line = document.querySelector('.cm-line');
    document.querySelector('.cm-content').focus();
    const node = line.firstChild.nodeType === Node.TEXT_NODE ? line.firstChild : line;
    getSelection().collapse(node, 0);`);
  await new Promise((r) => setTimeout(r, 300));
  const timeline = await startTimeline(inspector);
  const from = await driver.executeScript(
    `const data = new DataTransfer();
     data.setData('text/plain', arguments[0]);
     console.timeStamp('paste');
     const from = performance.now();
     document.querySelector('.cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
     return from;`,
    EQUATION_ABOVE,
  );
  const began = Date.now();
  await waitFor(() => driver.executeScript('return window.__paste.rightNumbers()'), 600_000);
  return report(driver, timeline, from, began);
}

// What the timeline and the page recorded from \`from\` (page time) on: the gaps, the engine's
// work in each, the page's steps and the blocks put in.
async function report(driver, timeline, from, began) {
  {
    const settled = (await driver.executeScript('return performance.now()')) - from;
    const records = await timeline.stop();
    const page = await driver.executeScript('return window.__paste');
    const stamp = records.find((r) => r.type === 'TimeStamp') ?? records.flatMap((r) => r.children ?? []).find((r) => r.type === 'TimeStamp');
    // The inspector's seconds for a page time (ms).
    const zero = stamp ? stamp.startTime - from / 1000 : null;
    const at = (ms) => (zero === null ? null : zero + ms / 1000);
    const gaps = page.gaps.filter(([start, length]) => start + length > from).sort((a, b) => b[1] - a[1]);
    const lines = gaps.slice(0, GAPS).map(([start, length]) => {
      const steps = page.steps.filter(([, end, took]) => end > start && end - took < start + length)
        .map(([name, s, took]) => `${name} ${Math.round(took)}`).join(', ');
      const engine = zero === null ? '' : asText(selfTimes(records, at(start), at(start + length)));
      const blocks = page.inserts.filter(([t]) => t > start && t <= start + length + 5).map(([, a, r]) => (r ? `+${a}-${r}` : `+${a}`)).join(' ');
      return `${Math.round(length)} ms @${Math.round(start - from)}: blocks [${blocks}] steps [${steps}] engine [${engine}]`;
    });
    const totals = {};
    for (const [name, end, took] of page.steps) {
      if (end - took < from) continue;
      const t = (totals[name] ??= { ms: 0, count: 0, longest: 0 });
      t.ms += took;
      t.count += 1;
      t.longest = Math.max(t.longest, took);
    }
    const inserts = page.inserts.filter(([t]) => t >= from);
    return {
      inserts: inserts.map(([t, a, r]) => `@${Math.round(t - from)} +${a}${r ? `-${r}` : ''}`).join(' '),
      settled,
      wall: Date.now() - began,
      longest: gaps[0]?.[1] ?? 0,
      over200: gaps.filter(([, g]) => g > 200).length,
      engine: asText(selfTimes(records)),
      lines,
      steps: Object.entries(totals).map(([name, t]) => `${name} ${Math.round(t.ms)}/${t.count} (longest ${Math.round(t.longest)})`).join(', '),
    };
  }
}

const text = await largeDocument();
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`machine: ${cpus().length} cores, load average ${load()}`);
for (let run = 0; run < RUNS; run++) {
  for (const variant of VARIANTS) {
    const out = await oneRun(variant.exe, text);
    console.log(`-- ${variant.name} run ${run + 1} (load average ${load()})`);
    const print = (what, out) => {
      console.log(`  ${what} ${Math.round(out.settled)} ms; longest frame gap ${Math.round(out.longest)} ms, ${out.over200} over 200 ms`);
      console.log(`  engine (self ms/count): ${out.engine}`);
      console.log(`  page steps: ${out.steps}`);
      console.log(`  blocks put in: ${out.inserts}`);
      for (const line of out.lines) console.log(`  gap ${line}`);
    };
    print('paste to all shown and typeset', out);
    if (out.keys) {
      console.log(`  keys to the preview shown: p50 ${Math.round(out.keys.p50)} ms, p95 ${Math.round(out.keys.p95)} ms; engine per key: ${out.keys.perKey}`);
      for (const line of out.keys.slowest) console.log(`    key ${line}`);
    }
    if (out.above) print('equation above to every number right and typeset', out.above);
  }
}
