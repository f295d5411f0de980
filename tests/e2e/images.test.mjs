// Images in the real window: an image pasted into an untitled document is stored in assets/
// beside the document when it is saved, and the text points at it; a saved document shows its
// local images in the preview.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, PREVIEW, startSorvane, textOf, until, waitFor } from './harness.mjs';

/** Pastes a PNG of the given size, drawn by the page's canvas, into the editor as a file. */
function pastePng(driver, name, width, height) {
  return driver.executeAsyncScript(
    `const [name, width, height, done] = arguments;
     const canvas = document.createElement('canvas');
     canvas.width = width;
     canvas.height = height;
     const paint = canvas.getContext('2d');
     paint.fillStyle = '#ffb03a';
     paint.fillRect(0, 0, width, height);
     canvas.toBlob((blob) => {
       const data = new DataTransfer();
       data.items.add(new File([blob], name, { type: 'image/png' }));
       document.querySelector('.cm-content').dispatchEvent(
         new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
       done(blob.size);
     }, 'image/png');`,
    name,
    width,
    height,
  );
}

/** The preview's images as [src scheme, natural width, natural height] once all are loaded. */
function previewImages(driver) {
  return driver.executeScript(`return [...(${PREVIEW}?.querySelectorAll('img') ?? [])]
    .map((img) => [img.src.split(':')[0], img.complete ? img.naturalWidth : -1, img.naturalHeight])`);
}

test('a pasted image is kept in assets/ beside the saved document, and the preview shows local images', async () => {
  const app = await startSorvane({ keepHome: true });
  const home = app.home;
  const folder = join(home, 'notes');
  mkdirSync(folder);
  const document = join(folder, 'trip.md');
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await driver.findElement(By.css('.start-page .untitled')).click();
    await driver.findElement(By.css('.cm-content')).sendKeys('# Trip', Key.ENTER, Key.ENTER);
    const size = await pastePng(driver, 'Beach Photo.png', 40, 30);
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).includes('](blob:')), 'the image was pasted');
    assert.ok(await waitFor(async () => JSON.stringify(await previewImages(driver)) === '[["blob",40,30]]'),
      'the preview shows the pasted image');

    app.answerDialogs(document);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).includes('](assets/beach-photo.png)'), 10000),
      'the editor text points at the stored image');
    assert.ok(app.dialogAnswersTaken());
    assert.deepEqual(readdirSync(join(folder, 'assets')), ['beach-photo.png']);
    assert.equal(readFileSync(join(folder, 'assets', 'beach-photo.png')).length, size);
    assert.ok(await waitFor(async () => readFileSync(document, 'utf8').includes('](assets/beach-photo.png)')),
      'the file was written again with the stored path');
    assert.doesNotMatch(readFileSync(document, 'utf8'), /blob:/);
    assert.match(await textOf(driver, '.win-title'), /Sorvane — trip\.md/);
    app.screenshot('image-pasted');
  } finally {
    await app.stop();
  }

  // A fresh start knows nothing of the pasted bytes: the preview reads the stored file.
  const again = await startSorvane({ home });
  try {
    const { driver } = again;
    again.answerDialogs(document);
    // The tab list the first run stored starts the explorer in the library: no start page now.
    await driver.wait(until.elementLocated(By.css('.doc-list')), 10000);
    assert.equal((await driver.findElements(By.css('.start-page'))).length, 0);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).startsWith('# Trip')), 'the document opened');
    assert.ok(await waitFor(async () => JSON.stringify(await previewImages(driver)) === '[["blob",40,30]]', 10000),
      'the preview shows the local image beside the document');
    again.screenshot('image-local');
  } finally {
    await again.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 60, retryDelay: 100 });
  }
});
