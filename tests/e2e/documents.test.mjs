// Tabs, saving and the quit flow in the real window: a file opened through the open dialog,
// a library document, the quit dialog's three answers, the save dialog of an untitled
// document whose draft local storage refused (and the quit that asks about it from another
// tab), the close of a document just left while its save stores a pasted image, and addresses
// like a pasted image's written in code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, PREVIEW, insertText, startSorvane, textOf, until, waitFor } from './harness.mjs';

/** Puts the caret at the end of the editor and types. */
async function typeAtEnd(driver, text) {
  await driver.findElement(By.css('.cm-content')).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(text).perform();
}

/** The tab bar as [name, active, dirty] rows. */
function tabs(driver) {
  return driver.executeScript(`return [...document.querySelectorAll('.tabbar .tab')].map((tab) => [
    tab.querySelector('[role="tab"]').innerText.replace(', unsaved changes', '').replace(/^\\W+/, '').trim(),
    tab.classList.contains('active'), !!tab.querySelector('.on')])`);
}

function quitDialog(driver) {
  return driver.executeScript(`const dialog = document.querySelector('dialog.quit-dialog');
    return dialog.open ? [dialog.querySelector('h2').innerText, [...dialog.querySelectorAll('li')].map((li) => li.innerText)] : null`);
}

const pressQuitButton = (driver, label) =>
  driver.findElement(By.xpath(`//dialog[contains(@class,"quit-dialog")]//button[normalize-space()="${label}"]`)).click();

// The page's autosave delay, read from its source so that the wait below never falls short of it.
const autosaveDelayMs = Number(
  /AUTOSAVE_DELAY_MS = ([\d_]+);/.exec(readFileSync(new URL('../../web/src/lib/shell/saving.svelte.ts', import.meta.url), 'utf8'))[1].replaceAll('_', ''),
);

/** Presses the title bar's Close button (later than the script's own answer: the window may go). */
const pressClose = (driver) =>
  driver.executeScript('setTimeout(() => document.querySelector(".traffic .close").click(), 20); return true;');

// Writes a file outside the library and reloads the page as a previous run would have left it:
// the library document "Lib.md" open. Answers the outside file's path.
async function reopenBesideOutsideFile(app) {
  mkdirSync(join(app.home, 'elsewhere'));
  const outside = join(app.home, 'elsewhere', 'outside.md');
  writeFileSync(outside, '# Outside\n');
  await app.reopenLibraryDocuments({ 'Lib.md': '# Lib\n' });
  assert.ok(await waitFor(async () => JSON.stringify(await tabs(app.driver)) === '[["Lib",true,false]]', 60000),
    'the library document was reopened in place of the empty untitled tab');
  return outside;
}

test('a dialog-opened file is listed at quit; Cancel keeps the window; "Quit without saving" still saves the active library document', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    const outside = await reopenBesideOutsideFile(app);

    app.answerDialogs(outside);
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).startsWith('# Outside')), 'Ctrl+O opened the file');
    assert.ok(app.dialogAnswersTaken());
    await typeAtEnd(driver, 'Edited outside.');
    assert.deepEqual(await tabs(driver), [['Lib', false, false], ['outside.md', true, true]]);
    // The page runs this timer after the autosave that the last keystroke scheduled, with the
    // outside file still active: had that autosave saved the file, it would have asked the core to
    // write it by now.
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).includes('Edited outside.')));
    await driver.executeAsyncScript(`setTimeout(arguments[arguments.length - 1], ${autosaveDelayMs});`);

    await driver.findElement(By.xpath('//div[contains(@class,"tabbar")]//*[@role="tab"][contains(., "Lib")]')).click();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).startsWith('# Lib')));
    await typeAtEnd(driver, 'First edit.');
    // The core writes files one request at a time, in the order asked: once this later autosave
    // is on disk, a write of the outside file asked before it would be too.
    const library = join(home, 'Sorvane', 'Lib.md');
    assert.ok(await waitFor(() => readFileSync(library, 'utf8').endsWith('First edit.'), 30000), 'the library document was autosaved');
    assert.equal(readFileSync(outside, 'utf8'), '# Outside\n', 'a file outside the library is never autosaved');
    await pressClose(driver);
    assert.ok(await waitFor(async () => (await quitDialog(driver)) !== null), 'the quit dialog opened');
    assert.deepEqual(await quitDialog(driver), ['1 document has unsaved changes', ['outside.md']]);
    app.screenshot('quit-dialog');

    await pressQuitButton(driver, 'Cancel');
    assert.equal(await quitDialog(driver), null);
    assert.ok(app.programPid(), 'Cancel keeps the window');

    // Typed and closed at once, before autosave would have run.
    await typeAtEnd(driver, ' Second edit.');
    const pid = app.programPid();
    await pressClose(driver);
    assert.ok(await waitFor(async () => (await quitDialog(driver)) !== null), 'a second close asks again');
    await driver.executeScript(`setTimeout(() => [...document.querySelectorAll('dialog.quit-dialog button')]
      .find((b) => b.innerText === 'Quit without saving').click(), 20); return true;`);
    assert.ok(await app.waitForExit(pid), 'the program ended');
    assert.equal(readFileSync(join(home, 'Sorvane', 'Lib.md'), 'utf8'), '# Lib\nFirst edit. Second edit.');
    assert.equal(readFileSync(outside, 'utf8'), '# Outside\n', 'the listed document lost its changes');
  } finally {
    await app.stop();
  }
});

