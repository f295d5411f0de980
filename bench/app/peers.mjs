// Sorvane beside the peer editors of ../shared/peer-bench, in one run on one machine: each start
// on the reference document (make-doc, 149,632 bytes, 450 equations) as a writer finds it, with
// peer-bench's own figures (window mapped, first paint, settled, PSS, CPU until settled), then
// the CPU of all the editor's processes once it is left alone (bench/app/peer_idle.py: from the
// moment peer-bench counts it settled, 3 s or more after the last change of the screen, over
// IDLE_SECONDS, read from /proc), and peer-bench's keystroke-to-screen latency (--typing).
// The editors' starts alternate, round after round, so that the machine's load falls on each
// alike. One table of medians, with Sorvane's ratio to each peer.
//
//   xvfb-run -a node bench/app/peers.mjs            (scripts/bench runs it)
// Sorvane opens no file named on its command line: each build of it is started with a HOME it
// prepared once, where the document is restored in its tab (the end-to-end harness's
// reopenLibraryDocuments, kept with keepHome), so that every build finds there what it kept itself
// (its drawn diagrams and typeset equations, which count only for the build that made them), as a
// writer's HOME holds them. A peer that is not installed is skipped, and said so (scripts/setup-peers
// installs them).
// SORVANE_EXE picks the executable (default build-release, else build); VARIANTS label=executable
// pairs start several builds instead, each in the rotation as an editor of its own, with the
// PSS of each of their processes and their ratios to the first; ROUNDS the starts per
// editor (3); KEYS the keystrokes timed per editor (20; 0 skips typing); IDLE_SECONDS (5);
// PEER_BENCH the folder of peer-bench (default ../shared/peer-bench); EDITORS a comma list of
// the editors to run (sorvane,apostrophe+preview,ghostwriter+math).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mathDocument, median, prepareReferenceHome } from './processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const ROUNDS = Number(process.env.ROUNDS || 3);
const KEYS = Number(process.env.KEYS ?? 20);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS || 5);
const peerBench = [process.env.PEER_BENCH, join(root, '../shared/peer-bench'), join(root, '../../shared/peer-bench')].find(
  (place) => place && existsSync(join(place, 'peer-bench')),
);
if (!peerBench) throw new Error('no peer-bench: set PEER_BENCH to its folder');

