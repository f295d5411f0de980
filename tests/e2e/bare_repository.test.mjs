// A folder whose git configuration says core.bare, reopened at start: the window comes up, the
// source-control panel says the status listing's refusal with its "Try again", and the program
// keeps answering. (git's own command line refuses such a folder too.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, startSorvane, textOf, until, waitFor } from './harness.mjs';

// libgit2's refusal to list the status of a repository without a work tree.
const REFUSAL = 'cannot status. This operation is not allowed against bare repositories.';

const git = (cwd, ...args) =>
  execFileSync('git', ['-c', 'user.name=Ada', '-c', 'user.email=ada@example.org', ...args], { cwd, encoding: 'utf8' });

test('a folder whose configuration says core.bare is reopened at start and the panel says why git refuses it', async () => {
  const home = mkdtempSync(join(tmpdir(), 'sorvane-e2e-bare-'));
  const book = join(home, 'book');
  mkdirSync(book);
  writeFileSync(join(book, 'intro.md'), '# Intro\n');
  git(book, 'init', '-q');
  git(book, 'add', 'intro.md');
  git(book, 'commit', '-qm', 'first');
  let app;
  try {
    // The first run opens the folder while git still reads it as a work tree.
    app = await startSorvane({ home });
    app.answerDialogs(book);
    await app.driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await app.driver.executeScript('document.querySelector(".start-page .card").click()');
    await app.driver.wait(until.elementLocated(By.css('[role="tree"]')), 10000);
    const first = await app.invoke('git_status');
    assert.equal(first.ok, true, JSON.stringify(first.value));
    assert.equal(first.value.isRepo, true);
    await app.stop();
    app = null;

    git(book, 'config', 'core.bare', 'true');
    // The next start reopens it, and asks for its status at once.
    app = await startSorvane({ home });
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('[role="tree"]')), 10000);
    await driver.findElement(By.css('.rail button[title^="Source control"]')).click();
    const refusal = await driver.wait(until.elementLocated(By.css('.scm [role="alert"]')), 10000);
    assert.ok(await waitFor(async () => (await refusal.getText()) === REFUSAL, 10000), await refusal.getText());
    const panel = await textOf(driver, '.scm');
    assert.doesNotMatch(panel, /isn't a git repository yet/);
    assert.equal((await driver.findElements(By.xpath('//button[normalize-space()="Turn on version history"]'))).length, 0);
    app.screenshot('bare-repository-refusal-in-panel');

    // The program is alive and answers: the refusal again, through "Try again" and the bridge.
    await driver.findElement(By.xpath('//*[contains(@class,"scm")]//button[normalize-space()="Try again"]')).click();
    const again = await app.invoke('git_status');
    assert.deepEqual(again, { ok: false, value: REFUSAL });
    assert.equal((await app.invoke('workspace_recent')).ok, true);
    assert.ok(app.programPid(), 'the program is still running');
    assert.equal(await textOf(driver, '.scm [role="alert"]'), REFUSAL);
  } finally {
    if (app) await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
