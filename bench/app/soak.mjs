// A long day of writing in the real program, for memory: 20 library documents with equations,
// then OPS operations (default 10,000) mixed as a writer would do them: opening and closing
// documents, switching tabs, typing. Every SAMPLE_EVERY (1,000) operations the resident memory of each process
// (the program, its web process, its network process) is read from /proc; at the end each
// process's figures and slope (least squares, MB per 1,000 operations, over all samples and
// over the second half, where a leak keeps climbing and a warm cache has levelled off).
// Every operation goes through the page's own controls (clicks and text input in the editor).
//
//   OPS=10000 xvfb-run -a node bench/app/soak.mjs          (scripts/bench runs it with OPS=2000)
// SORVANE_EXE picks the executable (default build-release, else build). SORVANE_SOAK_WRAPPER, a
// command put before the executable (e.g. "heaptrack -o /tmp/soak"), profiles the program.
// SOAK_ONLY=open|switch|type runs one kind of operation (see below), SOAK_SMAPS=1 adds where the
// web process's resident memory lies by kind of mapping, SOAK_HEAP the page's heap (see below).
//
// What it showed (8 cores, load 20-45): the web process climbed while JavaScriptCore left its
// garbage uncollected (its heap's capacity grew to four times the live 20 MB, and the preview
// blocks a tab switch drops stayed alive with it); a forced collection every 250 operations kept
// it flat. The page now asks the program for a release of memory once it has let go of much
// (web/src/lib/shell/garbage.ts), and the page figures count how often it asked. The program and
// the network process stay flat.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { slope } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const program = process.env.SORVANE_EXE;
let wrapperDir = null;
if (process.env.SORVANE_SOAK_WRAPPER) {
  wrapperDir = mkdtempSync(join(tmpdir(), 'sorvane-soak-'));
  const wrapper = join(wrapperDir, 'sorvane');
  writeFileSync(wrapper, `#!/bin/sh\nexec ${process.env.SORVANE_SOAK_WRAPPER} ${program} "$@"\n`);
  chmodSync(wrapper, 0o755);
  process.env.SORVANE_EXE = wrapper;
}
const { freePort, startSorvane, waitFor } = await import('../../tests/e2e/harness.mjs');
const { heapGrowth, startSorvaneUnderInspector } = await import('./inspector.mjs');

const OPS = Number(process.env.OPS || 10_000);
// SOAK_ONLY runs one kind of operation instead of the mix, over four open tabs: open (opening a
// listed document and closing a tab by turns), switch (tab switches) or type.
const ONLY = process.env.SOAK_ONLY || null;
if (ONLY && !['open', 'switch', 'type'].includes(ONLY)) throw new Error(`SOAK_ONLY is open, switch or type, not ${ONLY}`);
const SAMPLE_EVERY = Number(process.env.SAMPLE_EVERY || 1_000);
const BATCH = 50;

const documentText = (i) =>
  `# Document ${i}\n\nEnergy $E = mc^2$ and a sum:\n\n$$\\sum_{k=1}^{n} k^${i % 5} = \\frac{n(n+1)}{2}$$\n\n` +
  `${'A paragraph of prose that a writer would keep. '.repeat(20)}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`;

/** Resident memory in MB of a process (0 once it has gone). */
function residentMb(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return Number(line.split(/\s+/)[1]) / 1024;
  } catch {
    return 0;
  }
}

/**
 * Where a process's resident memory lies, in MB per kind of mapping: malloc's heap, anonymous
 * mappings (those reserved over 1 GB apart: JavaScriptCore's and libpas's large reservations),
 * shared memory, the stack, and files (libraries and fonts).
 */
function residentByMapping(pid) {
  let text = '';
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return {};
  }
  const kinds = {};
  let kind = null;
  let size = 0;
  for (const line of text.split('\n')) {
    const header = line.match(/^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/);
    if (header) {
      const name = header[3];
      size = (parseInt(header[2], 16) - parseInt(header[1], 16)) / 1024 / 1024;
      if (name === '[heap]') kind = 'heap';
      else if (name === '') kind = size >= 1024 ? 'anon-reserved' : 'anon';
      else if (name.startsWith('[stack')) kind = 'stack';
      else if (name.startsWith('/dev/shm') || name.startsWith('/memfd:') || name.includes('(deleted)')) kind = 'shared';
      else if (name.startsWith('[')) kind = 'other';
      else kind = 'files';
    } else if (kind && line.startsWith('Rss:')) {
      kinds[kind] = (kinds[kind] ?? 0) + Number(line.split(/\s+/)[1]) / 1024;
    }
  }
  return kinds;
}