const onPath = (command) => {
  try {
    execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

// The configurations of peer-bench's README; every editor is held to the same --idle, the one a
// page that still works after its screen settles needs.
const sorvaneBuilds = (process.env.VARIANTS || `sorvane=${process.env.SORVANE_EXE}`).split(',').map((pair) => {
  const [label, exe] = pair.split('=');
  return { label, command: [exe], needs: exe, sorvane: true, setup: (home) => `cp -a ${home}/. ~/` };
});
const EDITORS = [
  ...sorvaneBuilds,
  {
    label: 'apostrophe+preview',
    command: ['apostrophe', '{}'],
    needs: 'apostrophe',
    setup: () =>
      'gsettings set org.gnome.gitlab.somas.Apostrophe preview-active true && ' +
      'gsettings set org.gnome.gitlab.somas.Apostrophe preview-mode half-width',
  },
  {
    label: 'ghostwriter+math',
    command: ['ghostwriter', '{}'],
    needs: 'ghostwriter',
    setup: () =>
      'mkdir -p ~/.config/ghostwriter && printf "[Preview]\\nhtmlPreviewOpen=true\\nlastUsedExporter=Pandoc\\n" > ~/.config/ghostwriter/ghostwriter.conf',
  },
].filter((editor) => !process.env.EDITORS || process.env.EDITORS.split(',').includes(editor.sorvane ? 'sorvane' : editor.label));

const COMMON = ['--idle', '0.5'];

/**
 * Runs a command to its end; resolves {code, stdout, stderr}. A start whose new X server went
 * away under it (another one on the machine ended on the same display) is run again, twice at most.
 */
async function run(command, args, options = {}) {
  for (let attempt = 0; ; attempt++) {
    const answer = await runOnce(command, args, options);
    if (answer.code === 0 || attempt === 2 || !/display|X server/.test(answer.stderr)) return answer;
  }
}

function runOnce(command, args, options) {
  return new Promise((done) => {
    const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('close', (code) => done({ code, stdout, stderr }));
  });
}


const work = mkdtempSync(join(tmpdir(), 'sorvane-peers-'));
// The HOME each build of Sorvane is started with, by label.
const sorvaneHomes = new Map();
try {
  const text = mathDocument();
  const documentPath = join(work, 'ref.md');
  writeFileSync(documentPath, text);
  const editors = [];
  for (const editor of EDITORS) {
    const present = editor.sorvane ? existsSync(editor.needs) : onPath(editor.needs);
    if (present) editors.push(editor);
    else console.log(`${editor.label}: skipped, ${editor.needs} is not installed (scripts/setup-peers installs the peers)`);
  }
  for (const editor of editors) {
    if (editor.sorvane) sorvaneHomes.set(editor.label, await prepareReferenceHome(text, editor.needs));
  }

  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`document: ${Buffer.byteLength(text)} bytes; ${ROUNDS} starts per editor, alternating; idle CPU over ${IDLE_SECONDS} s; ${KEYS} keystrokes`);
  const results = new Map(editors.map((editor) => [editor.label, { runs: [], keys: [], failures: [] }]));
  const loads = [];
  // One uncounted round first warms the page cache for every editor.
  for (let round = 0; round <= ROUNDS; round++) {
    for (const editor of editors) {
      const args = [...COMMON, '--over', String(IDLE_SECONDS), '--peer-bench', peerBench, '--setup', editor.setup(sorvaneHomes.get(editor.label)), documentPath, '--', ...editor.command];
      const answer = await run(join(here, 'peer_idle.py'), args);
      loads.push(loadavg()[0]);
      if (round === 0) continue;
      const entry = results.get(editor.label);
      if (answer.code !== 0) {
        entry.failures.push(answer.stderr.trim().split('\n').slice(-3).join(' | '));
        continue;
      }
      entry.runs.push(JSON.parse(answer.stdout));
    }
  }
  if (KEYS > 0) {
    for (const editor of editors) {
      const json = join(work, `${editor.label}-typing.json`);
      const args = ['-n', '1', '--warmup', '0', ...COMMON, '--typing', String(KEYS), '--json', json, '--setup', editor.setup(sorvaneHomes.get(editor.label)), '--label', editor.label, documentPath, '--', ...editor.command];
      const answer = await run(join(peerBench, 'peer-bench'), args);
      loads.push(loadavg()[0]);
      if (answer.code !== 0 || !existsSync(json)) {
        results.get(editor.label).failures.push(`typing: ${answer.stderr.trim().split('\n').slice(-2).join(' | ')}`);
        continue;
      }
      results.get(editor.label).keys = JSON.parse(readFileSync(json, 'utf8')).runs.flatMap((r) => r.key_ms ?? []);
    }
  }

  const FIGURES = [
    ['map_s', 'mapped s', 2],
    ['paint_s', 'paint s', 2],
    ['settled_s', 'settled s', 2],
    ['pss_mb', 'PSS MB', 0],
    ['cpu_s', 'CPU s', 1],
    ['idle_pct', 'idle %', 2],
    ['key_ms', 'key ms', 1],
  ];
  const medians = new Map();
  for (const [label, entry] of results) {
    const row = {};
    for (const [key] of FIGURES) row[key] = key === 'key_ms' ? median(entry.keys) : median(entry.runs.map((r) => r[key]));
    medians.set(label, row);
  }
  const cell = (value, digits) => (Number.isFinite(value) ? value.toFixed(digits) : '-');
  console.log(`\n${'editor'.padEnd(20)}${FIGURES.map(([, name]) => name.padStart(11)).join('')}   runs`);
  for (const [label, row] of medians) {
    const entry = results.get(label);
    console.log(`${label.padEnd(20)}${FIGURES.map(([key, , digits]) => cell(row[key], digits).padStart(11)).join('')}   ${entry.runs.length}, ${entry.keys.length} keys`);
  }
  const builds = editors.filter((editor) => editor.sorvane).map((editor) => editor.label);
  for (const ours of builds) {
    for (const [label, row] of medians) {
      if (label === ours || (builds.includes(label) && builds.indexOf(label) > builds.indexOf(ours))) continue;
      console.log(`${`${ours} / ${label}`.padEnd(20)}${FIGURES.map(([key]) => cell(medians.get(ours)[key] / row[key], 2).padStart(10) + 'x').join('')}`);
    }
  }
  console.log('\nPSS per process (MB, median):');
  for (const label of builds) {
    const runs = results.get(label).runs;
    const names = [...new Set(runs.flatMap((r) => Object.keys(r.by_name ?? {})))];
    console.log(`  ${label}: ${names.map((name) => `${name} ${median(runs.map((r) => r.by_name?.[name]?.[0] ?? 0)).toFixed(1)}`).join(', ')}`);
  }
  console.log('\nidle: where the CPU went (median run; % of a core, wakeups per second, per thread):');
  for (const [label, entry] of results) {
    if (!entry.runs.length) continue;
    const sorted = [...entry.runs].sort((a, b) => a.idle_pct - b.idle_pct);
    const middle = sorted[Math.floor(sorted.length / 2)];
    const threads = Object.entries(middle.idle_threads).map(([name, [cpu, wakeups]]) => `${name} ${cpu}% ${wakeups}/s`).join(', ');
    console.log(`  ${label}: ${threads || 'nothing ran'}; window areas drawn: ${middle.damage_rects} (${middle.damage_px} px)`);
  }
  for (const [label, entry] of results) {
    for (const failure of entry.failures) console.log(`${label}: a run failed: ${failure}`);
  }
  console.log(`load average during the run: ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} (1 min), nproc ${cpus().length}`);
} finally {
  for (const home of sorvaneHomes.values()) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  rmSync(work, { recursive: true, force: true });
}