test('the title bar says "autosaved" only while the active document holds nothing unsaved', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    const outside = await reopenBesideOutsideFile(app);
    const badge = () => driver.executeScript(`return document.querySelector('.win-bar .autosaved:not(.not-saved)')?.innerText ?? null`);
    const library = join(home, 'Sorvane', 'Lib.md');
    // On disk, but nothing was autosaved in this run yet.
    assert.equal(await textOf(driver, '.win-title'), 'Sorvane — Lib.md');
    assert.equal(await badge(), null, 'not before the first autosave of this run');

    await typeAtEnd(driver, 'First edit.');
    assert.ok(await waitFor(() => readFileSync(library, 'utf8').endsWith('First edit.'), 30000), 'autosaved');
    assert.ok(await waitFor(async () => (await badge()) === '● autosaved'), 'the title bar says so once it is on disk');

    // Every state the title shows from here on, recorded by the page as it changes.
    await driver.executeScript(`window.badgeStates = [];
      new MutationObserver(() => window.badgeStates.push(!!document.querySelector('.win-bar .autosaved:not(.not-saved)')))
        .observe(document.querySelector('.win-title'), { childList: true, subtree: true, characterData: true });`);
    const badgeStates = () => driver.executeScript('const seen = window.badgeStates; window.badgeStates = []; return seen;');
    await typeAtEnd(driver, ' More.');
    assert.ok(await waitFor(() => readFileSync(library, 'utf8').endsWith('First edit. More.'), 30000));
    assert.ok(await waitFor(async () => (await badge()) === '● autosaved'));
    const typing = await badgeStates();
    assert.ok(typing.includes(false), `the badge went away while the keys were not on disk: ${JSON.stringify(typing)}`);

    // A file the open dialog opened: autosave never writes it, so the title never says it does.
    app.answerDialogs(outside);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).startsWith('# Outside')), 'Ctrl+O opened the file');
    assert.ok(await waitFor(async () => (await textOf(driver, '.win-title')).includes('outside.md')));
    assert.equal(await badge(), null, 'just opened');
    await typeAtEnd(driver, 'Edited outside.');
    assert.ok(await waitFor(async () => JSON.stringify(await tabs(driver)) === '[["Lib",false,false],["outside.md",true,true]]'));
    await driver.executeAsyncScript(`setTimeout(arguments[arguments.length - 1], ${2 * autosaveDelayMs});`);
    assert.equal(await badge(), null, 'edited and unsaved');
    assert.equal(readFileSync(outside, 'utf8'), '# Outside\n');
    app.screenshot('title-bar-unsaved-outside-file');

    // A new document (Ctrl+N) after its first key: not until that key is on disk.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('n').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.win-title')).includes('untitled.md'), 10000));
    await badgeStates();
    await driver.findElement(By.css('.cm-content')).sendKeys('W');
    const untitled = join(home, 'Sorvane', 'untitled.md');
    assert.ok(await waitFor(() => existsSync(untitled) && readFileSync(untitled, 'utf8') === 'W', 30000));
    assert.ok(await waitFor(async () => (await badge()) === '● autosaved'));
    const first = await badgeStates();
    assert.ok(first.includes(false), `not said of the unsaved first key: ${JSON.stringify(first)}`);
  } finally {
    await app.stop();
  }
});

