// Writing statistics in the real window: typing counts into the core's store on disk, pasting
// counts nothing, the first trophies raise their notice, and what was typed just before closing
// the window is stored by the quit flow and still there after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, openUntitledDocument, startSorvane, textOf, waitFor } from './harness.mjs';

/** The lifetime counts of the core's statistics, through the page's bridge. */
async function lifetime(app) {
  const reply = await app.invoke('statistics_get', {});
  assert.ok(reply.ok, `statistics_get failed: ${JSON.stringify(reply.value)}`);
  const { authoredWords, authoredGraphemes } = reply.value.lifetime;
  return { words: authoredWords, graphemes: authoredGraphemes };
}

const statisticsFolder = (home) => join(home, '.local', 'share', 'com.ashgrove.sorvane', 'statistics');

/** The newest generation stored in the statistics folder, read from the disk. */
function storedState(home) {
  const folder = statisticsFolder(home);
  const states = ['state-a.json', 'state-b.json']
    .map((name) => join(folder, name))
    .filter((path) => existsSync(path))
    .map((path) => JSON.parse(readFileSync(path, 'utf8')));
  return states.sort((a, b) => b.generation - a.generation)[0] ?? null;
}

/** Turns tracking and notices on, as an earlier run would have, and reloads the page to read it. */
async function enableTracking(app) {
  const enabled = await app.invoke('statistics_set_preferences', { request: { enabled: true, notificationsEnabled: true } });
  assert.ok(enabled.ok, JSON.stringify(enabled.value));
  await app.driver.executeScript('window.beforeReload = true; location.reload()');
  assert.ok(await statisticsLoaded(app.driver), 'the statistics loaded');
}

/** How many trophy cards are drawn with a size inside the statistics view's visible box. */
const cardsInView = (driver) =>
  driver.executeScript(`
    const page = document.querySelector('.statistics-page');
    let view = page.parentElement;
    while (view && !/auto|scroll/.test(getComputedStyle(view).overflowY)) view = view.parentElement;
    const box = (view ?? document.documentElement).getBoundingClientRect();
    return [...page.querySelectorAll('.trophy-card')].filter((card) => {
      const r = card.getBoundingClientRect();
      return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
    }).length;`);

/** Waits until the page's statistics client has loaded its first snapshot (in a reloaded page). */
const statisticsLoaded = (driver) =>
  waitFor(
    () =>
      driver.executeScript(
        `return !window.beforeReload && performance.getEntriesByName('sorvane:statistics-loaded').length > 0`,
      ),
    60000,
  );

