// The real program under WebKitWebDriver: it starts, shows its page, answers a command
// through the page's bridge and ends when the page closes its window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSorvane } from './harness.mjs';

test('the program starts, answers through its page and closes', async () => {
  const app = await startSorvane();
  try {
    assert.equal(await app.driver.getTitle(), 'Sorvane');
    assert.equal(await app.driver.getCurrentUrl(), 'sorvane://app/index.html');

    assert.deepEqual(await app.invoke('open_external', { url: 'notes.md' }), {
      ok: false,
      value: '"notes.md" is not a web address',
    });
    assert.deepEqual(await app.invoke('no_such_command'), { ok: false, value: 'Command no_such_command not found' });

    const pid = app.programPid();
    assert.ok(pid, 'the driver started the program');
    // Later than the script's own answer: the window is gone once the command runs.
    await app.driver.executeScript('setTimeout(() => window.__SORVANE__.invoke("window_close"), 50); return true;');
    assert.ok(await app.waitForExit(pid), 'the program ended after window_close');
  } finally {
    await app.stop();
  }
});
