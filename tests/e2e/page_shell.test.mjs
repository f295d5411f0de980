// The page's frame in the real window: the defaults of a first start, the rail and the panels,
// the statistics view, the theme kept across a restart, typing, and quitting through the title
// bar's own Close button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { By, Key, previewTextOf, startSorvane, textOf, until, waitFor } from './harness.mjs';

/** The frame's state as the page shows it. */
function frameState(driver) {
  return driver.executeScript(`
    const pressed = [...document.querySelectorAll('nav.rail button')]
      .filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.getAttribute('aria-label'));
    const layout = document.querySelector('.layout');
    // rail, side panel, editor, preview, publish panel
    const widths = getComputedStyle(layout).gridTemplateColumns.split(' ').map((w) => Math.round(parseFloat(w)));
    return {
      light: document.body.classList.contains('light'),
      paneHidden: document.body.classList.contains('pane-hidden'),
      sidePanelOpen: layout.classList.contains('library-open'),
      sidePanelInert: document.getElementById('library-panel').inert,
      columns: [widths[0], widths[1], widths[2] === widths[3] ? 'share' : widths[2], widths[4]],
      publishInert: document.getElementById('publish-panel').inert,
      pressed,
      stored: Object.fromEntries(['sorvane:theme', 'sorvane:library', 'sorvane:sideView']
        .filter((k) => localStorage.getItem(k) !== null).map((k) => [k, localStorage.getItem(k)])),
    };`);
}

test('a first start shows the defaults; the rail, the panels and the statistics view switch as the writer asks', async () => {
  const app = await startSorvane({ keepHome: true });
  const home = app.home;
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    assert.match(await textOf(driver, '.win-title'), /^Sorvane — untitled\.md$/);
    assert.equal(await textOf(driver, '.status-bar'), 'No folder open\n0 words\nMarkdown');
    assert.deepEqual(await frameState(driver), {
      light: false,
      paneHidden: false,
      sidePanelOpen: true,
      sidePanelInert: false,
      columns: [48, 300, 'share', 338],
      publishInert: false,
      pressed: ['Explorer'],
      stored: {},
    });
    app.screenshot('frame-start-dark');

    const rail = (label) => driver.findElement(By.css(`nav.rail button[aria-label^="${label}"]`));
    // The view already shown closes the panel; another view opens it on that view.
    await rail('Explorer').click();
    assert.ok(await waitFor(async () => (await frameState(driver)).columns[1] === 0), 'the side panel folded away');
    let state = await frameState(driver);
    assert.equal(state.sidePanelInert, true);
    assert.deepEqual(state.pressed, []);
    assert.equal(state.stored['sorvane:library'], 'closed');
    await rail('History').click();
    state = await frameState(driver);
    assert.deepEqual([state.sidePanelOpen, state.sidePanelInert, state.pressed], [true, false, ['History']]);
    await rail('Source control').click();
    state = await frameState(driver);
    assert.deepEqual([state.sidePanelOpen, state.pressed], [true, ['Source control']]);
    assert.deepEqual([state.stored['sorvane:library'], state.stored['sorvane:sideView']], ['open', 'scm']);

    await driver.findElement(By.css('button[aria-label="Hide publish panel"]')).click();
    assert.ok(await waitFor(async () => (await frameState(driver)).columns[3] === 0), 'the publish panel folded away');
    state = await frameState(driver);
    assert.deepEqual([state.paneHidden, state.publishInert], [true, true]);

    // The statistics view takes the whole window; the work area is inert and out of reach.
    await driver.findElement(By.css('button[aria-label="Open statistics and trophies"]')).click();
    await driver.wait(until.elementLocated(By.css('.back-btn')), 5000);
    assert.deepEqual(
      await driver.executeScript(`const layout = document.querySelector('.layout');
        return [layout.inert, layout.getAttribute('aria-hidden'), getComputedStyle(layout).display,
                !!document.querySelector('.tabbar'), !!document.querySelector('.status-bar'),
                document.querySelector('.statistics-shell').hidden]`),
      [true, 'true', 'none', false, false, false],
    );
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(until.elementLocated(By.css('.status-bar')), 5000);
    assert.deepEqual(
      await driver.executeScript(`return [document.querySelector('.layout').inert,
        document.activeElement.getAttribute('aria-label')]`),
      [false, 'Open statistics and trophies'],
    );
  } finally {
    await app.stop();
  }

  // The side panel's state and view are kept; the hidden publish panel is not.
  const again = await startSorvane({ home });
  try {
    const state = await frameState(again.driver);
    assert.deepEqual([state.sidePanelOpen, state.pressed, state.paneHidden, state.publishInert], [true, ['Source control'], false, false]);
  } finally {
    await again.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 60, retryDelay: 100 });
  }
});

test('the frame edits, themes, keeps a draft and the theme across a restart, and quits through its own Close button', async () => {
  const app = await startSorvane({ keepHome: true });
  const home = app.home;
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    await driver.findElement(By.css('.start-page .untitled')).click();
    const editor = await driver.findElement(By.css('.cm-content'));
    await editor.click();
    await editor.sendKeys('# A first draft', Key.ENTER, 'Some words here.');
    await driver.wait(async () => (await driver.findElements(By.css('.start-page'))).length === 0, 5000);
    assert.ok(await waitFor(async () => (await textOf(driver, '.status-bar')).includes('6 words')), 'the words were counted');
    await driver.wait(until.elementLocated(By.css('.autosaved')), 5000);
    assert.equal(await previewTextOf(driver, 'h1'), 'A first draft');
    app.screenshot('frame-editor-dark');

    await driver.findElement(By.css('.theme-btn')).click();
    assert.equal(await driver.executeScript('return document.body.classList.contains("light")'), true);
    assert.equal(await driver.executeScript('return localStorage.getItem("sorvane:theme")'), 'light');
    assert.equal(await driver.findElement(By.css('.theme-btn')).getAttribute('aria-label'), 'Switch to dark theme');
    await new Promise((r) => setTimeout(r, 500)); // the colours fade over 0.35 s
    app.screenshot('frame-editor-light');

    const pid = app.programPid();
    await driver.executeScript('setTimeout(() => document.querySelector(".traffic .close").click(), 50); return true;');
    assert.ok(await app.waitForExit(pid), 'the program ended through the quit flow without asking');
  } finally {
    await app.stop();
  }

  const again = await startSorvane({ home });
  try {
    const { driver } = again;
    await driver.wait(until.elementLocated(By.css('.cm-content')), 10000);
    assert.ok(
      await waitFor(async () => (await textOf(driver, '.cm-content')) === '# A first draft\nSome words here.\n'),
      'the draft came back',
    );
    assert.match(await textOf(driver, '.tab.active [role="tab"]'), /untitled/);
    assert.equal(await driver.executeScript('return document.body.classList.contains("light")'), true);
    assert.equal(await driver.findElements(By.css('.start-page')).then((found) => found.length), 0);
  } finally {
    await again.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 60, retryDelay: 100 });
  }
});