test('closing a document just left waits for its save, which stores its pasted image and writes no address of the page', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    await app.reopenLibraryDocuments({ 'Aside.md': '# Aside\n', 'Beside.md': '# Beside\n' });
    assert.ok(await waitFor(async () => JSON.stringify(await tabs(driver)) === '[["Aside",true,false],["Beside",false,false]]', 60000));
    await typeAtEnd(driver, ' ');
    // A picture of noise, large enough that storing it takes a while; pasted, then at once the
    // other tab pressed and this one's close pressed, and "Discard?" pressed whenever it shows.
    const outcome = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 1000;
      const paint = canvas.getContext('2d');
      const pixels = paint.createImageData(1000, 1000);
      for (let at = 0; at < pixels.data.length; at += 65536) {
        crypto.getRandomValues(new Uint8Array(pixels.data.buffer, at, Math.min(65536, pixels.data.length - at)));
      }
      for (let at = 3; at < pixels.data.length; at += 4) pixels.data[at] = 255;
      paint.putImageData(pixels, 0, 0);
      canvas.toBlob((blob) => {
        const data = new DataTransfer();
        data.items.add(new File([blob], 'Noise.png', { type: 'image/png' }));
        document.querySelector('.cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        const tabOf = (name) => [...document.querySelectorAll('.tabbar .tab')].find((tab) => tab.querySelector('[role="tab"]').innerText.includes(name));
        const other = tabOf('Beside').querySelector('[role="tab"]');
        other.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
        other.click();
        tabOf('Aside').querySelector('button.close').click();
        let asked = false;
        const started = Date.now();
        const watch = setInterval(() => {
          const aside = tabOf('Aside');
          const discard = aside?.querySelector('button.discard');
          if (discard) {
            asked = true;
            discard.click();
          }
          if (!aside || Date.now() - started > 30000) {
            clearInterval(watch);
            done({ asked, closed: !aside, bytes: blob.size });
          }
        }, 5);
      }, 'image/png');`);
    console.log(`pasted ${outcome.bytes} bytes`);
    assert.deepEqual([outcome.asked, outcome.closed], [false, true], 'the close waited for the save and asked nothing');
    const aside = join(home, 'Sorvane', 'Aside.md');
    const written = readFileSync(aside, 'utf8');
    assert.doesNotMatch(written, /blob:/);
    assert.match(written, /^# Aside\n ?!\[Noise\]\(assets\/noise\.png\)/);
    assert.equal(readFileSync(join(home, 'Sorvane', 'assets', 'noise.png')).length, outcome.bytes);
    assert.deepEqual(await tabs(driver), [['Beside', true, false]]);
  } finally {
    await app.stop();
  }
});

test('an address like a pasted image’s stays in the file where the writer wrote it in code, and goes where it is the source of an image stored nowhere', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    await app.reopenLibraryDocuments({ 'Notes.md': '# Notes\n' });
    assert.ok(await waitFor(async () => JSON.stringify(await tabs(driver)) === '[["Notes",true,false]]', 60000));
    // The page's own kind of address, for a picture this document never held.
    const address = await driver.executeScript(`return 'blob:' + location.origin + '/0f8fad5b-d9cb-469f-a165-70867728950e'`);
    const code = `A pasted image reads \`${address}\` until it is saved:\n\n\`\`\`md\n![shot](${address})\n\`\`\`\n`;
    await typeAtEnd(driver, '');
    await insertText(driver, `\n${code}\n![copied](${address})\n`);
    const notes = join(home, 'Sorvane', 'Notes.md');
    assert.ok(await waitFor(() => readFileSync(notes, 'utf8').includes('![copied]('), 30000), 'autosaved');
    const written = readFileSync(notes, 'utf8');
    assert.ok(written.startsWith('# Notes\n') && written.endsWith(`\n${code}\n![copied]()\n`), written);
    assert.equal(
      await textOf(driver, '.publish-panel div.status[role="status"]'),
      'Saved Notes without an image pasted into it that is stored nowhere; paste the image again to keep it',
    );
  } finally {
    await app.stop();
  }
});