/** The program and its WebKit helpers: {name: pid}. Under a wrapper the program is its child. */
function processes(driverChildPid) {
  const children = (pid) =>
    (spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.trim() || '')
      .split('\n')
      .filter(Boolean)
      .map(Number);
  const comm = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  let main = driverChildPid;
  if (!comm(main).startsWith('sorvane')) main = children(main).find((pid) => comm(pid).startsWith('sorvane')) ?? main;
  const found = { sorvane: main };
  for (const pid of children(main)) {
    const name = comm(pid);
    if (name.startsWith('WebKitWebProces')) found.web = pid;
    if (name.startsWith('WebKitNetworkPr')) found.network = pid;
  }
  return found;
}

/** Runs `count` operations in the page, starting at operation `from`; resolves to what failed. */
function runBatch(driver, from, count) {
  return driver.executeAsyncScript(
    `const [from, count, only, done] = arguments;
     const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const settle = async () => { for (let i = 0; i < 3; i++) await frame(); };
     const problems = [];
     (async () => {
       for (let op = from; op < from + count; op++) {
         const kind = only === 'open' ? (op % 2) * 2 : only === 'switch' ? 4 : only === 'type' ? 8 : op % 10;
         const docs = [...document.querySelectorAll('.doc-list .open-doc')];
         const tabs = [...document.querySelectorAll('.tabbar .tab:not(.view-tab)')];
         if (kind < 2 && docs.length > 0) {
           docs[(only === 'open' ? (op >> 1) * 7 : op * 7) % docs.length].click(); // open a document
         } else if (kind < 4 && tabs.length > 3) {
           tabs[(op * 3) % tabs.length].querySelector('.close')?.click(); // close one
         } else if (kind < 8 && tabs.length > 1) {
           tabs[(op * 5) % tabs.length].querySelector('.tab-main').click(); // switch tabs
         } else {
           const content = document.querySelector('.cm-content');      // type a few characters
           content.focus();
           document.execCommand('insertText', false, op % 50 === 9 ? ' $x^2$ ' : 'w ');
         }
         await settle();
       }
       done(problems);
     })().catch((e) => done([String(e)]));`,
    from,
    count,
    ONLY,
  );
}

