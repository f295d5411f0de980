// Paths that another program planted in the real window's way: a FIFO in place of the grammar
// model's version file and one in place of the open folder's .gitignore. The window starts, opens
// the folder and keeps answering; the source-control panel says why git refuses the folder;
// the grammar group of this build (which names no model release) says it has no model source,
// and Ctrl+Shift+G opens the group to that sentence, said once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, startSorvane, textOf, until, waitFor } from './harness.mjs';

const NO_SOURCE = 'This copy of Sorvane was built without a source for the grammar model';

// Answers how long a command took to come back, or fails when it has not after ten seconds.
async function timed(app, cmd, args = {}) {
  const started = Date.now();
  const answer = await Promise.race([
    app.invoke(cmd, args),
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${cmd} did not answer`)), 10000)),
  ]);
  return { answer, ms: Date.now() - started };
}

test('FIFOs at the model version file and the folder .gitignore never stop the window', async () => {
  const home = mkdtempSync(join(tmpdir(), 'sorvane-e2e-hostile-'));
  const grammar = join(home, '.local/share/com.ashgrove.sorvane/grammar');
  mkdirSync(grammar, { recursive: true });
  execFileSync('mkfifo', [join(grammar, 'version.txt')]);
  const book = join(home, 'book');
  mkdirSync(book);
  writeFileSync(join(book, 'intro.md'), '# Intro\n');
  execFileSync('git', ['init', '-q', book]);
  execFileSync('mkfifo', [join(book, '.gitignore')]);

  // The start reads the grammar status on the command thread: a blocking read would hold it.
  const app = await startSorvane({ home });
  app.answerDialogs(book);
  try {
    const { driver } = app;
    const status = await timed(app, 'grammar_status');
    assert.equal(status.answer.ok, true);
    assert.equal(status.answer.value.installed, false);
    console.log(`grammar_status answered in ${status.ms} ms with a FIFO at version.txt`);

    // The folder opens from the start page; git's refusal comes back, and the window goes on.
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await driver.executeScript('document.querySelector(".start-page .card").click()');
    await driver.wait(until.elementLocated(By.css('[role="tree"]')), 10000);
    const git = await timed(app, 'git_status');
    assert.equal(git.answer.ok, false);
    assert.match(git.answer.value, /Git can't read "\.gitignore" in the open folder: it is not a regular file/);
    console.log(`git_status answered in ${git.ms} ms with a FIFO at .gitignore`);
    // Every worker is still free: many more git commands and a quick one all answer.
    const many = await Promise.all(Array.from({ length: 16 }, () => timed(app, 'git_status')));
    assert.ok(many.every((run) => run.answer.ok === false));
    const quick = await timed(app, 'workspace_recent');
    assert.equal(quick.answer.ok, true);
    console.log(`16 more git_status in at most ${Math.max(...many.map((run) => run.ms))} ms; a quick command in ${quick.ms} ms`);

    // This build names no model release: the group says so and offers no download.
    const head = await driver.findElement(By.css('button[aria-controls="publish-group-grammar"]'));
    if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
    assert.ok(await waitFor(async () => (await textOf(driver, '#publish-group-grammar')).includes(NO_SOURCE), 10000));
    assert.equal((await driver.findElements(By.css('#publish-group-grammar .grammar-download'))).length, 0);
    app.screenshot('hostile-paths-no-model-source');
    // Ctrl+Shift+G brings the group into view with its sentence, said once: no second line
    // repeats it. Collapsed first, so that the shortcut has to open it.
    if ((await head.getAttribute('aria-expanded')) === 'true') await head.click();
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('g').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    assert.ok(
      await waitFor(async () => (await head.getAttribute('aria-expanded')) === 'true'
        && (await textOf(driver, '#publish-group-grammar')).includes(NO_SOURCE), 10000),
      await textOf(driver, '#publish-group-grammar'),
    );
    const group = await textOf(driver, '#publish-group-grammar');
    assert.equal(group.split(NO_SOURCE).length - 1, 1, group);

    // The source-control panel says why, rather than take the folder for no repository and
    // offer to turn on a history that is already there.
    await driver.findElement(By.css('.rail button[title^="Source control"]')).click();
    const refusal = await driver.wait(until.elementLocated(By.css('.scm [role="alert"]')), 10000);
    await driver.wait(async () => /Git can't read "\.gitignore"/.test(await refusal.getText()), 10000);
    const panel = await textOf(driver, '.scm');
    assert.doesNotMatch(panel, /isn't a git repository yet/);
    assert.equal((await driver.findElements(By.xpath('//button[normalize-space()="Turn on version history"]'))).length, 0);
    app.screenshot('hostile-paths-git-refusal-in-panel');
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
