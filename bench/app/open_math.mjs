// Opens a math-heavy document in the real program, as a writer finds it after a restart (the
// document restored in its tab), and reports per start: first paint, the time until every
// equation and diagram of the preview is typeset (settled), the proportional memory (PSS) of the
// program and its WebKit helpers, their CPU until settled, and their CPU over IDLE_SECONDS once
// they have been left alone for 3 s. Both compositing paths of the web view are measured
// (SORVANE_COMPOSITING=software and =gpu), RUNS starts each, medians printed.
//
//   xvfb-run -a node bench/app/open_math.mjs            (scripts/bench runs it)
// The document is the peers' reference document (make-doc, 149,632 bytes, 450 equations):
// MATH_DOC names a file, else make-doc is looked for in PEER_BENCH or ../shared/peer-bench.
// SORVANE_EXE picks the executable (default build-release, else build). VARIANTS compares builds
// in one run: "name=path,name=path", their starts alternating so that the machine's load falls on
// each alike; the ratios to the first are printed.
import { existsSync, rmSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { family, hz, mathDocument, prepareReferenceHome, read } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { PREVIEW, startSorvane, waitFor } = await import('../../tests/e2e/harness.mjs');

const RUNS = Number(process.env.RUNS || 5);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS || 5);
const MODES = (process.env.MODES || 'software,gpu').split(',');

/** CPU seconds (user + system) a process has used, and its start in clock ticks since boot. */
function cpuOf(pid) {
  const stat = read(`/proc/${pid}/stat`);
  if (!stat) return { cpu: 0, start: 0 };
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { cpu: (Number(fields[11]) + Number(fields[12])) / hz, start: Number(fields[19]) };
}

const cpuOfAll = (pids) => pids.reduce((sum, pid) => sum + cpuOf(pid).cpu, 0);
const pssMbOfAll = (pids) =>
  pids.reduce((sum, pid) => sum + Number(/^Pss:\s+(\d+)/m.exec(read(`/proc/${pid}/smaps_rollup`))?.[1] ?? 0), 0) / 1024;

/** Milliseconds since boot now, from the uptime (10 ms steps). */
const uptimeMs = () => Number(read('/proc/uptime').split(' ')[0]) * 1000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// The preview is settled when it holds pictures and none is waiting to be typeset or drawn.
const SETTLED = `const body = ${PREVIEW};
  if (!body) return null;
  const done = body.querySelectorAll('[data-tex]:not([data-pending])').length;
  const waiting = body.querySelectorAll('[data-tex][data-pending], [data-diagram][data-pending]').length;
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  return { done, waiting, paint: paint ? paint.startTime : null };`;

const VARIANTS = (process.env.VARIANTS || `this=${process.env.SORVANE_EXE}`).split(',').map((entry) => {
  const [name, ...path] = entry.split('=');
  return { name, exe: path.join('=') };
});

async function oneStart(home, mode, exe) {
  const app = await startSorvane({
    exe,
    home,
    env: { SORVANE_COMPOSITING: mode, WEBKIT_DISABLE_COMPOSITING_MODE: '' },
  });
  try {
    const program = app.programPid();
    const startedMs = (cpuOf(program).start / hz) * 1000;
    let state = null;
    await waitFor(async () => {
      state = await app.driver.executeScript(SETTLED).catch(() => null);
      return state && state.done > 0 && state.waiting === 0;
    }, 300_000);
    const settledMs = uptimeMs() - startedMs;
    const pids = family(program);
    const cpuSettled = cpuOfAll(pids);
    const pss = pssMbOfAll(pids);
    // Left alone: no script runs in the page while idle CPU is measured.
    await new Promise((r) => setTimeout(r, 3000));
    const before = cpuOfAll(family(program));
    await new Promise((r) => setTimeout(r, IDLE_SECONDS * 1000));
    const idle = ((cpuOfAll(family(program)) - before) / IDLE_SECONDS) * 100;
    // The page's clock starts at its navigation, a moment after the process.
    const navigation = await app.driver.executeScript('return performance.timeOrigin');
    const paintMs = state.paint === null ? NaN : navigation + state.paint - (Date.now() - uptimeMs() + startedMs);
    return { settled: settledMs / 1000, paint: paintMs / 1000, pss, cpu: cpuSettled, idle, equations: state.done };
  } finally {
    await app.stop();
  }
}

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`programs: ${VARIANTS.map((v) => `${v.name}=${v.exe}`).join(', ')}`);
const text = mathDocument();
// Each build starts from a HOME of its own, where what its own earlier session kept is found.
const homes = [];
for (const variant of VARIANTS) homes.push(await prepareReferenceHome(text, variant.exe));
try {
  console.log(`document: ${Buffer.byteLength(text)} bytes; ${RUNS} starts per compositing path, medians (min-max)`);
  console.log('variant      compositing  first paint  settled   PSS       CPU to settle  idle CPU (% of a core)  typeset');
  const keys = ['paint', 'settled', 'pss', 'cpu', 'idle'];
  for (const mode of MODES) {
    const runs = VARIANTS.map(() => []);
    for (let i = 0; i < RUNS; i++) {
      for (const [v, variant] of VARIANTS.entries()) runs[v].push(await oneStart(homes[v], mode, variant.exe));
    }
    const medians = runs.map((list) => Object.fromEntries(keys.map((key) => [key, median(list.map((r) => r[key]))])));
    for (const [v, variant] of VARIANTS.entries()) {
      const figure = (key, digits) => {
        const values = runs[v].map((r) => r[key]);
        return `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)})`;
      };
      console.log(
        `${variant.name.padEnd(12)} ${mode.padEnd(12)} ${figure('paint', 2)} s  ${figure('settled', 2)} s  ` +
          `${figure('pss', 0)} MB  ${figure('cpu', 1)} s  ${figure('idle', 1)} %  ${median(runs[v].map((r) => r.equations))}`,
      );
      if (v > 0) {
        const ratios = keys.map((key) => `${key} ${(medians[v][key] / medians[0][key]).toFixed(2)}x`).join('  ');
        console.log(`${''.padEnd(12)} ratio to ${VARIANTS[0].name}: ${ratios}`);
      }
    }
  }
  console.log(`load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
