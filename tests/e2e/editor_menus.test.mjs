// The editor's header, keys and menus in the real window: the formatting keys follow the
// document's mode, the mode menu switches a document (and undoes it), a dropped image lands
// where it was dropped, "Go to source" selects a word of the preview in the editor, Enter and
// Backspace continue and take back list markup while what the writer types stays as typed, and the
// editor and the preview scroll together.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  By,
  Key,
  PREVIEW,
  insertText,
  openUntitledDocument,
  previewElementLocated,
  previewTextOf,
  startSorvane,
  textOf,
  until,
  waitFor,
} from './harness.mjs';

/** Starts the program on an untitled document with the editor focused. */
async function startWriting() {
  const app = await startSorvane();
  const { driver } = app;
  const editor = await openUntitledDocument(driver);
  await editor.click();
  return { app, driver, editor };
}

/**
 * Asserts that get() comes to answer expected within the poll's time: the page updates the
 * preview and the status after the paint, so a read right after a key may still see the old state.
 */
async function settlesTo(get, expected, message) {
  let last;
  await waitFor(async () => {
    last = await get();
    return last === expected;
  });
  assert.equal(last, expected, message);
}

/** Presses Ctrl with a key, as a real chord of key events. */
const chord = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

// The editor's lines are blocks, so its rendered text ends in one line break.
const editorText = async (driver) => (await textOf(driver, '.cm-content')).replace(/\n$/, '');
const activeLine = (driver) => textOf(driver, '.cm-activeLine');
const selectedText = (driver) => driver.executeScript('return window.getSelection().toString()');

/** Opens the mode menu and chooses a mode; answers the confirmation's question, if one came. */
async function chooseMode(driver, name) {
  await driver.findElement(By.css('.column-head .mode-btn')).click();
  const item = await driver.wait(until.elementLocated(By.xpath(`//div[@class and contains(@class,'mode-menu')]/button[@role='menuitemradio'][contains(., '${name}')]`)), 5000);
  await item.click();
  const questions = await driver.findElements(By.css('.mode-menu .mode-confirm'));
  return questions.length > 0 ? textOf(driver, '.mode-menu .mode-confirm') : null;
}

async function confirmMode(driver, label) {
  const button = await driver.findElement(By.xpath(`//div[contains(@class,'mode-confirm-actions')]/button[normalize-space()='${label}']`));
  await button.click();
  assert.ok(await waitFor(async () => (await driver.findElements(By.css('.mode-menu'))).length === 0), 'the menu closed');
}

/** The status line's text, without the buttons that follow it. */
const statusText = (driver) => driver.executeScript('return document.querySelector(".publish-panel .status")?.firstChild?.textContent ?? ""');
const undoButtons = (driver) => driver.findElements(By.xpath("//div[contains(@class,'status')]/button[normalize-space()='Undo']"));
const statusBarMode = (driver) => driver.executeScript('return document.querySelector("footer")?.innerText.trim().split(/\\s+/).pop() ?? ""');

test('the formatting keys and the toolbar follow the mode, and the mode menu switches with an undo', async () => {
  const { app, driver, editor } = await startWriting();
  try {
    await editor.sendKeys('plain words');
    await chord(driver, 'a');
    await chord(driver, 'b');
    assert.ok(await waitFor(async () => (await editorText(driver)) === '**plain words**'), 'Ctrl+B wraps in asterisks');
    await chord(driver, 'u');
    assert.ok(await waitFor(async () => (await editorText(driver)) === '**<u>plain words</u>**'), 'Ctrl+U wraps in <u>');
    await driver.findElement(By.css('.editor-toolbar button[aria-label="Heading 2"]')).click();
    assert.ok(await waitFor(async () => (await editorText(driver)) === '## **<u>plain words</u>**'), 'the toolbar makes a heading');
    await settlesTo(() => previewTextOf(driver, 'h2 u'), 'plain words', 'the preview shows the heading');

    assert.equal(await chooseMode(driver, 'LaTeX'), 'Replace the current text with an empty LaTeX document?\nYou can undo this afterwards.');
    await confirmMode(driver, 'Replace');
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('\\documentclass{article}')), 'a new LaTeX document');
    await settlesTo(() => statusText(driver), 'Switched to a new LaTeX document.');
    await settlesTo(async () => (await undoButtons(driver)).length, 1);
    await settlesTo(() => statusBarMode(driver), 'LaTeX');
    assert.equal((await driver.findElements(By.css('.editor-toolbar'))).length, 0, 'no toolbar in LaTeX mode');
    assert.equal(await textOf(driver, '.column-head .mode-btn'), 'LaTeX');

    await (await undoButtons(driver))[0].click();
    assert.ok(await waitFor(async () => (await editorText(driver)) === '## **<u>plain words</u>**'), 'Undo puts the text back');
    await settlesTo(() => statusText(driver), 'Restored the document from before the switch.');
    await settlesTo(async () => (await undoButtons(driver)).length, 0);
    await settlesTo(() => statusBarMode(driver), 'Markdown');

    // Once more, then write in the template: the keys now make LaTeX commands.
    await chooseMode(driver, 'LaTeX');
    await confirmMode(driver, 'Replace');
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('\\documentclass')));
    assert.equal(await driver.executeScript('return document.activeElement?.classList.contains("cm-content")'), true);
    await driver.actions().sendKeys('Results').perform();
    await settlesTo(() => activeLine(driver), 'Results', 'writing starts under the introduction');
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.HOME).keyUp(Key.SHIFT).perform();
    await chord(driver, 'b');
    await chord(driver, 'i');
    await chord(driver, 'u');
    assert.ok(await waitFor(async () => (await activeLine(driver)) === '\\textbf{\\emph{\\underline{Results}}}'),
      `LaTeX keys wrap in commands, got ${await activeLine(driver)}`);
    assert.match(await editorText(driver), /\\section\{Introduction\}\n\\textbf\{\\emph\{\\underline\{Results\}\}\}\n/);

    assert.equal(await chooseMode(driver, 'Markdown'), 'Convert this LaTeX document to Markdown?\nYou can undo this afterwards.');
    await confirmMode(driver, 'Convert');
    assert.ok(await waitFor(async () => (await statusBarMode(driver)) === 'Markdown'));
    await settlesTo(() => statusText(driver), 'Converted the LaTeX document to Markdown.');
    await driver.actions().sendKeys(Key.END, Key.ENTER, 'bold').perform();
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.HOME).keyUp(Key.SHIFT).perform();
    await chord(driver, 'b');
    assert.ok(await waitFor(async () => (await activeLine(driver)) === '**bold**'), 'Markdown keys are back');

    // Choosing the present mode only closes the menu; so does Escape.
    assert.equal(await chooseMode(driver, 'Markdown'), null);
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.mode-menu'))).length === 0));
    await driver.findElement(By.css('.column-head .mode-btn')).click();
    await driver.wait(until.elementLocated(By.css('.mode-menu')), 5000);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.mode-menu'))).length === 0), 'Escape closes it');
    assert.equal(await statusBarMode(driver), 'Markdown');
  } finally {
    await app.stop();
  }
});

