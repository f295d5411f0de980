// First paint on the screen as ../shared/peer-bench measures it (the first grab in which the
// window is not blank), for one or more builds of Sorvane in one run, their starts alternating so
// that the machine's load falls on each alike. Each start restores the reference document
// (make-doc, 149,632 bytes, 450 equations) in its tab from a HOME that build prepared once (what
// a build keeps, such as its drawn diagrams and typeset equations, counts only for that build).
//
//   xvfb-run -a node bench/app/first_paint.mjs
// VARIANTS "name=path,name=path" (default: SORVANE_EXE, else build-release, else build); ROUNDS
// the starts per build (5); SHOTS a folder to keep each start's first-paint and settled screens.
// Prints per build the medians (min-max) of window mapped, first paint and settled, and the
// ratios to the first build.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mathDocument, median, prepareReferenceHome } from './processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const defaultExe = [process.env.SORVANE_EXE, join(root, 'build-release/src/shell/sorvane'), join(root, 'build/src/shell/sorvane')].find(
  (path) => path && existsSync(path),
);
const VARIANTS = (process.env.VARIANTS || `this=${defaultExe}`).split(',').map((entry) => {
  const [name, ...path] = entry.split('=');
  return { name, exe: path.join('=') };
});
const ROUNDS = Number(process.env.ROUNDS || 5);
const peerBench = [process.env.PEER_BENCH, join(root, '../shared/peer-bench'), join(root, '../../shared/peer-bench')].find(
  (place) => place && existsSync(join(place, 'peer-bench')),
);
if (!peerBench) throw new Error('no peer-bench: set PEER_BENCH to its folder');

/**
 * Runs a command to its end; a start whose new X server went away under it (another one on the
 * machine took the same display) is run again, twice at most.
 */
async function run(command, args) {
  for (let attempt = 0; ; attempt++) {
    const answer = await runOnce(command, args);
    if (answer.code === 0 || attempt === 2 || !/display|X server/.test(answer.stderr)) return answer;
  }
}

function runOnce(command, args) {
  return new Promise((done) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.stdout.resume();
    child.on('close', (code) => done({ code, stderr }));
  });
}


const work = mkdtempSync(join(tmpdir(), 'sorvane-first-paint-'));
const homes = [];
try {
  const text = mathDocument();
  const documentPath = join(work, 'ref.md');
  writeFileSync(documentPath, text);
  for (const variant of VARIANTS) homes.push(await prepareReferenceHome(text, variant.exe));
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const runs = VARIANTS.map(() => []);
  const loads = [];
  // One uncounted round first warms the page cache.
  for (let round = 0; round <= ROUNDS; round++) {
    for (const [index, variant] of VARIANTS.entries()) {
      const json = join(work, `${variant.name}-${round}.json`);
      const args = ['-n', '1', '--warmup', '0', '--idle', '0.5', '--json', json, '--label', variant.name, '--setup', `cp -a ${homes[index]}/. ~/`];
      if (process.env.SHOTS) args.push('--shots', process.env.SHOTS);
      const answer = await run(join(peerBench, 'peer-bench'), [...args, documentPath, '--', variant.exe]);
      loads.push(loadavg()[0]);
      if (round === 0) continue;
      if (answer.code !== 0 || !existsSync(json)) {
        console.log(`${variant.name}: a start failed: ${answer.stderr.trim().split('\n').slice(-2).join(' | ')}`);
        continue;
      }
      runs[index].push(...JSON.parse(readFileSync(json, 'utf8')).runs);
    }
  }
  const figures = ['map_s', 'paint_s', 'settled_s'];
  const medians = runs.map((list) => Object.fromEntries(figures.map((key) => [key, median(list.map((r) => r[key]))])));
  console.log(`${'build'.padEnd(14)}${figures.map((key) => key.padStart(22)).join('')}`);
  for (const [index, variant] of VARIANTS.entries()) {
    const cells = figures.map((key) => {
      const values = runs[index].map((r) => r[key]);
      return `${medians[index][key].toFixed(2)} (${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)})`.padStart(22);
    });
    const ratios = index ? '  ' + figures.map((key) => `${(medians[index][key] / medians[0][key]).toFixed(2)}x`).join(' ') : '';
    console.log(`${variant.name.padEnd(14)}${cells.join('')}${ratios}`);
  }
  console.log(`load average during the run: ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} (1 min), nproc ${cpus().length}`);
} finally {
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  rmSync(work, { recursive: true, force: true });
}
