// A git operation outlives the folder it started in: a sync of one folder whose push the server
// refuses only after another folder opened. The refusal belongs to the first folder: the
// panel and the status bar of the folder open now never show it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, textOf, until, waitUntil } from './harness.mjs';
import { git, reloadWithGitSettings, withSshPeerHome } from './git_peer.mjs';

test('a push refused after another folder opened shows nowhere in that folder', async () => {
  await withSshPeerHome('sorvane-e2e-switch-', 'git-folder-switch-failure', async ({ peer, home, launch }) => {
    // The server takes its time over the push, then refuses it; the hook marks when it starts and ends.
    const bare = peer.bare('first.git');
    const started = join(home, 'push-started');
    const ended = join(home, 'push-ended');
    const hook = join(bare, 'hooks', 'pre-receive');
    writeFileSync(hook, `#!/bin/sh\ntouch '${started}'\nsleep 12\necho 'no pushes today' >&2\ntouch '${ended}'\nexit 1\n`);
    chmodSync(hook, 0o755);
    const first = join(home, 'first');
    git(home, 'clone', '-q', bare, first);
    writeFileSync(join(first, 'notes.md'), '# Notes\n');
    git(first, 'add', '-A');
    git(first, 'commit', '-q', '-m', 'Start');
    git(first, 'remote', 'set-url', 'origin', peer.url('first.git'));
    const second = join(home, 'second');
    mkdirSync(second);
    git(second, 'init', '-q');
    writeFileSync(join(second, 'draft.md'), '# Draft\n');
    git(second, 'add', '-A');
    git(second, 'commit', '-q', '-m', 'Draft');

    const app = await launch();
    const { driver } = app;
    await reloadWithGitSettings(driver, { authorName: 'Ada', authorEmail: 'ada@example.org', autoCommit: false, pullOnOpen: false });
    const openFolder = async (folder, file) => {
      app.answerDialogs(folder);
      await driver.executeScript(
        `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'O', ctrlKey: true, shiftKey: true, bubbles: true }))`,
      );
      await driver.wait(until.elementLocated(By.css(`[role="treeitem"] .entry[title="${file}"]`)), 15000);
    };
    // Ctrl+Shift+M: the source-control panel.
    const showSourceControl = () =>
      driver.executeScript(
        `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'M', ctrlKey: true, shiftKey: true, bubbles: true }))`,
      );
    await openFolder(first, 'notes.md');
    await showSourceControl();
    const sync = await driver.wait(until.elementLocated(By.css('.scm button[title="Pull and push"]')), 15000);
    await sync.click();
    await waitUntil(() => existsSync(started), 'the push reaches the server', 30000);

    await openFolder(second, 'draft.md');
    // The second folder is open and its git state read (it has no remote, so no sync button)
    // while the server still holds the push.
    await waitUntil(
      async () => (await driver.findElements(By.css('.status-bar button[title="Pull and push"]'))).length === 0,
      'the status bar shows the second folder',
    );
    assert.ok(!existsSync(ended), 'the second folder opened only after the push ended: the case did not happen');
    await waitUntil(() => existsSync(ended), 'the server refuses the push', 30000);
    // The refusal reaches the page at once; a moment more for anything it would show.
    await new Promise((r) => setTimeout(r, 3000));
    // The source-control panel, which the folder's opening replaced with the explorer.
    await showSourceControl();
    await driver.wait(until.elementLocated(By.css('.scm')), 15000);
    const notice = await driver.executeScript(`return document.querySelector('.scm .notice')?.textContent ?? ''`);
    assert.doesNotMatch(notice, /refused|no pushes today/, `the panel of the second folder shows "${notice}"`);
    const bar = await textOf(driver, '.status-bar');
    assert.doesNotMatch(bar, /refused|new commits/, `the status bar of the second folder shows "${bar}"`);
    assert.match(bar, /second|main|master/);
    // The first folder's commit is still its own, not pushed.
    assert.equal(git(bare, 'rev-list', '--all', '--count'), '0');
  });
});
