// What the program benchmarks share about the program's processes and the document they open.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** Clock ticks per second, the unit of /proc's CPU times. */
export const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

/**
 * The math-heavy reference document: MATH_DOC names a file, else make-doc is run from
 * PEER_BENCH or ../shared/peer-bench.
 */
export function mathDocument() {
  if (process.env.MATH_DOC) return readFileSync(process.env.MATH_DOC, 'utf8');
  const places = [process.env.PEER_BENCH, join(root, '../shared/peer-bench'), join(root, '../../shared/peer-bench')];
  const folder = places.find((place) => place && existsSync(join(place, 'make-doc')));
  if (!folder) throw new Error('no make-doc: set MATH_DOC to a document or PEER_BENCH to the peer-bench folder');
  return execFileSync('python3', [join(folder, 'make-doc')], { encoding: 'utf8', maxBuffer: 1 << 24 });
}

/** A /proc file's text, or '' once its process has ended. */
export function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

/** The program and every process under it. */
export function family(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    const out = spawnSync('pgrep', ['-P', String(all[i])], { encoding: 'utf8' }).stdout.trim();
    if (out) all.push(...out.split('\n').map(Number));
  }
  return all;
}
