// The publishing peers an end-to-end test talks to: the loopback Ghost Admin API
// (tests/peers/ghost_peer.mjs) and a real WordPress from Debian's packages
// (tests/peers/wordpress_site.py). Each is a child process that answers one JSON line per command
// line on its stdin, and ends when its stdin closes.
//
//   const ghost = await startGhostPeer();   // ghost.site, ghost.key, await ghost.requests()
//   const wordpress = await startWordPress(); // wordpress.site, wordpress.user('author'), ...
//   await ghost.stop(); await wordpress.stop();
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const peers = join(root, 'tests', 'peers');

/** The Admin API key of the Ghost peer's one integration (a test value, not a secret). */
export const GHOST_KEY = '65f1c2b3a4d5e6f708192a3b:8c3e55a7b3a0f1d2c4e6a8b0d2f4e6a8c0e2f4a6b8d0f2e4a6c8e0a2b4d6f8a0';

/** Starts a line-protocol peer; resolves once it printed its first line (within `startMs`). */
async function startPeer(argv, startMs) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (line) => (waiting.length > 0 ? waiting.shift().resolve(line) : queued.push(line)));
  const ended = new Promise((r) => child.once('exit', r));
  child.once('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`${argv[1]} ended (${code}) without an answer`));
  });
  const nextLine = (timeoutMs) =>
    new Promise((resolveLine, reject) => {
      if (queued.length > 0) return resolveLine(queued.shift());
      if (child.exitCode !== null) return reject(new Error(`${argv[1]} has ended`));
      const entry = { resolve: resolveLine, reject };
      waiting.push(entry);
      const timer = setTimeout(() => {
        const at = waiting.indexOf(entry);
        if (at >= 0) waiting.splice(at, 1);
        reject(new Error(`${argv[1]} did not answer within ${timeoutMs} ms`));
      }, timeoutMs);
      const settle = (fn) => (value) => {
        clearTimeout(timer);
        fn(value);
      };
      entry.resolve = settle(resolveLine);
      entry.reject = settle(reject);
    });
  let first;
  try {
    first = JSON.parse(await nextLine(startMs));
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
  return {
    first,
    /** Sends a command line and resolves its JSON answer. */
    async command(line) {
      child.stdin.write(`${line}\n`);
      return JSON.parse(await nextLine(30000));
    },
    /** Closes the peer's stdin and waits for it to clean up (killed after `graceMs`). */
    async stop(graceMs = 20000) {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
      await ended;
      clearTimeout(timer);
    },
  };
}

/** The Ghost peer: its site address, key, the requests it received and the posts it keeps. */
export async function startGhostPeer() {
  const peer = await startPeer(
    ['node', join(peers, 'ghost_peer.mjs'), '--web', join(root, 'web'), '--key', GHOST_KEY, '--title', 'Loopback Ghost'],
    30000,
  );
  return {
    site: `http://127.0.0.1:${peer.first.port}`,
    key: GHOST_KEY,
    /** [{method, path, query, headers, body}] */
    requests: () => peer.command('requests'),
    stop: () => peer.stop(),
  };
}

/** A real WordPress: its address, its users with application passwords, what it served. */
export async function startWordPress() {
  const peer = await startPeer(['/usr/bin/python3', join(peers, 'wordpress_site.py')], 240000);
  if (peer.first.error) {
    await peer.stop();
    throw new Error(`the real WordPress did not start: ${peer.first.error}`);
  }
  return {
    site: peer.first.site,
    /** {username, password, name} of a role ("author", "subscriber"). */
    user: (role) => peer.first.users[role],
    /** The requests served since the start: ["POST /?rest_route=/wp/v2/media", ...]. */
    requests: () => peer.command('requests'),
    /** The post as WordPress keeps it: {status, title, content, tags, featured_media}. */
    post: (id) => peer.command(`post ${id}`),
    stop: () => peer.stop(),
  };
}
