// The frame the program paints before the page can: the page describes its frame once it is on
// the screen and again after a change of theme, the program keeps that description in its data
// folder, and the next start (which paints it) comes up under automation as any other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSorvane, waitUntil } from './harness.mjs';

const sketchOf = (home) => {
  try {
    return JSON.parse(readFileSync(join(home, '.local/share/com.ashgrove.sorvane/frame-sketch.json'), 'utf8'));
  } catch {
    return null;
  }
};

// The page's ground, as the first box of the sketch and as the body's computed colour.
const groundOf = (sketch) => sketch.boxes[0].slice(4, 7).join(',');
const pageGround = (driver) =>
  driver.executeScript('return getComputedStyle(document.body).backgroundColor.match(/\\d+/g).slice(0, 3).join(",")');

test('the page describes its frame for the next start, in the theme it shows', async () => {
  let app = await startSorvane({ keepHome: true });
  const { home } = app;
  try {
    const { driver } = app;
    await waitUntil(() => sketchOf(home), 'the frame is described once it is on the screen');
    const sketch = sketchOf(home);
    const view = await driver.executeScript('return [document.documentElement.clientWidth, document.documentElement.clientHeight]');
    assert.deepEqual([sketch.width, sketch.height], view);
    assert.deepEqual(sketch.boxes[0].slice(0, 4), [0, 0, ...view]);
    assert.equal(groundOf(sketch), await pageGround(driver));
    // The title bar, tab bar, rail, columns and status bar with their lines, not the page's text.
    assert.ok(sketch.boxes.length >= 10, `${sketch.boxes.length} boxes`);
    const bar = await driver.executeScript(`const r = document.querySelector('.win-bar').getBoundingClientRect();
      return [r.left, r.bottom, r.width];`);
    assert.ok(
      sketch.boxes.some((b) => b[0] === bar[0] && Math.abs(b[1] + b[3] - bar[1]) < 0.02 && b[2] === bar[2]),
      'the title bar (or its line) is one of the boxes',
    );

    await driver.executeScript('document.querySelector(".theme-btn").click()');
    await waitUntil(() => driver.executeScript('return document.body.classList.contains("light")'), 'the theme switches');
    await waitUntil(async () => {
      const now = sketchOf(home);
      return now && groundOf(now) === (await pageGround(driver)) && groundOf(now) !== groundOf(sketch);
    }, 'the frame is described again in the light theme');
    await app.stop();

    // The next start paints the kept frame first and comes up as ever.
    app = await startSorvane({ home, keepHome: true });
    assert.equal(await app.driver.executeScript('return document.body.classList.contains("light")'), true);
    await waitUntil(async () => groundOf(sketchOf(home)) === (await pageGround(app.driver)), 'the light frame is kept');
  } finally {
    await app.stop();
    const { rmSync } = await import('node:fs');
    rmSync(home, { recursive: true, force: true, maxRetries: 60, retryDelay: 100 });
  }
});
