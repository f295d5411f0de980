// Where the time of opening the math-heavy document goes, in the real program: the page's own
// steps (rendering the preview, typesetting, sanitizing and inserting pictures, diagrams, the
// editor) as the page times them, the CPU of every thread of the program and its WebKit helpers
// until the preview has settled, and which of them still run once it has been left alone.
//
//   xvfb-run -a node bench/app/profile_open.mjs
// The document is the one bench/app/open_math.mjs opens (MATH_DOC, else make-doc from PEER_BENCH
// or ../shared/peer-bench), in the Release build when there is one (SORVANE_EXE picks another).
// SORVANE_COMPOSITING picks the compositing path (default software).
// PERF=file also records the web process with `perf record -g` until the preview has settled.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { family, hz, mathDocument, read } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { PREVIEW, startSorvane, waitFor } = await import('../../tests/e2e/harness.mjs');

const mode = process.env.SORVANE_COMPOSITING || 'software';
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS || 10);

/** CPU seconds by "process:thread" name (numbered threads of one pool counted together). */
function threadCpu(pids) {
  const byName = {};
  for (const pid of pids) {
    const processName = read(`/proc/${pid}/comm`).trim();
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const stat = read(`/proc/${pid}/task/${tid}/stat`);
      if (!stat) continue;
      const thread = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '#');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = `${processName}:${thread}`;
      byName[name] = (byName[name] ?? 0) + (Number(fields[11]) + Number(fields[12])) / hz;
    }
  }
  return byName;
}

function printCpu(title, before, after, scale, unit) {
  const rows = Object.entries(after)
    .map(([name, cpu]) => [name, (cpu - (before[name] ?? 0)) * scale])
    .filter(([, cpu]) => cpu >= 0.05)
    .sort((a, b) => b[1] - a[1]);
  const total = rows.reduce((sum, [, cpu]) => sum + cpu, 0);
  console.log(`${title}: ${total.toFixed(2)} ${unit}`);
  for (const [name, cpu] of rows) console.log(`  ${name.padEnd(40)} ${cpu.toFixed(2)} ${unit}`);
}

const SETTLED = `const body = ${PREVIEW};
  if (!body) return null;
  const done = body.querySelectorAll('[data-tex]:not([data-pending])').length;
  const waiting = body.querySelectorAll('[data-tex][data-pending], [data-diagram][data-pending]').length;
  return { done, waiting };`;
const settled = (app) =>
  waitFor(async () => {
    const state = await app.driver.executeScript(SETTLED).catch(() => null);
    return state && state.done > 0 && state.waiting === 0;
  }, 300_000);

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const prepared = await startSorvane({ keepHome: true });
try {
  await prepared.reopenLibraryDocuments({ 'Reference.md': mathDocument() });
  await settled(prepared);
} finally {
  await prepared.stop();
}
const app = await startSorvane({ home: prepared.home, env: { SORVANE_COMPOSITING: mode, WEBKIT_DISABLE_COMPOSITING_MODE: '' } });
try {
  const program = app.programPid();
  let recording = null;
  if (process.env.PERF) {
    const web = family(program).find((pid) => read(`/proc/${pid}/comm`).startsWith('WebKitWebProces'));
    recording = spawn('perf', ['record', '-F', '300', '-g', '-o', process.env.PERF, '-p', String(web)], { stdio: 'ignore' });
  }
  await settled(app);
  const atSettle = threadCpu(family(program));
  if (recording) {
    recording.kill('SIGINT');
    await new Promise((resolve) => recording.on('exit', resolve));
  }
  const [steps, now, paint, nodes, previewNodes] = await app.driver.executeScript(
    `return [globalThis.__sorvaneTimings ?? {}, performance.now(),
      performance.getEntriesByType('paint').find((entry) => entry.name === 'first-contentful-paint')?.startTime ?? NaN,
      document.getElementsByTagName('*').length, ${PREVIEW}.getElementsByTagName('*').length]`,
  );
  console.log(
    `compositing ${mode}; page time: first paint ${(paint / 1000).toFixed(2)} s, settled ${(now / 1000).toFixed(2)} s; ` +
      `${nodes} elements, ${previewNodes} in the preview`,
  );
  console.log('step (page time, ms)            total   count  longest  first    last');
  for (const [name, step] of Object.entries(steps).sort((a, b) => a[1].first - b[1].first)) {
    const ms = (value) => value.toFixed(0).padStart(7);
    console.log(`  ${name.padEnd(28)} ${ms(step.total)} ${String(step.count).padStart(6)} ${ms(step.longest)} ${ms(step.first)} ${ms(step.last)}`);
  }
  printCpu('CPU until settled', {}, atSettle, 1, 's');
  // Left alone: nothing is asked of the page while idle CPU is measured.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const before = threadCpu(family(program));
  await new Promise((resolve) => setTimeout(resolve, IDLE_SECONDS * 1000));
  printCpu(`idle CPU from 3 s after settling, over ${IDLE_SECONDS} s`, before, threadCpu(family(program)), 100 / IDLE_SECONDS, '% of a core');
} finally {
  await app.stop();
}