/** What the page holds that could grow: elements in the document, open tabs and editors. */
const PAGE_FIGURES = `
  const count = (css) => document.querySelectorAll(css).length;
  return [
    'elements ' + count('*'),
    'tabs ' + count('.tabbar .tab:not(.view-tab)'),
    'editors ' + count('.cm-editor'),
    'typeset ' + count('mjx-container'),
    'collections asked ' + (globalThis.__sorvaneTimings?.['collection asked']?.count ?? 0),
  ].join(', ');`;

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`program: ${program}${process.env.SORVANE_SOAK_WRAPPER ? ` under ${process.env.SORVANE_SOAK_WRAPPER}` : ''}; operations: ${ONLY ?? 'mixed'}`);
// SOAK_HEAP=1 also reads the page's JavaScript heap (after a collection) at every sample through
// WebKit's remote inspector, with the classes of objects that grew most since the last sample,
// and WebKit's own account of the web process's memory. SOAK_HEAP=end collects only at the end,
// so that the samples show the memory as a writer's session would have it.
// The program then runs without WebDriver (its session and the inspector exclude each other) and
// the same page scripts go through the inspector.
const app = process.env.SOAK_HEAP ? await startSorvaneUnderInspector(await freePort()) : await startSorvane();
const { driver } = app;
const inspector = app.inspector ?? null;
let lastHeap = null;
try {
  const documents = {};
  for (let i = 1; i <= 20; i++) documents[`Doc ${String(i).padStart(2, '0')}.md`] = documentText(i);
  await app.reopenLibraryDocuments(documents);
  await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.doc-list .open-doc').length")) === 20, 60000);
  await driver.manage().setTimeouts({ script: 600_000 });
  if (process.env.SOAK_TRACE) console.log('documents listed');
  if (ONLY) {
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.tabbar .tab:not(.view-tab)').length")) === 20, 60000);
    await driver.executeAsyncScript(
      `const done = arguments[0];
       (async () => {
         for (;;) {
           const tabs = [...document.querySelectorAll('.tabbar .tab:not(.view-tab)')];
           if (tabs.length <= 4) break;
           tabs.at(-1).querySelector('.close').click();
           await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
         }
         done();
       })();`,
    );
  }
  const pids = processes(app.programPid());
  const samples = Object.fromEntries(Object.keys(pids).map((name) => [name, []]));
  const sample = (op) => {
    for (const [name, pid] of Object.entries(pids)) samples[name].push([op, residentMb(pid)]);
  };
  sample(0);
  const firstMappings = residentByMapping(pids.web);
  if (inspector) lastHeap = await inspector.heapSummary();
  const started = Date.now();
  for (let op = 0; op < OPS; op += BATCH) {
    const problems = await runBatch(driver, op, Math.min(BATCH, OPS - op));
    if (problems.length) throw new Error(problems.join('\n'));
    if (process.env.SOAK_TRACE) console.log(`batch at ${op + BATCH}`);
    if ((op + BATCH) % SAMPLE_EVERY === 0) {
      sample(op + BATCH);
      const row = Object.entries(samples).map(([name, points]) => `${name} ${points.at(-1)[1].toFixed(1)} MB`);
      const page = await driver.executeScript(PAGE_FIGURES);
      console.log(`${String(op + BATCH).padStart(6)} operations: ${row.join(', ')}; page: ${page}`);
      if (process.env.SOAK_SMAPS) {
        const now = residentByMapping(pids.web);
        const kinds = Object.keys(now).sort((a, b) => now[b] - now[a]);
        const text = kinds.map((k) => `${k} ${now[k].toFixed(1)} (${now[k] - (firstMappings[k] ?? 0) >= 0 ? '+' : ''}${(now[k] - (firstMappings[k] ?? 0)).toFixed(1)})`);
        console.log(`        web process by mapping, MB (since the start): ${text.join(', ')}`);
      }
      if (inspector && process.env.SOAK_HEAP === 'end') {
        const memory = await inspector.memoryCategories();
        console.log(`        WebKit's account: ${Object.entries(memory).map(([type, mb]) => `${type} ${mb.toFixed(1)} MB`).join(', ')}`);
      } else if (inspector) {
        const heap = await inspector.heapSummary();
        const after = ` (web ${residentMb(pids.web).toFixed(1)} MB after it)`;
        console.log(`        JavaScript heap ${heap.total.toFixed(1)} MB${after}; grew most: ${heapGrowth(lastHeap, heap)}`);
        const memory = await inspector.memoryCategories();
        console.log(`        WebKit's account: ${Object.entries(memory).map(([type, mb]) => `${type} ${mb.toFixed(1)} MB`).join(', ')}`);
        lastHeap = heap;
      }
    }
  }
  console.log(`${OPS} operations in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  if (inspector && process.env.SOAK_HEAP === 'end') {
    const heap = await inspector.heapSummary();
    console.log(`JavaScript heap at the end ${heap.total.toFixed(1)} MB (web ${residentMb(pids.web).toFixed(1)} MB after it); grew most: ${heapGrowth(lastHeap, heap)}`);
  }
  for (const [name, points] of Object.entries(samples)) {
    const half = points.slice(Math.floor(points.length / 2));
    console.log(
      `${name}: ${points[0][1].toFixed(1)} -> ${points.at(-1)[1].toFixed(1)} MB; slope ` +
        `${(slope(points) * 1000).toFixed(2)} MB per 1,000 operations overall, ` +
        `${(slope(half) * 1000).toFixed(2)} over the second half`,
    );
  }
} finally {
  await app.stop();
  if (wrapperDir) rmSync(wrapperDir, { recursive: true, force: true });
}
