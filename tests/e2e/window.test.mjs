// The title-bar commands and buttons on a real window manager: maximise, restore, minimise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, until, waitFor, windowGeometry } from './harness.mjs';

test('maximize pressed twice maximises and then restores the window', async () => {
  const app = await startSorvane({ windowManager: true });
  try {
    const maximised = async () => (await app.invoke('plugin:window|is_maximized')).value;
    assert.equal(await maximised(), false);
    const before = await app.driver.executeScript('return [window.outerWidth, window.outerHeight]');

    assert.deepEqual(await app.invoke('window_toggle_maximize'), { ok: true, value: null });
    assert.ok(await waitFor(async () => (await maximised()) === true), 'the window was maximised');
    assert.ok(await waitFor(async () => (await app.driver.executeScript('return window.outerWidth')) === 1600));

    assert.deepEqual(await app.invoke('window_toggle_maximize'), { ok: true, value: null });
    assert.ok(await waitFor(async () => (await maximised()) === false), 'the window was restored');
    assert.ok(
      await waitFor(async () => {
        const size = await app.driver.executeScript('return [window.outerWidth, window.outerHeight]');
        return size[0] === before[0] && size[1] === before[1];
      }),
    );

    assert.deepEqual(await app.invoke('window_minimize'), { ok: true, value: null });
    assert.ok(await waitFor(async () => (await app.driver.executeScript('return document.visibilityState')) === 'hidden'),
      'the minimised page is hidden');
  } finally {
    await app.stop();
  }
});

test("the title bar's Maximize and Minimize buttons drive the real window", async () => {
  const app = await startSorvane({ windowManager: true });
  try {
    const { driver } = app;
    const maximised = async () => (await app.invoke('plugin:window|is_maximized')).value;
    const button = (label) => driver.findElement(By.css(`.traffic button[aria-label="${label}"]`));
    assert.equal(await maximised(), false);

    await button('Maximize').click();
    assert.ok(await waitFor(async () => (await maximised()) === true), 'the Maximize button maximised the window');
    await button('Maximize').click();
    assert.ok(await waitFor(async () => (await maximised()) === false), 'a second press restored it');

    // A driver's click waits for the page to render again, which a minimised window may not do.
    await driver.executeScript('setTimeout(() => document.querySelector(".traffic .min").click(), 20); return true;');
    assert.ok(await waitFor(async () => (await driver.executeScript('return document.visibilityState')) === 'hidden'),
      'the Minimize button minimised the window');
  } finally {
    await app.stop();
  }
});

/** The window's top left corner on the X screen, as the X server knows it. */
const windowCorner = (display) => windowGeometry(display).slice(0, 2);

test('presses on the settings popover’s text and padding leave the window in place; the title still drags it', async () => {
  const app = await startSorvane({ windowManager: true });
  try {
    const { driver } = app;
    const corner = () => windowCorner(app.display);
    const maximised = async () => (await app.invoke('plugin:window|is_maximized')).value;
    await driver.findElement(By.css('button.gear')).click();
    await driver.wait(until.elementLocated(By.css('#settings-popover')), 10000);
    await driver.findElement(By.xpath('//*[@id="settings-popover"]//button[.//span[normalize-space()="Git"]]')).click();
    await driver.wait(until.elementLocated(By.css('#settings-popover .group-body p.note')), 10000);
    // Points of the page, in page pixels: a word of the group's text and a corner of the padding.
    const points = await driver.executeScript(`
      const popover = document.getElementById('settings-popover');
      const walker = document.createTreeWalker(popover.querySelector('.group-body'), NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode())) {
        if (node.data.trim().length > 20 && !node.parentElement.closest('button, a, input, textarea, select, label')) break;
      }
      const range = document.createRange();
      const start = node.data.search(/\\S/);
      range.setStart(node, start);
      range.setEnd(node, start + 3);
      const word = range.getBoundingClientRect();
      const box = popover.getBoundingClientRect();
      const padding = [box.left + 3, box.top + 3];
      const title = document.querySelector('.win-title strong').getBoundingClientRect();
      return {
        text: [word.left + word.width / 2, word.top + word.height / 2],
        padding,
        paddingIsPopover: document.elementFromPoint(padding[0], padding[1]) === popover,
        title: [title.left + title.width / 2, title.top + title.height / 2],
      };`);
    assert.ok(points.paddingIsPopover, 'the corner pressed is the popover’s own padding');

    const [x0, y0] = corner();
    const at = ([x, y]) => [Math.round(x0 + x), Math.round(y0 + y)];
    /** Presses at a page point, moves 150 px right and 100 down, and lets go. */
    const pressAndPull = (point) => {
      const [x, y] = at(point);
      app.pointer('move', x, y, 'wait', 100, 'down', 'wait', 100);
      for (let step = 1; step <= 10; step++) app.pointer('move', x + 15 * step, y + 10 * step, 'wait', 30);
      app.pointer('up', 'wait', 300);
    };

    for (const [name, point] of [['text', points.text], ['padding', points.padding]]) {
      pressAndPull(point);
      assert.deepEqual(corner(), [x0, y0], `a press on the popover's ${name} left the window where it was`);
      const [x, y] = at(point);
      app.pointer('move', x, y, 'down', 'up', 'wait', 50, 'down', 'up', 'wait', 500);
      assert.equal(await maximised(), false, `a double click on the popover's ${name} does not maximise`);
    }
    assert.ok(
      (await driver.executeScript('return String(getSelection())')).length > 0,
      'pulling across the popover’s text selects it',
    );
    assert.equal(await driver.findElements(By.css('#settings-popover')).then((found) => found.length), 1, 'the popover stayed');

    // The same gesture on the title moves the window: the test would see a drag.
    await driver.findElement(By.css('.popover-backdrop')).click();
    pressAndPull(points.title);
    assert.ok(
      await waitFor(() => {
        const [x, y] = corner();
        return x !== x0 || y !== y0;
      }),
      'the title bar drags the window',
    );
  } finally {
    await app.stop();
  }
});
