// A loopback git server over SSH for the end-to-end tests: sshd on 127.0.0.1 with a throwaway
// host key, letting in the user running the tests with the keys it is told to authorise. Bare
// repositories live under its folder and are reached by absolute path; the git CLI makes them
// and reads them back as the oracle.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startSorvane, waitUntil } from './harness.mjs';

/** Runs git with a fixed identity; answers its trimmed output. */
export function git(cwd, ...args) {
  return execFileSync('git', args, {
    cwd,
    encoding: 'utf8',
    env: {
      ...process.env,
      GIT_AUTHOR_NAME: 'Other',
      GIT_AUTHOR_EMAIL: 'other@example.org',
      GIT_COMMITTER_NAME: 'Other',
      GIT_COMMITTER_EMAIL: 'other@example.org',
      GIT_CONFIG_NOSYSTEM: '1',
    },
  }).trim();
}

function pickPort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function answers(port) {
  return new Promise((done) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

/** Makes an ed25519 key pair at `path` (and `path`.pub) without a passphrase. */
export function makeSshKey(path) {
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'test', '-f', path]);
}

/** Gives `home` an SSH key the peer accepts and a known_hosts that trusts the peer. */
export function trustSshPeer(peer, home) {
  mkdirSync(join(home, '.ssh'), { mode: 0o700 });
  makeSshKey(join(home, '.ssh', 'id_ed25519'));
  peer.authorize(join(home, '.ssh', 'id_ed25519.pub'));
  writeFileSync(join(home, '.ssh', 'known_hosts'), peer.knownHostsLine());
}

/**
 * Starts sshd; resolves to {url(repo), bare(name), authorize(publicKeyPath), knownHostsLine(), stop()}.
 * A port taken by another program between the pick and sshd's bind makes sshd exit: then it is
 * started again on another port.
 */
export async function startSshPeer() {
  const dir = mkdtempSync(join(tmpdir(), 'sorvane-e2e-ssh-'));
  const repos = join(dir, 'repos');
  mkdirSync(repos);
  makeSshKey(join(dir, 'host_key'));
  writeFileSync(join(dir, 'authorized_keys'), '');
  if (process.getuid() === 0) mkdirSync('/run/sshd', { recursive: true });
  const user = execFileSync('id', ['-un'], { encoding: 'utf8' }).trim();
  let child = null;
  let port = 0;
  for (let attempt = 0; attempt < 5 && !child; attempt++) {
    port = await pickPort();
    writeFileSync(
      join(dir, 'sshd_config'),
      [
        `Port ${port}`,
        'ListenAddress 127.0.0.1',
        `HostKey ${join(dir, 'host_key')}`,
        'PidFile none',
        'UsePAM no',
        'StrictModes no',
        `AuthorizedKeysFile ${join(dir, 'authorized_keys')}`,
        'PasswordAuthentication no',
        'KbdInteractiveAuthentication no',
        'PubkeyAuthentication yes',
        'PermitRootLogin prohibit-password',
        'LogLevel QUIET',
        '',
      ].join('\n'),
    );
    const started = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', join(dir, 'sshd_config')], { stdio: 'ignore' });
    const exited = new Promise((done) => started.once('exit', () => done(true)));
    const deadline = Date.now() + 20000;
    let up = false;
    while (Date.now() < deadline && started.exitCode === null) {
      // Listening counts only while our sshd still runs: a stranger on the port makes it exit.
      if ((await answers(port)) && started.exitCode === null) {
        up = true;
        break;
      }
      await Promise.race([exited, new Promise((r) => setTimeout(r, 50))]);
    }
    if (up) child = started;
    else started.kill();
  }
  if (!child) {
    rmSync(dir, { recursive: true, force: true });
    throw new Error('sshd did not start');
  }
  return {
    url: (name) => `ssh://${user}@127.0.0.1:${port}${join(repos, name)}`,
    /** An empty bare repository named `name`; answers its path. */
    bare(name) {
      const path = join(repos, name);
      git(repos, 'init', '-q', '--bare', path);
      return path;
    },
    authorize(publicKey) {
      appendFileSync(join(dir, 'authorized_keys'), readFileSync(publicKey, 'utf8'));
    },
    knownHostsLine() {
      return `[127.0.0.1]:${port} ${readFileSync(join(dir, 'host_key.pub'), 'utf8')}`;
    },
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill();
        await gone;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Writes `files` ({path: text}) into the clone at `cwd`, commits them as `message` and pushes. */
export function commitAndPush(cwd, files, message) {
  for (const [path, text] of Object.entries(files)) writeFileSync(join(cwd, path), text);
  git(cwd, 'add', '--', ...Object.keys(files));
  git(cwd, 'commit', '-q', '-m', message);
  git(cwd, 'push', '-q', 'origin', 'HEAD');
}

/**
 * Clones the empty bare repository `bare` into `seed`, pushes `files` from there as the first
 * commit and makes that branch the server's HEAD (so that clones check it out); answers its name.
 */
export function seedBare(bare, seed, files, message) {
  git(dirname(seed), 'clone', '-q', bare, seed);
  commitAndPush(seed, files, message);
  const branch = git(seed, 'symbolic-ref', '--short', 'HEAD');
  git(bare, 'symbolic-ref', 'HEAD', `refs/heads/${branch}`);
  return branch;
}

/**
 * Runs `run({ peer, home, launch })` with a loopback SSH server and a fresh home (named from
 * `prefix`) whose key the server lets in; `launch()` starts the program in that home with no SSH
 * agent. A failure saves the window as `failureShot` (when named); the program, the server and
 * the home go at the end.
 */
export async function withSshPeerHome(prefix, failureShot, run) {
  const peer = await startSshPeer();
  const home = mkdtempSync(join(tmpdir(), prefix));
  let app = null;
  const launch = async () => (app = await startSorvane({ home, env: { SSH_AUTH_SOCK: '' } }));
  try {
    trustSshPeer(peer, home);
    await run({ peer, home, launch });
  } catch (error) {
    // The window as the failure left it, for whoever reads the run.
    if (failureShot) app?.screenshot(failureShot);
    throw error;
  } finally {
    await app?.stop();
    await peer.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

/** Stores the page's git settings and reloads it; resolves once the reloaded page's editor is up. */
export async function reloadWithGitSettings(driver, settings) {
  await driver.executeScript(
    `localStorage.setItem('sorvane:git', arguments[0]);
     window.__oldPage = true;
     location.reload();`,
    JSON.stringify(settings),
  );
  // The marker goes with the old page, so the wait is for the reloaded one.
  await waitUntil(
    () => driver.executeScript(`return !window.__oldPage && performance.getEntriesByName('sorvane:editor-ready').length > 0`),
    'the page comes back',
    30000,
  );
}
