// A mode switch in the real window, as a new writer makes it: a new library document switched to
// LaTeX leaves no empty file behind, the title bar says "autosaved" only of a text that is kept,
// and with the publish panel hidden the switch's notice and its Undo show above the editor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, insertText, startSorvane, until, waitFor } from './harness.mjs';

async function chooseMode(driver, name) {
  await driver.findElement(By.css('.column-head .mode-btn')).click();
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//div[contains(@class,'mode-menu')]/button[@role='menuitemradio'][contains(., '${name}')]`)),
    5000,
  );
  await item.click();
}

async function confirmMode(driver, label) {
  const button = await driver.wait(
    until.elementLocated(By.xpath(`//div[contains(@class,'mode-confirm-actions')]/button[normalize-space()='${label}']`)),
    5000,
  );
  await button.click();
}

/** Whether an element is inside the window and is what the window shows at its centre. */
const inView = (driver, element) =>
  driver.executeScript(
    `const box = arguments[0].getBoundingClientRect();
     return box.width > 0 && box.top >= 0 && box.bottom <= innerHeight && box.right <= innerWidth &&
       arguments[0].contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));`,
    element,
  );

test('a new document switched to LaTeX with the publish panel hidden', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  const library = join(home, 'Sorvane');
  const untitledFiles = () => (existsSync(library) ? readdirSync(library).filter((name) => /^untitled/.test(name)) : []);
  try {
    // An untitled.md already there: the new document becomes untitled-2.md.
    await app.reopenLibraryDocuments({ 'untitled.md': 'kept words\n' });
    await driver.wait(until.elementLocated(By.css('.new-btn')), 30000);
    await driver.findElement(By.css('button[aria-label="Hide publish panel"]')).click();
    await driver.findElement(By.css('.new-btn')).click();
    assert.ok(await waitFor(async () => untitledFiles().includes('untitled-2.md'), 10000), 'the library made untitled-2.md');
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.tabbar .tab'))).length === 2, 10000));

    await chooseMode(driver, 'LaTeX');
    const notice = await driver.wait(until.elementLocated(By.css('.editor-column .mode-notice')), 10000);
    assert.equal(await notice.getText(), 'Switched to a new LaTeX document.');
    assert.ok(await inView(driver, notice), 'the notice of the switch can be seen');
    assert.ok(await waitFor(async () => !untitledFiles().includes('untitled-2.md'), 10000), `no empty file is left: ${untitledFiles()}`);
    assert.deepEqual(untitledFiles(), ['untitled.md'], 'the document with words in it stays');

    // The title bar's "autosaved" is said of the switched document only once its draft holds it.
    const state = () =>
      driver.executeScript(`return {
        badge: !!document.querySelector('.win-bar .autosaved:not(.not-saved)'),
        draft: (localStorage.getItem('sorvane:autosave') ?? '').includes('documentclass'),
      };`);
    const first = await state();
    assert.ok(!first.badge || first.draft, `the badge waits for the draft: ${JSON.stringify(first)}`);
    assert.ok(await waitFor(async () => (await state()).draft, 10000), 'the draft is stored');
    assert.ok(await waitFor(async () => (await state()).badge, 5000), 'then the title bar says autosaved');
    app.screenshot('mode-switch-panel-hidden');

    // Back to Markdown from a LaTeX text: the conversion's notice with its Undo.
    await insertText(driver, 'Some \\textbf{words}.\n');
    await chooseMode(driver, 'Markdown');
    await confirmMode(driver, 'Convert');
    assert.ok(
      await waitFor(async () => /^Converted the LaTeX document to Markdown\.\s*Undo$/.test(await driver.findElement(By.css('.editor-column .mode-notice')).getText()), 10000),
      'the conversion says so above the editor',
    );
    const undo = await driver.findElement(By.css('.editor-column .mode-notice .undo'));
    assert.ok(await inView(driver, undo), 'its Undo can be seen and clicked');
    await undo.click();
    assert.ok(
      await waitFor(async () => (await driver.findElement(By.css('.editor-column .mode-notice')).getText()) === 'Restored the document from before the switch.', 5000),
    );
  } finally {
    await app.stop();
  }
});
