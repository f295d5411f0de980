// The clone dialog in the real window against the loopback HTTPS git server: a link pasted
// names the folder, the percentage rises while the server holds back half the pack, the clone
// opens as the folder; a second clone from the folders menu is cancelled and leaves nothing; a
// third, not to be opened, leaves the open folder as it was. A clone from a server that takes
// the connection and never answers ends at Cancel, and the next clone works.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { By, startSorvane, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const gitEnv = {
  ...process.env,
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_CONFIG_GLOBAL: '/dev/null',
  GIT_AUTHOR_NAME: 'Ada',
  GIT_AUTHOR_EMAIL: 'ada@example.org',
  GIT_COMMITTER_NAME: 'Ada',
  GIT_COMMITTER_EMAIL: 'ada@example.org',
};
const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: gitEnv, stdio: ['ignore', 'pipe', 'pipe'] });

// Starts tests/peers/git_https_peer.py; answers its port and CA, a command sender and a stop.
async function startGitPeer(folder) {
  const peer = spawn('/usr/bin/python3', [resolve(here, '../peers/git_https_peer.py'), '--dir', folder], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: peer.stdout });
  const next = () => new Promise((r) => lines.once('line', r));
  const ready = JSON.parse(await next());
  return {
    ...ready,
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

// A repository of 300 files whose pack spans many of the protocol's 64 KiB packets.
function makeRemote(folder, repos) {
  const source = join(folder, 'source');
  mkdirSync(join(source, 'pages'), { recursive: true });
  git(source, 'init', '-q', '-b', 'main');
  writeFileSync(join(source, 'notes.md'), '# Notes\n');
  for (let i = 0; i < 300; i += 1) writeFileSync(join(source, 'pages', `p${i}.md`), randomBytes(3000).toString('hex'));
  git(source, 'add', '-A');
  git(source, 'commit', '-q', '-m', 'pages');
  mkdirSync(repos, { recursive: true });
  git(repos, 'clone', '-q', '--bare', source, join(repos, 'remote.git'));
}

// Runs `run` against the program, its home in a fresh folder beside a loopback HTTPS git server
// that holds the remote. The git server and `alsoStop` are stopped once it ends, then the program,
// then the folder goes. `run` is given the program, the git server, the library folder and the
// clone dialog's parts.
async function withCloneWindow(prefix, alsoStop, run) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const servers = [...alsoStop];
  let app = null;
  try {
    const peer = await startGitPeer(folder);
    servers.unshift(peer);
    makeRemote(folder, join(folder, 'repos'));
    // The program's home lives in the test's folder, removed with it once everything has stopped.
    const home = join(folder, 'home');
    mkdirSync(home);
    app = await startSorvane({ home, env: { SORVANE_GIT_CA_BUNDLE: peer.ca } });
    const { driver } = app;
    const script = (code, ...args) => driver.executeScript(code, ...args);
    const dialog = {
      script,
      isOpen: () => script('const d = document.querySelector("dialog.clone-dialog"); return !!d && d.open;'),
      linkField: () => driver.findElement(By.css('dialog.clone-dialog input.mono[spellcheck="false"]:not(.name)')),
      nameField: () => driver.findElement(By.css('dialog.clone-dialog input.name')),
      alert: () => script('return document.querySelector("dialog.clone-dialog [role=alert]")?.textContent ?? ""'),
      status: () => script('const s = document.querySelector(".status[role=status]"); return s ? s.textContent : "";'),
      submit: () => script('document.querySelector("dialog.clone-dialog button[type=submit]").click()'),
      cancel: () => script(`[...document.querySelectorAll("dialog.clone-dialog footer button")].find((b) => b.textContent === "Cancel").click()`),
      /** Opens the dialog from the start page's "Clone repository" card. */
      async openFromStartPage(message) {
        assert.ok(await waitFor(async () => (await driver.findElements(By.css('.start-page .card'))).length > 1, 20000));
        await script(`[...document.querySelectorAll(".start-page .card")].find((c) => c.textContent.includes("Clone repository")).click()`);
        assert.ok(await waitFor(this.isOpen, 10000), message);
      },
      /** Pastes `url` and waits until the name field fills in from it. */
      async paste(url, message) {
        await this.linkField().sendKeys(url);
        assert.ok(await waitFor(async () => (await this.nameField().getAttribute('value')) === 'remote', 10000), message);
      },
    };
    await run({ app, driver, peer, library: join(app.home, 'Sorvane'), dialog });
  } finally {
    for (const server of servers) server.stop();
    try {
      await app?.stop();
    } finally {
      // The web view's helper processes may write their storage for a moment after the end.
      try {
        rmSync(folder, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
      } catch (error) {
        console.error('could not remove', folder, error.message);
      }
    }
  }
}

test('a pasted link clones with a rising percentage and opens; a second clone is cancelled', async () => {
  await withCloneWindow('sorvane-e2e-clone-', [], async ({ app, driver, peer, library, dialog }) => {
    const { script, status } = dialog;
    const url = `https://localhost:${peer.port}/remote.git`;
    const figure = () => script('const f = document.querySelector("dialog.clone-dialog .figure"); return f ? f.textContent : null;');

    await dialog.openFromStartPage('the clone dialog opens');
    assert.equal(await script('return document.querySelector("dialog.clone-dialog .parent").textContent'), `${library}/`);

    await peer.command('set {"git": "hold"}');
    await dialog.paste(url, 'the name fills in');
    await dialog.submit();
    // The server sends half the pack and waits: the figure shows a share above 0 and below 100.
    let shown = '';
    assert.ok(
      await waitFor(async () => {
        shown = (await figure()) ?? '';
        const percent = Number.parseInt(shown, 10);
        return percent > 0 && percent < 100 && shown.includes(' MB');
      }, 60000),
      `the percentage rises (${shown})`,
    );
    app.screenshot('clone-progress');
    await peer.command('set {"git": "serve"}');
    assert.ok(await waitFor(async () => (await status()) === 'Cloned remote.', 60000), await status());
    assert.equal(await dialog.isOpen(), false);
    assert.ok(existsSync(join(library, 'remote', 'notes.md')));
    assert.ok(
      await waitFor(async () => (await script('return document.querySelector(".status-bar .folder")?.textContent')) === 'remote', 10000),
    );

    // Again from the folders menu, cancelled while the server holds the pack back.
    await script('document.querySelector("[aria-label=Folders]").click()');
    await script(`[...document.querySelectorAll("[role=menuitem]")].find((m) => m.textContent.includes("Clone repository")).click()`);
    assert.ok(await waitFor(dialog.isOpen, 10000), 'the clone dialog opens from the folders menu');
    await peer.command('set {"git": "hold"}');
    await dialog.paste(url);
    await dialog.nameField().clear();
    await dialog.nameField().sendKeys('second');
    await dialog.submit();
    assert.ok(await waitFor(async () => Number.parseInt((await figure()) ?? '', 10) > 0, 60000), 'the second clone runs');
    await dialog.cancel();
    await peer.command('set {"git": "serve"}');
    assert.ok(await waitFor(async () => (await dialog.alert()) === 'Clone cancelled', 60000));
    assert.equal(await dialog.isOpen(), true);
    assert.equal(existsSync(join(library, 'second')), false);
    assert.equal(await script('return document.querySelector(".status-bar .folder")?.textContent'), 'remote');

    // Once more, not to be opened: the folder stays the one open, in the page as in the core,
    // and the clone joins the recent list.
    await script('document.querySelector("dialog.clone-dialog input[type=checkbox]").click()');
    await dialog.nameField().clear();
    await dialog.nameField().sendKeys('third');
    await dialog.submit();
    assert.ok(
      await waitFor(async () => (await status()).startsWith('Cloned into '), 60000),
      await status(),
    );
    assert.equal(await status(), `Cloned into ${join(library, 'third')}. It's in the Recent list.`);
    assert.ok(existsSync(join(library, 'third', 'notes.md')));
    assert.equal(await script('return document.querySelector(".status-bar .folder")?.textContent'), 'remote');
    const current = await app.invoke('workspace_current', {});
    assert.deepEqual(current, { ok: true, value: { root: join(library, 'remote'), name: 'remote', isRepo: true } });
  });
});

// A server on loopback that takes every connection and never sends a byte; answers its port,
// the number of connections taken, and a stop.
async function startSilentServer() {
  const held = new Set();
  const server = createServer((socket) => {
    held.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => held.delete(socket));
  });
  let taken = 0;
  server.on('connection', () => {
    taken += 1;
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    port: server.address().port,
    taken: () => taken,
    stop() {
      for (const socket of held) socket.destroy();
      server.close();
    },
  };
}

test('Cancel ends a clone from a server that never answers, and the next clone works', async () => {
  const silent = await startSilentServer();
  await withCloneWindow('sorvane-e2e-clone-silent-', [silent], async ({ app, peer, library, dialog }) => {
    const { script, status } = dialog;
    const cloning = () => script('return !!document.querySelector("dialog.clone-dialog .figure")');

    await dialog.openFromStartPage('the clone dialog opens');
    await dialog.paste(`https://localhost:${silent.port}/remote.git`, 'the name fills in');
    await dialog.submit();
    assert.ok(await waitFor(async () => (await cloning()) && silent.taken() > 0, 20000), 'the clone waits on the silent server');
    app.screenshot('clone-silent-server');
    await dialog.cancel();
    assert.ok(await waitFor(async () => (await dialog.alert()) === 'Clone cancelled', 20000), `the clone ends at Cancel (${await dialog.alert()})`);
    assert.equal(await dialog.isOpen(), true);
    assert.equal(await cloning(), false);
    assert.equal(existsSync(join(library, 'remote')), false);

    // Again with the working server: the clone goes through and opens. The dialog is opened
    // afresh, so that the name filling in tells that the new link has been checked.
    await script('document.querySelector("dialog.clone-dialog button[aria-label=Close]").click()');
    assert.ok(await waitFor(async () => !(await dialog.isOpen()), 10000), 'the dialog closes');
    await dialog.openFromStartPage('the clone dialog opens again');
    await dialog.paste(`https://localhost:${peer.port}/remote.git`);
    await dialog.submit();
    assert.ok(await waitFor(async () => (await status()) === 'Cloned remote.', 60000), await status());
    assert.equal(await dialog.isOpen(), false);
    assert.ok(existsSync(join(library, 'remote', 'notes.md')));
  });
});
