// The explorer in the real window: a folder opened through the folder dialog (answered by the
// test), a folder and a document created in its tree, the folder renamed while the document is
// open and typed into, and the folder deleted with its tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, startSorvane, until } from './harness.mjs';

// An element the check looks for that is not there yet counts as "not yet", not as a failure.
const waitFor = async (driver, check, message, timeout = 5000) => {
  await driver.wait(
    async () => {
      try {
        return Boolean(await check());
      } catch (error) {
        if (error.name === 'NoSuchElementError') return false;
        throw error;
      }
    },
    timeout,
    message,
  );
};

test('a folder opened, a document created, renamed with its folder, written and deleted', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'sorvane-explorer-'));
  const book = join(scratch, 'book');
  mkdirSync(book);
  writeFileSync(join(book, 'intro.md'), '# Intro\n');
  writeFileSync(join(book, 'cover.png'), '');
  const app = await startSorvane();
  app.answerDialogs(book);
  try {
    const { driver } = app;
    const tree = () => driver.findElement(By.css('[role="tree"][aria-label="Files"]'));
    const row = (title) => driver.findElement(By.css(`[role="treeitem"] .entry[title="${title}"]`));
    const textOf = (element) => driver.executeScript('return arguments[0].textContent', element);
    const clickHidden = (label) =>
      driver.executeScript(`document.querySelector('[aria-label="${label}"]').click()`);

    // The first start invites to open a folder; the dialog's answer is the folder.
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await driver.findElement(By.xpath('//*[@id="library-panel"]//button[normalize-space()="Open folder…"]'));
    await driver.executeScript('document.querySelector(".start-page .card").click()');
    await driver.wait(until.elementLocated(By.css('[role="tree"]')), 10000);
    assert.ok(app.dialogAnswersTaken());
    assert.equal(await textOf(driver.findElement(By.css(`.panel-head .title[title="${book}"]`))), 'book');
    assert.equal(await textOf(driver.findElement(By.css('.status-bar .folder'))), 'book');
    assert.equal(await driver.executeScript('return localStorage.getItem("sorvane:explorer")'), `folder:${book}`);
    // The tree is there at once, its rows once the folder's listing comes back.
    const cover = 'cover.png — Sorvane can\'t edit this file';
    await driver.wait(until.elementLocated(By.css(`[role="treeitem"] .entry[title="${cover}"]`)), 5000);
    assert.equal(await row(cover).isDisplayed(), true);
    await waitFor(driver, async () => (await driver.findElements(By.css('.start-page'))).length === 0, 'the start page goes');

    // New folder "docs", then a new document "plan" inside it.
    await driver.findElement(By.css('#library-panel button[aria-label="New folder"]')).click();
    // The field can be put in again by a render of the tree (its listing coming back) between
    // finding it and typing into it: the one in the page then takes the name.
    await waitFor(driver, async () => {
      try {
        await driver.findElement(By.css('input[aria-label="New folder name"]')).sendKeys('docs', Key.ENTER);
        return true;
      } catch (error) {
        if (error.name === 'StaleElementReferenceError') return false;
        throw error;
      }
    }, 'the new folder field takes its name');
    await driver.wait(until.elementLocated(By.css('[role="treeitem"] .entry[title="docs"]')), 5000);
    assert.ok(existsSync(join(book, 'docs')));
    await driver.findElement(By.css('#library-panel button[aria-label="New document"]')).click();
    const docField = await driver.wait(until.elementLocated(By.css('input[aria-label="New document name"]')), 5000);
    assert.equal(await docField.getAttribute('value'), 'untitled.md');
    // "untitled" is selected, so typing replaces it.
    await docField.sendKeys('plan', Key.ENTER);
    await driver.wait(until.elementLocated(By.css('[role="treeitem"].active .entry[title="docs/plan.md"]')), 5000);
    const activeTab = () => driver.findElement(By.css('.tab.active [role="tab"]'));
    await waitFor(driver, async () => (await textOf(activeTab())).includes('plan.md'), 'plan.md opens in a tab');
    assert.equal(await activeTab().getAttribute('title'), join(book, 'docs', 'plan.md'));
    assert.equal(readFileSync(join(book, 'docs', 'plan.md'), 'utf8'), '');
    app.screenshot('explorer-dark');

    // Rename docs to notes while plan.md is open: the tab follows.
    await clickHidden('Rename docs');
    const renameField = await driver.findElement(By.css('input[aria-label="New name for docs"]'));
    await renameField.sendKeys('notes', Key.ENTER);
    await driver.wait(until.elementLocated(By.css('[role="treeitem"].active .entry[title="notes/plan.md"]')), 5000);
    await waitFor(driver, async () => (await activeTab().getAttribute('title')) === join(book, 'notes', 'plan.md'), 'the tab points at notes/plan.md');
    assert.ok(!existsSync(join(book, 'docs')));

    // Typing autosaves into the renamed file.
    const editor = await driver.findElement(By.css('.cm-content'));
    await editor.click();
    await editor.sendKeys('Plans for the book.');
    await waitFor(
      driver,
      () => readFileSync(join(book, 'notes', 'plan.md'), 'utf8').includes('Plans for the book.'),
      'autosave writes notes/plan.md',
    );

    await driver.executeScript('document.querySelector(".theme-btn").click()');
    // Let the theme's colour transition finish before the picture.
    if (process.env.SORVANE_SCREENSHOTS) await new Promise((r) => setTimeout(r, 800));
    app.screenshot('explorer-light');
    await driver.executeScript('document.querySelector(".theme-btn").click()');

    // Deleting the folder closes the tab without a question and says where it went.
    await clickHidden('Delete notes');
    await driver.findElement(By.xpath('//*[@role="tree"]//button[normalize-space()="Delete"]')).click();
    await waitFor(
      driver,
      async () => (await textOf(driver.findElement(By.css('.status')))) === 'Moved notes to .trash/ in this folder',
      'the status line names the trash',
    );
    const tabs = await driver.findElements(By.css('.tab [role="tab"]'));
    for (const tab of tabs) assert.doesNotMatch(await textOf(tab), /plan\.md/);
    assert.ok(!existsSync(join(book, 'notes')));
    assert.ok(existsSync(join(book, '.trash')));
    assert.equal((await tree().findElements(By.css('.entry[title="notes"]'))).length, 0);
  } finally {
    await app.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