test('typing counts into the stored statistics, pasting does not, and the last words survive closing and a restart', async () => {
  let app = await startSorvane({ keepHome: true });
  const { home } = app;
  try {
    await enableTracking(app);

    const content = await app.driver.findElement(By.css('.cm-content'));
    await content.click();
    await content.sendKeys('hello world');
    assert.ok(await waitFor(async () => (await lifetime(app)).graphemes >= 10, 60000), 'the batch was recorded');
    assert.deepEqual(await lifetime(app), { words: 2, graphemes: 10 });
    assert.ok(
      // First Spark, First Mark and First Visit.
      await waitFor(async () => (await textOf(app.driver, '.achievement-toast')).includes('3 private trophies earned.'), 10000),
      'the notice of the first trophies showed',
    );
    assert.match(await textOf(app.driver, '.achievement-toast'), /Trophy unlocked/);
    app.screenshot('statistics-trophy-notice');

    // The same words pasted, then one typed mark to know when the next batch is stored.
    await app.driver.executeScript(`const data = new DataTransfer();
      data.setData('text/plain', ' hello world');
      document.querySelector('.cm-content').dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`);
    assert.ok(await waitFor(async () => (await textOf(app.driver, '.cm-content')).includes('hello world hello world')));
    await content.sendKeys('!');
    assert.ok(await waitFor(async () => (await lifetime(app)).graphemes > 10, 60000), 'the mark was recorded');
    assert.deepEqual(await lifetime(app), { words: 2, graphemes: 11 });
    const stored = storedState(home);
    assert.deepEqual([stored.lifetime.authoredWords, stored.lifetime.authoredGraphemes], [2, 11]);
    assert.equal(stored.preferences.enabled, true);

    // Typed and closed at once, long before the batch timer: the quit flow stores it.
    await content.sendKeys(' again');
    const pid = app.programPid();
    await app.driver.executeScript('setTimeout(() => document.querySelector(".traffic .close").click(), 20); return true;');
    assert.ok(await app.waitForExit(pid, 30000), 'the window closed');
    assert.deepEqual(
      [storedState(home).lifetime.authoredWords, storedState(home).lifetime.authoredGraphemes],
      [3, 16],
      'the words typed before closing were stored',
    );
    await app.stop();

    app = await startSorvane({ home, keepHome: true });
    assert.deepEqual(await lifetime(app), { words: 3, graphemes: 16 });
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

test('a statistics store that cannot be written never keeps the window open: the writer sees what is lost and quits', async () => {
  const app = await startSorvane();
  try {
    await enableTracking(app);
    // The store's next write finds its temporary name taken by a folder and fails.
    mkdirSync(join(statisticsFolder(app.home), 'write.tmp'));
    const content = await app.driver.findElement(By.css('.cm-content'));
    await content.click();
    await content.sendKeys('three short words');
    const pid = app.programPid();
    await app.driver.executeScript('setTimeout(() => document.querySelector(".traffic .close").click(), 20); return true;');
    const dialogText = () =>
      app.driver.executeScript(`const dialog = document.querySelector('dialog.quit-dialog');
        return dialog && dialog.open ? dialog.innerText : ''`);
    assert.ok(await waitFor(async () => (await dialogText()) !== '', 30000), 'the quit dialog opened');
    const text = await dialogText();
    assert.match(text, /Could not close safely because local statistics are still unsaved\./);
    assert.match(text, /3 authored words and 15 authored characters are not in your statistics yet\./);
    app.screenshot('statistics-quit-unsaved');

    await app.driver.executeScript(`setTimeout(() => [...document.querySelectorAll('dialog.quit-dialog button')]
      .find((b) => b.innerText === 'Quit anyway').click(), 20); return true;`);
    assert.ok(await app.waitForExit(pid, 30000), 'the window closed');
  } finally {
    await app.stop();
  }
});

test('a backup file refused on the "Statistics are unavailable" view is said there, beside the error that stays', async () => {
  const home = mkdtempSync(join(tmpdir(), 'sorvane-e2e-stats-'));
  const folder = statisticsFolder(home);
  mkdirSync(folder, { recursive: true });
  // Both generations damaged: the store opens with a load error, and the page says so.
  writeFileSync(join(folder, 'state-a.json'), '{"damaged"');
  writeFileSync(join(folder, 'state-b.json'), 'not json');
  const notAnExport = join(home, 'notes.json');
  writeFileSync(notAnExport, '{"hello": 1}');
  const app = await startSorvane({ home });
  try {
    const { driver } = app;
    await driver.findElement(By.css('button[aria-label="Open statistics and trophies"]')).click();
    const panel = () => textOf(driver, '.statistics-page .panel');
    const error = () => driver.executeScript(`return document.querySelector('.statistics-page .panel .error')?.innerText ?? ''`);
    assert.ok(await waitFor(async () => (await error()) === 'corruptState', 30000), await panel());

    app.answerDialogs(notAnExport);
    await driver.findElement(By.xpath('//button[normalize-space()="Restore from a backup file"]')).click();
    const said = () => driver.executeScript(`return document.querySelector('.statistics-page .panel [role="status"]')?.innerText ?? ''`);
    assert.ok(await waitFor(async () => (await said()) !== '', 30000), await panel());
    assert.match(await said(), /^the selected file is not a valid Sorvane statistics export: unknown field `hello`/);
    assert.equal(await error(), 'corruptState', `the error stays: ${await panel()}`);
    app.screenshot('statistics-restore-refused');
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('the statistics page turns tracking on from its first run, and shows what was typed in the cabinet', async () => {
  const app = await startSorvane();
  const { driver } = app;
  const pageText = () => textOf(driver, '.statistics-page');
  try {
    assert.ok(await statisticsLoaded(driver), 'the statistics loaded');
    await driver.findElement(By.css('button[aria-label="Open statistics and trophies"]')).click();
    assert.ok(
      await waitFor(async () => (await pageText()).includes('A quiet cabinet of writing done directly in Sorvane.'), 30000),
      'a fresh store shows the first run',
    );
    app.screenshot('statistics-first-run');
    await driver.findElement(By.xpath('//button[normalize-space()="Turn on trophies & notices"]')).click();
    assert.ok(await waitFor(async () => (await pageText()).includes('Your private trophies'), 30000), 'tracking is on');
    assert.equal(
      await driver.findElement(By.css('[data-privacy-control="tracking"]')).getAttribute('aria-checked'),
      'true',
    );
    assert.equal(storedState(app.home).preferences.notificationsEnabled, true);

    await driver.findElement(By.css('.back-btn')).click();
    const content = await openUntitledDocument(driver);
    await content.sendKeys('hello world');
    // Opening the view stores the waiting batch and reloads, before the page shows.
    await driver.findElement(By.css('button[aria-label="Open statistics and trophies"]')).click();
    assert.ok(
      await waitFor(async () => /\b2 authored words today/.test(await pageText()), 30000),
      'the view shows the words typed',
    );
    assert.match(await pageText(), /3 \/ 100 unlocked/);
    app.screenshot('statistics-main-dark', { width: 900, height: 600 });

    // A trophy's detail, and Escape back to the cabinet.
    await driver.findElement(By.css('[data-trophy-id="write.first_spark"]')).click();
    assert.ok(await waitFor(async () => (await pageText()).includes('Trophy earned')));
    await driver.actions().sendKeys('\uE00C').perform();
    assert.ok(await waitFor(async () => (await pageText()).includes('Your private trophies')), 'Escape went back');
    assert.equal(await driver.executeScript('return document.activeElement.dataset.trophyId'), 'write.first_spark');

    // The cabinet draws the cards near the view: scrolled to them, they are there and seen.
    await driver.executeScript(`document.querySelector('.statistics-page .cards').scrollIntoView()`);
    assert.ok(await waitFor(async () => (await cardsInView(driver)) >= 6, 10000), 'the cards in view are drawn');
    app.screenshot('statistics-cabinet-dark', { width: 900, height: 600 });

    // The keyboard goes from card to card through the whole cabinet, in the catalogue's order,
    // each card drawn and brought into view as the focus reaches it.
    const catalog = JSON.parse(readFileSync(join(import.meta.dirname, '../../src/trophies/trophy_catalog.json'), 'utf8'));
    await driver.executeScript(`document.querySelector('[data-trophy-id="write.first_spark"]').focus()`);
    for (let card = 1; card < catalog.length; card++) {
      await driver.actions().sendKeys('\uE004').perform();
      const focused = await driver.executeScript('return document.activeElement.dataset.trophyId ?? null');
      assert.equal(focused, catalog[card].id, `Tab ${card} reaches the card of ${catalog[card].id}`);
    }
    await driver.actions().keyDown('\uE008').sendKeys('\uE004').keyUp('\uE008').perform();
    assert.equal(await driver.executeScript('return document.activeElement.dataset.trophyId'), catalog.at(-2).id);
    assert.ok(await waitFor(async () => (await cardsInView(driver)) >= 1, 10000), 'the focused card is in view');

    // A card far down opens its detail, and going back gives the focus to it again.
    const far = catalog.at(-2).id;
    await driver.findElement(By.css(`[data-trophy-id="${far}"]`)).click();
    assert.ok(await waitFor(async () => (await pageText()).includes('Back to cabinet')));
    await driver.findElement(By.xpath('//button[normalize-space()="Back to cabinet"]')).click();
    assert.ok(await waitFor(async () => (await driver.executeScript('return document.activeElement.dataset?.trophyId ?? null')) === far));

    await driver.findElement(By.css('button[aria-label="Switch to light theme"]')).click();
    assert.ok(await waitFor(() => driver.executeScript("return document.body.classList.contains('light')")));
    await driver.executeScript(`document.querySelector('.statistics-page .cards').scrollIntoView()`);
    assert.ok(await waitFor(async () => (await cardsInView(driver)) >= 6, 10000), 'the cards in view are drawn');
    app.screenshot('statistics-cabinet-light', { width: 900, height: 600 });
    await driver.executeScript(`document.querySelector('.statistics-page').scrollIntoView()`);
    app.screenshot('statistics-main-light', { width: 900, height: 600 });
  } finally {
    await app.stop();
  }
});