test('"Save all and quit" stops at a cancelled save dialog and keeps the window; answered, it saves and quits', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await driver.findElement(By.css('.start-page .untitled')).click();
    // An untitled document larger than local storage takes: its draft cannot be kept.
    const line = 'A line of an untitled document that is far too long for local storage.\n';
    const lines = line.repeat(90000);
    await driver.executeScript(`const data = new DataTransfer();
      data.setData('text/plain', arguments[0].repeat(arguments[1]));
      document.querySelector('.cm-content').dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`, line, 90000);
    // A 6 MB paste lays out and renders for a long while on a loaded machine.
    assert.ok(await waitFor(async () => /\b1260000 words/.test(await textOf(driver, '.status-bar')), 60000),
      'the text was pasted');
    // The preview renders right after the frame that shows the paste; 6 MB keep the page busy a while.
    assert.ok(await waitFor(() => driver.executeScript(
      `const p = ${PREVIEW}?.querySelector(':scope > p'); return !!p && p.textContent.length > 6000000;`), 60000),
      'the preview shows the text');

    await pressClose(driver);
    assert.ok(await waitFor(async () => (await quitDialog(driver)) !== null, 10000), 'the quit dialog opened');
    assert.deepEqual(await quitDialog(driver), ['1 document has unsaved changes', ['untitled']]);

    app.answerDialogs('cancel');
    await pressQuitButton(driver, 'Save all and quit');
    assert.ok(await waitFor(async () => (await quitDialog(driver)) === null, 10000), 'the quit dialog closed');
    assert.ok(app.dialogAnswersTaken(), 'the save dialog was shown');
    assert.ok(app.programPid(), 'the window stays');
    assert.deepEqual(await tabs(driver), [['untitled', true, true]]);

    const saved = join(home, 'kept.md');
    app.answerDialogs(saved);
    await pressClose(driver);
    assert.ok(await waitFor(async () => (await quitDialog(driver)) !== null, 10000));
    const pid = app.programPid();
    await driver.executeScript(`setTimeout(() => [...document.querySelectorAll('dialog.quit-dialog button')]
      .find((b) => b.innerText === 'Save all and quit').click(), 20); return true;`);
    assert.ok(await app.waitForExit(pid, 20000), 'the program ended after saving');
    assert.ok(existsSync(saved));
    assert.equal(readFileSync(saved, 'utf8'), lines);
  } finally {
    await app.stop();
  }
});

test('an untitled document whose draft local storage refused is asked about at quit while a library document is in view', async () => {
  const app = await startSorvane();
  const { driver } = app;
  try {
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await driver.findElement(By.css('.start-page .untitled')).click();
    // Larger than local storage takes: its draft cannot be kept.
    const line = 'A line of an untitled document that is far too long for local storage.\n';
    await driver.executeScript(`const data = new DataTransfer();
      data.setData('text/plain', arguments[0].repeat(arguments[1]));
      document.querySelector('.cm-content').dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`, line, 90000);
    assert.ok(await waitFor(async () => /\b1260000 words/.test(await textOf(driver, '.status-bar')), 60000), 'the text was pasted');
    // A new library document comes into view; the untitled one is left, its draft refused.
    await driver.executeScript(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true }))`,
    );
    assert.ok(await waitFor(async () => JSON.stringify(await tabs(driver)) === '[["untitled",false,true],["untitled",true,false]]', 60000),
      'a new library document is in view');

    await pressClose(driver);
    assert.ok(await waitFor(async () => (await quitDialog(driver)) !== null, 20000), 'the quit dialog opened');
    assert.deepEqual(await quitDialog(driver), ['1 document has unsaved changes', ['untitled']]);
    await pressQuitButton(driver, 'Cancel');
    assert.ok(await waitFor(async () => (await quitDialog(driver)) === null, 10000), 'the quit dialog closed');
    assert.ok(app.programPid(), 'the window stays');
  } finally {
    await app.stop();
  }
});
