// Git in the real window: "Turn on version history" makes the library a repository, an
// automatic commit comes once its minutes have passed (the page's clock moved on), typing marks
// the change gutter, and the sync commits, pushes to and pulls from a loopback SSH server. The
// git CLI reads every result back from the disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, insertText, textOf, until, waitUntil } from './harness.mjs';
import { commitAndPush, git, withSshPeerHome } from './git_peer.mjs';

const AUTO_MESSAGE = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

test('version history turned on, committed automatically, marked in the gutter and synced over SSH', async () => {
  await withSshPeerHome('sorvane-e2e-git-', null, async ({ peer, home, launch }) => {
    const library = join(home, 'Sorvane');
    const bare = peer.bare('notes.git');
    mkdirSync(library);
    writeFileSync(join(library, 'notes.md'), '# Notes\n\nfirst line\nsecond line\n');

    const app = await launch();
    const { driver } = app;
    const notice = () => textOf(driver, '.scm .notice');
    const statusBar = () => textOf(driver, '.status-bar');

    // The commit author and a five-minute interval, as the settings store them; the side panel
    // open on the library.
    await driver.executeScript(
      `localStorage.setItem('sorvane:git', JSON.stringify({ authorName: 'Ada', authorEmail: 'ada@example.org', intervalMinutes: 5 }));
       localStorage.setItem('sorvane:explorer', 'library');
       localStorage.setItem('sorvane:library', 'open');
       location.reload();`,
    );
    await waitUntil(
      () => driver.executeScript(`return performance.getEntriesByName('sorvane:editor-ready').length > 0`),
      'the page comes back',
      30000,
    );

    // The library's "Turn on version history".
    const turnOn = await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Turn on version history"]')), 10000);
    await turnOn.click();
    await waitUntil(
      async () => (await notice()) === 'Version history is on. Your first commit will hold everything in this folder.',
      'the panel says version history is on',
    );
    assert.ok(existsSync(join(library, '.git', 'HEAD')));
    assert.equal(git(library, 'status', '--porcelain'), '?? notes.md');
    await waitUntil(async () => (await statusBar()).includes('1 change'), 'the status bar counts the new file');
    assert.match(await statusBar(), /Auto-commit · next in \d+ min/);
    app.screenshot('git-version-history-on');

    // Five minutes later by the page's clock, the next tick of the timer commits.
    await driver.executeScript(`const real = Date.now.bind(Date); Date.now = () => real() + 6 * 60_000;`);
    const committed = () => {
      try {
        return git(library, 'rev-list', '--count', 'HEAD') === '1';
      } catch {
        return false; // no commit yet: HEAD names no commit
      }
    };
    await waitUntil(committed, 'an automatic commit is made', 60000);
    assert.match(git(library, 'log', '-1', '--format=%s'), AUTO_MESSAGE);
    assert.equal(git(library, 'log', '-1', '--format=%an <%ae>'), 'Ada <ada@example.org>');
    assert.equal(git(library, 'show', '--name-only', '--format=', 'HEAD'), 'notes.md');
    await waitUntil(async () => (await statusBar()).includes('0 changes'), 'the status bar shows no change');
    await waitUntil(async () => /^Committed \([0-9a-f]{7}\)\.$/.test(await notice()), 'the panel reports the commit');

    // The committed document, typed into: its new first line is marked added.
    await driver.findElement(By.css('nav[aria-label="Side views"] button[aria-label="Explorer"]')).click();
    const row = await driver.wait(until.elementLocated(By.css('[role="treeitem"] .entry[title="notes.md"]')), 10000);
    await row.click();
    await waitUntil(async () => (await textOf(driver, '.cm-content')).includes('first line'), 'the document opens');
    assert.equal((await driver.findElements(By.css('.cm-change-gutter .cm-change'))).length, 0);
    await insertText(driver, 'A new first line\n');
    await waitUntil(
      async () => (await driver.findElements(By.css('.cm-change-gutter .cm-change-added'))).length === 1,
      'the gutter marks the added line',
    );
    app.screenshot('git-change-gutter');

    // A remote from the source-control panel, then a sync: the change is committed and pushed.
    await driver.findElement(By.css('nav[aria-label="Side views"] button[aria-label^="Source control"]')).click();
    const link = await driver.wait(until.elementLocated(By.css('.scm input[aria-label="Remote link"]')), 10000);
    await link.sendKeys(peer.url('notes.git'));
    await driver.findElement(By.xpath('//button[normalize-space()="Add remote"]')).click();
    await waitUntil(
      async () => (await notice()) === 'Remote added. Sync to push your commits to 127.0.0.1.',
      'the panel says the remote was added',
    );
    await waitUntil(async () => (await driver.findElements(By.css('.status-bar button[title="Pull and push"]'))).length === 1, 'the sync button shows');
    await driver.findElement(By.css('.status-bar button[title="Pull and push"]')).click();
    await waitUntil(
      async () => ['Up to date with 127.0.0.1.', 'Synced with 127.0.0.1.'].includes(await notice()),
      `the sync ends (the notice reads "${await notice()}")`,
      60000,
    );
    assert.equal(git(library, 'status', '--porcelain'), '');
    const branch = git(library, 'symbolic-ref', '--short', 'HEAD');
    assert.equal(git(bare, 'rev-parse', branch), git(library, 'rev-parse', 'HEAD'));
    assert.equal(git(bare, 'rev-list', '--count', branch), '2');
    git(bare, 'symbolic-ref', 'HEAD', `refs/heads/${branch}`);
    assert.match(readFileSync(join(library, 'notes.md'), 'utf8'), /^A new first line\n# Notes/);

    // Someone else pushes a document; the next sync brings it in.
    const other = join(home, 'other');
    git(home, 'clone', '-q', bare, other);
    commitAndPush(other, { 'remote.md': '# From elsewhere\n' }, 'Add remote.md');
    await driver.findElement(By.xpath('//*[contains(@class,"scm")]//button[normalize-space()="Sync"]')).click();
    await waitUntil(async () => (await notice()) === 'Synced with 127.0.0.1.', 'the second sync pulls', 60000);
    assert.equal(readFileSync(join(library, 'remote.md'), 'utf8'), '# From elsewhere\n');
    assert.equal(git(library, 'rev-parse', 'HEAD'), git(bare, 'rev-parse', branch));
    await driver.findElement(By.css('nav[aria-label="Side views"] button[aria-label="Explorer"]')).click();
    await driver.wait(until.elementLocated(By.css('[role="treeitem"] .entry[title="remote.md"]')), 10000);
    app.screenshot('git-synced');

    // The Git group of the settings shows the commit author and this project.
    await driver.findElement(By.css('button[aria-controls="settings-popover"]')).click();
    await driver.findElement(By.xpath('//*[@id="settings-popover"]//button[.//span[normalize-space()="Git"]]')).click();
    await driver.wait(until.elementLocated(By.css('#settings-popover .git-settings')), 10000);
    const settingsText = () => driver.executeScript(`return document.querySelector('#settings-popover .git-settings').textContent`);
    await waitUntil(async () => (await settingsText()).includes('This project'), 'the group shows the project');
    assert.match(await settingsText(), /Remote\s*ssh:\/\/.*notes\.git/);
    assert.match(await settingsText(), /Empty fields use your git config\.|Filled from your git config when one exists\./);
    app.screenshot('git-settings');
  });
});
