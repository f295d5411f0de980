// The explorer in the real window: a folder opened through the folder dialog (answered by the
// test), a folder and a document created in its tree, the folder renamed while the document is
// open and typed into, and the folder deleted with its tab; and the library opened as the folder,
// where a new document is one of its files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, pressShortcut, startSorvane, until } from './harness.mjs';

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

// The library opened as the folder (as "Turn on version history" does): a new document (Ctrl+N)
// is one of the folder's files at once, so the tree marks it and the tree's delete closes its tab
// instead of leaving it to write the file again.
test('a new document of the library open as the folder is one of its files', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    const library = join(app.home, 'Sorvane');
    mkdirSync(library, { recursive: true });
    const clickHidden = (label) => driver.executeScript(`document.querySelector('[aria-label="${label}"]').click()`);
    const tabTitles = () =>
      driver.executeScript(`return [...document.querySelectorAll('.tab [role="tab"]')].map((tab) => tab.getAttribute('title'))`);

    app.answerDialogs(library);
    await pressShortcut(driver, 'O', true);
    await driver.wait(until.elementLocated(By.css('[role="tree"][aria-label="Files"]')), 10000);
    await pressShortcut(driver, 'n');
    const draft = join(library, 'untitled.md');
    await waitFor(driver, async () => (await tabTitles()).includes(draft), 'the new document opens in a tab');
    const editor = await driver.findElement(By.css('.cm-content'));
    await editor.click();
    await editor.sendKeys('Words for the draft.');
    await waitFor(driver, () => readFileSync(draft, 'utf8').includes('Words for the draft.'), 'autosave writes it', 10000);

    // The tree lists it (after the window's focus, as after any outside change) as the open document.
    await driver.executeScript("window.dispatchEvent(new Event('focus'))");
    await driver.wait(until.elementLocated(By.css('[role="treeitem"].active .entry[title="untitled.md"]')), 10000);

    await clickHidden('Delete untitled.md');
    await driver.findElement(By.xpath('//*[@role="tree"]//button[normalize-space()="Delete"]')).click();
    await waitFor(driver, async () => !(await tabTitles()).includes(draft), 'the tree’s delete closes its tab');
    // Nothing writes it again: after autosave's delay the library has it only in its trash.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assert.ok(!existsSync(draft), 'the deleted document stays deleted');
    assert.ok(readdirSync(join(library, '.trash')).some((name) => name.endsWith('-untitled.md')));
  } finally {
    await app.stop();
  }
});