/**
 * Hands the editor a small PNG file, drawn by the page's canvas, as a paste or as a drop at the
 * middle of the line that holds `lineText`.
 */
function giveImage(driver, how, name, lineText = '') {
  return driver.executeAsyncScript(
    `const [how, name, lineText, done] = arguments;
     const canvas = document.createElement('canvas');
     canvas.width = 8;
     canvas.height = 6;
     canvas.getContext('2d').fillRect(0, 0, 8, 6);
     canvas.toBlob((blob) => {
       const data = new DataTransfer();
       data.items.add(new File([blob], name, { type: 'image/png' }));
       const content = document.querySelector('.cm-content');
       if (how === 'paste') {
         content.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
       } else {
         const line = [...content.querySelectorAll('.cm-line')].find((l) => l.textContent === lineText);
         const box = line.getBoundingClientRect();
         content.dispatchEvent(new DragEvent('drop', {
           dataTransfer: data, bubbles: true, cancelable: true,
           clientX: box.left + 2, clientY: box.top + box.height / 2,
         }));
       }
       done();
     }, 'image/png');`,
    how,
    name,
    lineText,
  );
}

test('Enter continues a list item and Backspace takes its marker back, as Markdown editing does', async () => {
  const { app, driver, editor } = await startWriting();
  try {
    await editor.sendKeys('- first', Key.ENTER, 'second', Key.ENTER);
    await settlesTo(() => editorText(driver),
      '- first\n- second\n- ', 'Enter started the next item');
    await editor.sendKeys(Key.BACK_SPACE);
    await settlesTo(() => editorText(driver),
      '- first\n- second\n  ', 'Backspace took the marker, keeping the indentation');
  } finally {
    await app.stop();
  }
});

test('what the writer types stays as typed after Enter continued a list, and a typed closing fence still closes its block', async () => {
  const { app, driver, editor } = await startWriting();
  try {
    // Keys as typed (Enter between the parts) and the text they leave, each on a document of its own.
    const cases = [
      [['- - -'], '- - -'],
      [['* * *'], '* * *'],
      [['- - nested item'], '- - nested item'],
      [['1. first', '3. third'], '1. first\n2. 3. third'],
      [['- a', '* star'], '- a\n- * star'],
      [['- a', '  - b'], '- a\n-   - b'],
      [['```', '    x', '```', 'after'], '```\n    x\n```\nafter'],
    ];
    for (const [parts, expected] of cases) {
      await chord(driver, 'a');
      await editor.sendKeys(Key.BACK_SPACE);
      await settlesTo(() => editorText(driver), '', 'the document is empty before the next case');
      const keys = parts.flatMap((part, i) => (i === 0 ? [part] : [Key.ENTER, part]));
      await editor.sendKeys(...keys);
      await settlesTo(() => editorText(driver), expected, `typing ${JSON.stringify(parts)}`);
    }
  } finally {
    await app.stop();
  }
});

