// The title-bar commands on a real window manager: maximise, restore, minimise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSorvane } from './harness.mjs';

async function waitFor(check, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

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
