// Where the memory goes once the math-heavy reference document (make-doc, 149,632 bytes, 450
// equations) is open and settled, as a writer finds it after a restart: per process of the
// program (the program, WebKit's web and network processes) its PSS split into anonymous, file
// and shared memory and its largest mappings (/proc/PID/smaps, grouped by file); then, through
// WebKit's remote inspector, what the web process says it holds (its memory account by
// category, before and after a full collection), the live JavaScript heap by class, and the
// page's DOM size. The PSS is read before the inspector connects, so its figures are the
// program's own; the inspector's figures come after and include the inspector's small share.
//
//   xvfb-run -a node bench/app/memory.mjs
//   VARIANTS=old=/path/a/sorvane,new=/path/b/sorvane RUNS=3 xvfb-run -a node bench/app/memory.mjs
// SORVANE_EXE picks the executable (default build-release, else build); VARIANTS label=executable
// pairs instead, started in turn, round after round, with a table of each one's median PSS per
// process at the end; MATH_DOC names another document; RUNS starts per executable (1), each
// printed; TOP mappings per process (10). The program counts as settled when its processes used
// under 10% of a core over each of QUIET seconds in a row (4), the measure peer-bench's settling
// ends with. PROBE is a script run in the page after the figures (e.g. one that empties the
// preview), with the processes' PSS read again PROBE_WAIT seconds (15) later, and the CPU they
// used meanwhile; PROBE_GC=1 runs a full collection right after the probe, so that what the
// probe let go is collected (the page goes quiet after settling and collects nothing by itself).
// A probe of `0` with a long PROBE_WAIT reads what the processes give back by themselves.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, lstatSync, mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectInspector } from './inspector.mjs';
import { family, hz, mathDocument, median, prepareReferenceHome, read } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { PREVIEW, freePort } = await import('../../tests/e2e/harness.mjs');
const RUNS = Number(process.env.RUNS || 1);
const TOP = Number(process.env.TOP || 10);
const variants = (process.env.VARIANTS || `sorvane=${process.env.SORVANE_EXE}`).split(',').map((pair) => {
  const [label, exe] = pair.split('=');
  if (!existsSync(exe)) throw new Error(`${label}: no program at ${exe}`);
  return { label, exe };
});
const QUIET = Number(process.env.QUIET || 4);

const cpuOf = (pids) =>
  pids.reduce((sum, pid) => {
    const stat = read(`/proc/${pid}/stat`);
    if (!stat) return sum;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return sum + (Number(fields[11]) + Number(fields[12])) / hz;
  }, 0);

const kbField = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
const mb = (kb) => (kb / 1024).toFixed(1);

/** PSS in kB per mapping's file name (anonymous mappings by their kind), largest first. */
function mappings(pid) {
  const groups = new Map();
  let name = null;
  for (const line of read(`/proc/${pid}/smaps`).split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = (head[1] || '[anonymous]').replace(/^\/.*\//, '');
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && name !== null) groups.set(name, (groups.get(name) ?? 0) + Number(pss[1]));
  }
  return [...groups].sort((a, b) => b[1] - a[1]);
}

// The program is named "program" whatever its file is called, so that builds compare by row.
function processBreakdown(pids) {
  let total = 0;
  const lines = [];
  const byName = {};
  const anonymousByName = {};
  for (const pid of pids) {
    const rollup = read(`/proc/${pid}/smaps_rollup`);
    if (!rollup) continue;
    const pss = kbField(rollup, 'Pss');
    total += pss;
    const name = pid === pids[0] ? 'program' : read(`/proc/${pid}/comm`).trim();
    byName[name] = (byName[name] ?? 0) + pss;
    anonymousByName[name] = (anonymousByName[name] ?? 0) + kbField(rollup, 'Pss_Anon');
    const top = mappings(pid).slice(0, TOP).map(([name, kb]) => `${name} ${mb(kb)}`).join(', ');
    lines.push(
      `  ${read(`/proc/${pid}/comm`).trim()} (${pid}): PSS ${mb(pss)} MB = anonymous ${mb(kbField(rollup, 'Pss_Anon'))}` +
        ` + file ${mb(kbField(rollup, 'Pss_File'))} + shared ${mb(kbField(rollup, 'Pss_Shmem'))}\n    largest: ${top}`,
    );
  }
  return { total, lines, byName, anonymousByName };
}