test('an image dropped on the editor lands where it was dropped; in LaTeX a pasted one is an includegraphics', async () => {
  const { app, driver, editor } = await startWriting();
  try {
    await editor.sendKeys('first line', Key.ENTER, Key.ENTER, 'last line');
    await giveImage(driver, 'drop', 'Dropped Shot.png', 'first line');
    assert.ok(await waitFor(async () => /^!\[Dropped Shot\]\(blob:[^)]+\)first line\n\nlast line$/.test(await editorText(driver))),
      `the image went to the drop point, not the cursor: ${await editorText(driver)}`);
    assert.ok(await waitFor(async () => (await driver.executeScript(`return ${PREVIEW}?.querySelectorAll('img[src^="blob:"]').length`)) === 1),
      'the preview shows it');

    await chooseMode(driver, 'LaTeX');
    await confirmMode(driver, 'Replace');
    await giveImage(driver, 'paste', 'figure.png');
    assert.ok(await waitFor(async () => /^\\includegraphics\{blob:[^}]+\}$/.test(await activeLine(driver))),
      `the pasted image is LaTeX markup: ${await activeLine(driver)}`);
  } finally {
    await app.stop();
  }
});

test('Go to source selects the word of the preview in its own block of the editor', async () => {
  const { app, driver, editor } = await startWriting();
  try {
    await editor.sendKeys('# Minerals', Key.ENTER, Key.ENTER, 'Quartz is common.', Key.ENTER, Key.ENTER);
    await editor.sendKeys('Feldspar and mica.', Key.ENTER, Key.ENTER, 'A paragraph that mentions **quartz** again.');
    // The preview renders as the keys arrive; its last render replaces the paragraph's nodes.
    assert.ok(await waitFor(async () => /quartz again\.$/.test(await driver.executeScript(`return ${PREVIEW}?.textContent.trim()`))),
      'the preview shows the last paragraph');
    const strong = await previewElementLocated(driver, 'strong', 5000);

    await driver.actions().contextClick(strong).perform();
    const menu = await driver.wait(until.elementLocated(By.css('.ctx-menu')), 5000);
    assert.equal(await menu.getText(), '↦ Go to source');
    await menu.findElement(By.css('button')).click();
    await settlesTo(async () => (await driver.findElements(By.css('.ctx-menu'))).length, 0, 'the menu closed');
    assert.ok(await waitFor(async () => (await selectedText(driver)) === 'quartz'), 'the word is selected');
    assert.equal(await activeLine(driver), 'A paragraph that mentions **quartz** again.', 'on the line of its own block');
    assert.equal(await driver.executeScript('return document.activeElement?.classList.contains("cm-content")'), true);

    // A word of the first paragraph lands there, whatever its case.
    const first = await driver.executeScript(`return [...${PREVIEW}.children].find((p) => p.localName === 'p' && p.textContent.trim().startsWith('Quartz'))`);
    const rect = await first.getRect();
    await driver.actions().move({ origin: first, x: Math.round(-rect.width / 2) + 12, y: 0 }).contextClick().perform();
    await driver.wait(until.elementLocated(By.css('.ctx-menu button')), 5000).click();
    assert.ok(await waitFor(async () => (await activeLine(driver)) === 'Quartz is common.'), 'the first paragraph');
    await settlesTo(() => selectedText(driver), 'Quartz');

    // Escape closes the menu without moving anything.
    await driver.actions().contextClick(strong).perform();
    await driver.wait(until.elementLocated(By.css('.ctx-menu')), 5000);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.ctx-menu'))).length === 0), 'Escape closes it');
    assert.equal(await activeLine(driver), 'Quartz is common.');
  } finally {
    await app.stop();
  }
});

test('the editor and the preview scroll together', async () => {
  const { app, driver } = await startWriting();
  try {
    const paragraphs = Array.from({ length: 120 }, (_, i) => `Paragraph ${i + 1} of a long document.`);
    await insertText(driver, paragraphs.join('\n\n'));
    assert.ok(await waitFor(async () => (await driver.executeScript(`return ${PREVIEW}?.querySelectorAll(':scope > p').length`)) === 120), 'the preview filled');
    const fractions = () =>
      driver.executeScript(`const f = (e) => e.scrollTop / Math.max(1, e.scrollHeight - e.clientHeight);
        return [f(document.querySelector('.cm-scroller')), f(document.querySelector('.preview-body'))];`);

    await driver.executeScript('const s = document.querySelector(".cm-scroller"); s.scrollTop = (s.scrollHeight - s.clientHeight) / 2;');
    assert.ok(await waitFor(async () => {
      const [editorAt, previewAt] = await fractions();
      return editorAt > 0.3 && Math.abs(editorAt - previewAt) < 0.02;
    }), `the preview follows the editor: ${await fractions()}`);

    await driver.executeScript('const p = document.querySelector(".preview-body"); p.scrollTop = 0;');
    assert.ok(await waitFor(async () => {
      const [editorAt, previewAt] = await fractions();
      return previewAt === 0 && editorAt < 0.01;
    }), `the editor follows the preview: ${await fractions()}`);
  } finally {
    await app.stop();
  }
});
