// The title-bar commands and buttons on a real window manager: maximise, restore, minimise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, waitFor } from './harness.mjs';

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
