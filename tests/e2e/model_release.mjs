// A grammar model release on loopback for the end-to-end tests: tests/peers/model_release.py
// serves the given files over HTTPS, and the release description the program is pointed at
// (SORVANE_GRAMMAR_RELEASE) names them with their sizes and digests.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/**
 * Serves `files` ({name: bytes}) from `folder`. Answers the peer's ports, `description` (the path
 * of the release description), a command sender and a stop.
 */
export async function startRelease(folder, files) {
  mkdirSync(join(folder, 'files'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, 'files', name), bytes);
  const peer = spawn('/usr/bin/python3', [resolve(here, '../peers/model_release.py'), '--dir', folder, '--files', join(folder, 'files')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: peer.stdout });
  const next = () => new Promise((r) => lines.once('line', r));
  const ready = JSON.parse(await next());
  const description = join(folder, 'release.json');
  writeFileSync(
    description,
    JSON.stringify({
      baseUrl: `https://localhost:${ready.https}/release`,
      modelTag: 'coedit-e2e+ort-test',
      caBundle: ready.ca,
      files: Object.entries(files).map(([name, bytes]) => ({
        name,
        size: bytes.length,
        sha256: createHash('sha256').update(bytes).digest('hex'),
      })),
    }),
  );
  return {
    ...ready,
    description,
    async command(line) {
      peer.stdin.write(`${line}\n`);
      return JSON.parse(await next());
    },
    stop() {
      peer.stdin.end();
      peer.kill();
    },
  };
}