async function oneStart(home, exe) {
  const own = mkdtempSync(join(tmpdir(), 'sorvane-memory-'));
  // The prepared run's sockets (its keyring, its accessibility bus) are no part of a HOME to copy.
  cpSync(home, own, { recursive: true, filter: (source) => !lstatSync(source).isSocket() });
  const port = await freePort();
  const env = { ...process.env, HOME: own, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` };
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'WEBKIT_DISABLE_COMPOSITING_MODE']) delete env[key];
  const child = spawn(exe, [], { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.once('exit', done));
  try {
    const started = Date.now();
    let quiet = 0;
    let last = 0;
    while (quiet < QUIET) {
      await new Promise((r) => setTimeout(r, 1000));
      if (child.exitCode !== null) throw new Error(`the program ended with ${child.exitCode}`);
      const now = cpuOf(family(child.pid));
      quiet = Date.now() - started > 3000 && now - last < 0.1 ? quiet + 1 : 0;
      last = now;
      if (Date.now() - started > 180_000) throw new Error('the program never went quiet');
    }
    const pids = family(child.pid);
    const { total, lines, byName, anonymousByName } = processBreakdown(pids);
    console.log(`settled after ${((Date.now() - started) / 1000).toFixed(1)} s (${QUIET} s quiet), CPU ${last.toFixed(1)} s, load ${loadavg()[0].toFixed(1)}`);
    console.log(`PSS of all the program's processes: ${mb(total)} MB`);
    for (const line of lines) console.log(line);

    const inspector = connectInspector(port);
    try {
      const evaluate = async (expression) =>
        (await inspector.send('Runtime.evaluate', { expression, returnByValue: true })).result.value;
      const dom = await evaluate(`JSON.stringify({
        elements: document.getElementsByTagName('*').length,
        preview: ${PREVIEW}?.getElementsByTagName('*').length ?? 0,
        editor: document.querySelector('.cm-content')?.getElementsByTagName('*').length ?? 0,
        svg: document.getElementsByTagName('svg').length,
        paths: document.getElementsByTagName('path').length,
        frames: document.getElementsByTagName('iframe').length })`);
      console.log(`  the page's DOM: ${dom}`);
      const account = (categories) =>
        Object.entries(categories).filter(([, size]) => size > 0).map(([name, size]) => `${name} ${size.toFixed(1)}`).join(', ');
      console.log(`  WebKit's account of the web process (MB): ${account(await inspector.memoryCategories())}`);
      const heap = await inspector.heapSummary();
      console.log(`  after a full collection: ${account(await inspector.memoryCategories())}; live JavaScript heap ${heap.total.toFixed(1)} MB`);
      const classes = Object.entries(heap.classes)
        .sort((a, b) => b[1].bytes - a[1].bytes)
        .slice(0, 12)
        .map(([name, { count, bytes }]) => `${name} ${count} (${(bytes / 1024 / 1024).toFixed(1)} MB)`)
        .join(', ');
      console.log(`    largest classes: ${classes}`);
      // What a part of the page costs: the probe takes it away (hides the preview, empties it),
      // and the processes are read again once WebKit had time to give the memory back.
      if (process.env.PROBE) {
        console.log(`  probe: ${await evaluate(process.env.PROBE)}`);
        if (process.env.PROBE_GC === '1') await inspector.gc();
        const cpuBefore = cpuOf(family(child.pid));
        const waitStart = Date.now();
        await new Promise((r) => setTimeout(r, Number(process.env.PROBE_WAIT || 15) * 1000));
        const busy = (cpuOf(family(child.pid)) - cpuBefore) / ((Date.now() - waitStart) / 1000);
        const again = processBreakdown(family(child.pid));
        console.log(`  after the probe: PSS ${mb(again.total)} MB; CPU meanwhile ${(busy * 100).toFixed(2)}% of a core`);
        for (const line of again.lines) console.log(line);
        console.log(`  WebKit's account after the probe: ${account(await inspector.memoryCategories())}`);
      }
      return { total, byName, anonymousByName, heap: heap.total, pictures: JSON.parse(dom).svg };
    } finally {
      inspector.close();
    }
  } finally {
    child.kill();
    await exited;
    rmSync(own, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
for (const { label, exe } of variants) console.log(`program ${label}: ${exe}`);
const text = mathDocument();
// Each build starts from a HOME its own earlier session left (what it kept, such as its drawn
// diagrams and typeset equations, counts only for the build that kept it).
const homes = new Map();
for (const { label, exe } of variants) homes.set(label, await prepareReferenceHome(text, exe));
const figures = new Map(variants.map(({ label }) => [label, []]));
try {
  console.log(`document: ${Buffer.byteLength(text)} bytes`);
  for (let run = 1; run <= RUNS; run++) {
    // The order turns each round, so that neither build always starts after the other.
    const order = run % 2 ? variants : [...variants].reverse();
    for (const { label, exe } of order) {
      console.log(`start ${run}, ${label}:`);
      figures.get(label).push(await oneStart(homes.get(label), exe));
    }
  }
  if (variants.length > 1 || RUNS > 1) {
    // A start measured before its preview was whole (it went quiet for a while before the end)
    // is left out of the medians.
    const whole = Math.max(...[...figures.values()].flat().map((f) => f.pictures));
    const names = [...new Set([...figures.values()].flat().flatMap((f) => Object.keys(f.byName)))];
    console.log(`\nmedian PSS (MB) of the starts whose preview was whole (${whole} pictures), all and per process, anonymous in brackets; live JavaScript heap`);
    const rows = new Map();
    for (const [label, all] of figures) {
      const runs = all.filter((f) => f.pictures === whole);
      const of = (pick) => median(runs.map(pick));
      const row = [
        of((f) => f.total / 1024),
        of((f) => Object.values(f.anonymousByName).reduce((a, b) => a + b, 0) / 1024),
        ...names.flatMap((n) => [of((f) => (f.byName[n] ?? 0) / 1024), of((f) => (f.anonymousByName[n] ?? 0) / 1024)]),
        of((f) => f.heap),
      ];
      rows.set(label, row);
      const pairs = [['all', 0], ...names.map((n, i) => [n, 2 + 2 * i])];
      console.log(`  ${label} (${runs.length} of ${all.length}): ${pairs.map(([n, i]) => `${n} ${row[i].toFixed(1)} (${row[i + 1].toFixed(1)})`).join(', ')}, JS ${row.at(-1).toFixed(1)}`);
    }
    const [first, ...others] = [...rows];
    for (const [label, row] of others) {
      console.log(`  ${label} / ${first[0]}: all ${(row[0] / first[1][0]).toFixed(2)}x (anonymous ${(row[1] / first[1][1]).toFixed(2)}x), ` +
        names.map((n, i) => `${n} ${(row[2 + 2 * i] / first[1][2 + 2 * i]).toFixed(2)}x (${(row[3 + 2 * i] / first[1][3 + 2 * i]).toFixed(2)}x)`).join(', '));
    }
  }
  console.log(`load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  for (const home of homes.values()) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
