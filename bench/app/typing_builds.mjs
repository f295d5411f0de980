// Keystroke to screen in the real program, builds side by side with apostrophe+preview: peer-bench's
// own typing measurement (fresh Xvfb, Ctrl+End, K keys through XTEST, each timed to the first new
// frame on the screen) on the reference document, the starts alternating round after round so the
// machine's load falls on each alike. With SPLIT=1 each Sorvane start also reads the page's clock
// (bench/app/peer_idle.py --page-clock) and splits every key's way: XTEST to keydown, keydown to
// the page's frame, the frame painted, painted to the screen; the page's clock adds a little work
// of its own per key, so the headline figure comes from runs without it unless SPLIT=1.
//
//   PATH=/usr/bin:$PATH VARIANTS=main=/path/a/sorvane,new=/path/b/sorvane node bench/app/typing_builds.mjs
// VARIANTS label=executable pairs (default: the build-release program as "sorvane"); ROUNDS
// (3); KEYS per start (20); PEERS=0 leaves out apostrophe+preview; SPLIT=1 as above.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mathDocument, median, prepareReferenceHome } from './processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const ROUNDS = Number(process.env.ROUNDS || 3);
const KEYS = Number(process.env.KEYS || 20);
const SPLIT = process.env.SPLIT === '1';
const variants = (process.env.VARIANTS || `sorvane=${join(root, 'build-release', 'src', 'shell', 'sorvane')}`)
  .split(',')
  .map((pair) => {
    const [label, exe] = pair.split('=');
    if (!existsSync(exe)) throw new Error(`${label}: no program at ${exe}`);
    return { label, exe };
  });

function run(command, args) {
  return new Promise((done) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('close', (code) => done({ code, stdout, stderr }));
  });
}


const work = mkdtempSync(join(tmpdir(), 'sorvane-typing-builds-'));
// Each build starts from a HOME it prepared itself: what it keeps counts only for that build.
const homes = [];
try {
  const text = mathDocument();
  const documentPath = join(work, 'ref.md');
  writeFileSync(documentPath, text);
  for (const { exe } of variants) homes.push(await prepareReferenceHome(text, exe));
  const editors = variants.map(({ label, exe }, index) => ({ label, command: [exe], setup: `cp -a ${homes[index]}/. ~/`, ours: true }));
  if (process.env.PEERS !== '0') {
    editors.push({
      label: 'apostrophe+preview',
      command: ['apostrophe', '{}'],
      setup:
        'gsettings set org.gnome.gitlab.somas.Apostrophe preview-active true && ' +
        'gsettings set org.gnome.gitlab.somas.Apostrophe preview-mode half-width',
    });
  }
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`${ROUNDS} starts per editor, alternating, ${KEYS} keys each${SPLIT ? ', page clock on' : ''}`);
  const results = new Map(editors.map((editor) => [editor.label, { keys: [], parts: {}, px: [], loads: [], failures: [] }]));
  let port = 9400 + (process.pid % 400);
  for (let round = 0; round < ROUNDS; round++) {
    // Each round starts with another editor, so none is always the first after a quiet spell.
    const order = editors.map((_, i) => editors[(i + round) % editors.length]);
    for (const editor of order) {
      const args = ['--idle', '0.5', '--over', '1', '--typing', String(KEYS), '--setup', editor.setup];
      if (SPLIT && editor.ours) args.push('--page-clock', String(port++));
      args.push(documentPath, '--', ...editor.command);
      const before = loadavg()[0];
      const answer = await run(join(here, 'peer_idle.py'), args);
      const entry = results.get(editor.label);
      const load = `${before.toFixed(1)}-${loadavg()[0].toFixed(1)}`;
      entry.loads.push(load);
      if (answer.code !== 0) {
        entry.failures.push(answer.stderr.trim().split('\n').slice(-3).join(' | '));
        console.log(`  ${editor.label}: failed`);
        continue;
      }
      // What peer_idle.py says besides its figures (PAGE_TIMELINE's table of the page's records).
      if (process.env.PAGE_TIMELINE && answer.stderr.trim()) console.log(answer.stderr.trim().replace(/^/gm, '      '));
      const result = JSON.parse(answer.stdout);
      entry.keys.push(...result.key_ms);
      for (const [name, values] of Object.entries(result)) {
        if (name.endsWith('_ms') && name !== 'key_ms' && Array.isArray(values) && name !== 'key_sent_wall_ms') (entry.parts[name] ??= []).push(...values);
      }
      for (const [name, values] of Object.entries(result.page_parts_ms ?? {})) (entry.parts[`page: ${name}`] ??= []).push(...values);
      if (result.key_damage_px) entry.px.push(...result.key_damage_px);
      console.log(`  ${editor.label}: key ms median ${median(result.key_ms).toFixed(1)} (load ${load})`);
    }
  }
  console.log(`\n${'editor'.padEnd(20)}${'key ms'.padStart(9)}${'min'.padStart(7)}${'max'.padStart(7)}   keys  loads (1 min, before-after each start)`);
  const medians = new Map();
  for (const [label, entry] of results) {
    const keys = entry.keys;
    medians.set(label, median(keys));
    console.log(
      `${label.padEnd(20)}${median(keys).toFixed(1).padStart(9)}${Math.min(...keys).toFixed(1).padStart(7)}${Math.max(...keys).toFixed(1).padStart(7)}   ${String(keys.length).padStart(4)}  ${entry.loads.join(', ')}`,
    );
    const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
    for (const [name, values] of Object.entries(entry.parts)) console.log(`    ${name.padEnd(30)} median ${median(values).toFixed(2).padStart(7)}  mean ${mean(values).toFixed(2).padStart(7)}  n ${values.length}`);
    if (entry.px.length) console.log(`    ${'window px drawn per key'.padEnd(26)} median ${median(entry.px)}`);
    for (const failure of entry.failures) console.log(`    a start failed: ${failure}`);
  }
  const peer = medians.get('apostrophe+preview');
  for (const { label } of variants) {
    const parts = [];
    if (peer) parts.push(`/ apostrophe+preview ${(medians.get(label) / peer).toFixed(2)}x`);
    if (label !== variants[0].label) parts.push(`/ ${variants[0].label} ${(medians.get(label) / medians.get(variants[0].label)).toFixed(2)}x`);
    if (parts.length) console.log(`${label} ${parts.join(', ')}`);
  }
  console.log(`nproc ${cpus().length}`);
} finally {
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  rmSync(work, { recursive: true, force: true });
}
