// Switching back to the tab of a 1.8 MB document in the real program, split into its parts. The
// large document (300 numbered equations, 4,200 inline formulas) and a short note are reopened
// in two tabs as a previous run left them, the large one is shown until every equation is
// typeset and its caret is put in the middle, then the note and the large document are switched
// to in turn. Each switch back is timed from the click on the tab to the first frame that shows
// the editor holding the document and the preview's blocks in view typeset, and split into:
//   - the page's own steps (their `timeStep` names) in order, each with when it began;
//   - the frames between, with the time the window did not draw before each;
//   - the longest gap, and how many were over 200 ms.
// With INSPECT=1 the program runs under WebKit's remote inspector instead of WebDriver, and the
// inspector's timeline of one switch adds what the engine did: style, layout, paint and script.
//
//   xvfb-run -a node bench/app/tab_switch.mjs
// SORVANE_EXE picks the executable (default build-release, else build). VARIANTS compares builds
// in one run: "name=path,name=path", their runs alternating; RUNS runs each (default 1); SWITCHES
// switches back per run (default 5).
import { existsSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { caretInMiddleScript, largeDocument } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { PREVIEW, freePort, startSorvane, waitFor } = await import('../../tests/e2e/harness.mjs');
const { startSorvaneUnderInspector, startTimeline } = await import('./inspector.mjs');

const RUNS = Number(process.env.RUNS || 1);
const SWITCHES = Number(process.env.SWITCHES || 5);
const INSPECT = process.env.INSPECT === '1';
const VARIANTS = (process.env.VARIANTS || `this=${process.env.SORVANE_EXE}`).split(',').map((entry) => {
  const [name, ...path] = entry.split('=');
  return { name, exe: path.join('=') };
});

// The page side: every animation frame's time, every page step with its start and length (read
// off the page's timings as each one ends), and probes that resolve at the first frame where
// their check holds.
const MONITOR = `
  const state = (window.__switch = { frames: [], steps: [], probes: {} });
  const frame = (now) => {
    state.frames.push(performance.now());
    if (state.frames.length > 4000) state.frames.splice(0, 2000);
    for (const probe of Object.values(state.probes)) if (probe.done === null && probe.check()) probe.done = performance.now();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const timings = window.__sorvaneTimings;
  const follow = (name, timing) => {
    let last = timing.last;
    let total = timing.total;
    Object.defineProperty(timing, 'last', {
      get: () => last,
      set: (value) => { state.steps.push([name, value - (timing.total - total), timing.total - total]); total = timing.total; last = value; },
    });
  };
  for (const [name, timing] of Object.entries(timings)) follow(name, timing);
  // Steps first seen later are followed from their second time on.
  setInterval(() => { for (const [name, timing] of Object.entries(timings)) if (!Object.getOwnPropertyDescriptor(timing, 'last').get) follow(name, timing); }, 50);
  const preview = () => ${PREVIEW};
  const scroller = (element) => {
    for (let e = element; e; e = e.parentElement ?? e.getRootNode().host) if (e.scrollHeight > e.clientHeight + 4 && getComputedStyle(e).overflowY !== 'visible') return e;
    return document.documentElement;
  };
  state.inViewDone = (minBlocks) => {
    const body = preview();
    if (!body || body.querySelectorAll(':scope > [data-src-start]').length < minBlocks) return false;
    const box = scroller(body).getBoundingClientRect();
    const shown = [];
    for (const child of body.children) {
      const r = child.getBoundingClientRect();
      if (r.bottom > box.top && r.top < box.bottom) shown.push(child);
      else if (shown.length > 0) break;
    }
    return shown.length > 0 && shown.every((e) => !e.matches('[data-pending]') && !e.querySelector('[data-pending]'));
  };
  state.allDone = () => preview()?.querySelector('[data-pending]') === null;
  state.watch = (name, check) => { state.probes[name] = { start: performance.now(), check, done: null }; };
  return true;`;

const LARGE = 'Large document.md';
const NOTE = 'Note.md';

const tabIndexScript = (name) =>
  `return [...document.querySelectorAll('.tabbar .tab')].findIndex((t) => t.textContent.includes(${JSON.stringify(name.replace(/\.md$/, ''))}))`;

async function oneRun(variant, text) {
  const exe = variant.exe;
  process.env.SORVANE_EXE = exe;
  const app = INSPECT ? await startSorvaneUnderInspector(await freePort()) : await startSorvane({ exe });
  const { driver } = app;
  const out = { switches: [] };
  try {
    await app.reopenLibraryDocuments({ [LARGE]: text, [NOTE]: 'A short note.\n' }, LARGE);
    await waitFor(
      () => driver.executeScript(`return !!window.__SORVANE__ && document.readyState === 'complete' && document.querySelectorAll('.tabbar .tab').length === 2 &&
        (${PREVIEW}?.querySelectorAll(':scope > [data-src-start]').length ?? 0) > 1000`),
      600_000,
    );
    await driver.executeScript(MONITOR);
    await waitFor(() => driver.executeScript('return window.__switch.allDone()'), 600_000);
    const placed = await driver.executeAsyncScript(caretInMiddleScript(8));
    if (!placed) throw new Error('found no paragraph in the middle of the document');
    const large = await driver.executeScript(tabIndexScript(LARGE));
    const note = await driver.executeScript(tabIndexScript(NOTE));
    const click = (index) => driver.executeScript(`document.querySelectorAll('.tabbar .tab-main')[${index}].click()`);
    const noteShown = () =>
      waitFor(() => driver.executeScript(`return (${PREVIEW}?.querySelectorAll('[data-src-start]').length ?? 0) < 10 && document.querySelector('.cm-content').textContent.length < 1000`), 60_000);
    let inspectorEvents = null;
    for (let i = 0; i < SWITCHES; i++) {
      await click(note);
      await noteShown();
      // Quiet frames before the click.
      await driver.executeAsyncScript('const done = arguments[0]; let n = 10; const f = () => (n-- > 0 ? requestAnimationFrame(f) : done()); f();');
      const record = INSPECT && i === SWITCHES - 1;
      if (record) inspectorEvents = await startTimeline(app.inspector);
      await driver.executeScript(`window.__switch.watch('switch', () =>
        document.querySelector('.tabbar .tab.active') === document.querySelectorAll('.tabbar .tab')[${large}] &&
        document.querySelector('.cm-content').textContent.length > 1000 && window.__switch.inViewDone(100));
        window.__switch.steps.length = 0;
        window.__switch.probes.switch.start = performance.now();
        document.querySelectorAll('.tabbar .tab-main')[${large}].click()`);
      await waitFor(() => driver.executeScript(`return window.__switch.probes.switch.done !== null`), 600_000);
      await waitFor(() => driver.executeScript('return window.__switch.allDone()'), 600_000);
      // Frames after the probe, to see what follows it.
      await driver.executeAsyncScript('const done = arguments[0]; let n = 10; const f = () => (n-- > 0 ? requestAnimationFrame(f) : done()); f();');
      const seen = await driver.executeScript(`
        const s = window.__switch; const p = s.probes.switch;
        return { start: p.start, done: p.done, steps: s.steps.filter(([, at]) => at >= p.start - 1), frames: s.frames.filter((t) => t >= p.start) }`);
      if (record) out.timeline = summarizeTimeline(await inspectorEvents.stop(), seen);
      out.switches.push(seen);
    }
  } finally {
    await app.stop();
  }
  return out;
}

// Total time per record type (self time: a record's length less its children's), and the top-level
// records over 20 ms with their biggest children.
function summarizeTimeline(records) {
  const self = {};
  const walk = (record) => {
    const length = (record.endTime ?? record.startTime) - record.startTime;
    let children = 0;
    for (const child of record.children ?? []) {
      children += (child.endTime ?? child.startTime) - child.startTime;
      walk(child);
    }
    const entry = (self[record.type] ??= { ms: 0, count: 0 });
    entry.ms += Math.max(0, length - children) * 1000;
    entry.count += 1;
  };
  records.forEach(walk);
  const long = records
    .filter((r) => ((r.endTime ?? r.startTime) - r.startTime) * 1000 > 20)
    .map((r) => {
      const kids = {};
      const sum = (record) => {
        for (const child of record.children ?? []) {
          kids[child.type] = (kids[child.type] ?? 0) + ((child.endTime ?? child.startTime) - child.startTime) * 1000;
          sum(child);
        }
      };
      sum(r);
      const detail = Object.entries(kids)
        .sort((a, b) => b[1] - a[1])
        .slice(0, 5)
        .map(([type, ms]) => `${type} ${Math.round(ms)}`)
        .join(', ');
      return `${r.type} ${Math.round(((r.endTime ?? r.startTime) - r.startTime) * 1000)} ms${detail ? ` (${detail})` : ''}`;
    });
  const totals = Object.entries(self)
    .sort((a, b) => b[1].ms - a[1].ms)
    .filter(([, { ms }]) => ms >= 1)
    .map(([type, { ms, count }]) => `${type} ${Math.round(ms)} ms/${count}`)
    .join('; ');
  return { totals, long };
}

const round = (v) => Math.round(v);

// One switch as text: its time, its longest gap, then steps and frames in order of time.
function describe(seen) {
  const gaps = [];
  let last = seen.start;
  for (const t of seen.frames) {
    gaps.push([last, t - last]);
    last = t;
  }
  const events = [
    ...seen.steps.map(([name, at, length]) => [at, `${name} @${round(at - seen.start)} ${round(length)} ms`]),
    ...gaps.filter(([, gap]) => gap > 30).map(([from, gap]) => [from + gap, `frame @${round(from + gap - seen.start)} after ${round(gap)} ms`]),
  ].sort((a, b) => a[0] - b[0]);
  const inSwitch = gaps.filter(([from]) => from < seen.done);
  const longest = inSwitch.reduce((m, [, g]) => Math.max(m, g), 0);
  return {
    time: seen.done - seen.start,
    longest,
    over200: inSwitch.filter(([, g]) => g > 200).length,
    text: events.map(([, e]) => e).join(' | '),
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const text = await largeDocument();
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`machine: ${cpus().length} cores, load average ${load()}`);
const results = Object.fromEntries(VARIANTS.map((v) => [v.name, []]));
for (let run = 0; run < RUNS; run++) {
  for (const variant of VARIANTS) {
    const out = await oneRun(variant, text);
    console.log(`-- ${variant.name} run ${run + 1} (load average ${load()})`);
    for (const seen of out.switches) {
      const d = describe(seen);
      results[variant.name].push(d);
      console.log(`  switch back ${round(d.time)} ms, longest gap ${round(d.longest)} ms, ${d.over200} over 200 ms`);
      console.log(`    ${d.text}`);
    }
    if (out.timeline) {
      console.log(`  inspector timeline of the last switch (self time per record type): ${out.timeline.totals}`);
      for (const line of out.timeline.long) console.log(`    ${line}`);
    }
  }
}
console.log('medians:');
for (const [name, ds] of Object.entries(results)) {
  console.log(`  ${name}: switch back ${round(median(ds.map((d) => d.time)))} ms, longest gap ${round(median(ds.map((d) => d.longest)))} ms (${ds.length} switches)`);
}
