// The editor and its live preview in the real window: typed Markdown shows in the preview with
// source ranges that point into the editor's text, and a mermaid block becomes a diagram (the
// diagram library let go once idle and loaded again for the next one).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { openUntitledDocument, startSorvane, waitFor } from './harness.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { By, Key, until } = require('selenium-webdriver');

test('typing fills the preview and a mermaid block is drawn as a diagram', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    const editor = await openUntitledDocument(driver);
    await editor.click();
    await editor.sendKeys('# Title', Key.ENTER, Key.ENTER, 'Some text', Key.ENTER, Key.ENTER);
    await editor.sendKeys('```mermaid', Key.ENTER, 'graph TD; A-->B', Key.ENTER, '```');

    // The preview follows the text on the next frame, so wait for it to catch up with the typing.
    let blocks = [];
    await driver.wait(async () => {
      blocks = await driver.executeScript(`
        return Array.from(document.querySelectorAll('.preview-body > [data-src-start]')).map((block) =>
          [block.tagName, block.dataset.srcStart, block.dataset.srcEnd]);`);
      return blocks.length === 3;
    }, 5000);
    assert.deepEqual(blocks.map(([tag]) => tag), ['H1', 'P', 'DIV']);
    const [, start, end] = blocks[1];
    const source = await driver.executeScript('return document.querySelector(".cm-content").innerText');
    assert.equal(source.slice(Number(start), Number(end)).trim(), 'Some text');

    const diagram = await driver.wait(until.elementLocated(By.css('.preview-body .diagram svg')), 30000);
    assert.ok(diagram);
    assert.equal(await driver.executeScript('return document.querySelector(".preview-body .diagram").hasAttribute("data-pending")'), false);
    // The picture stands on its own: labels are SVG text, styles are written onto the shapes.
    const drawn = await driver.executeScript(`const svg = document.querySelector('.preview-body .diagram svg');
      return {
        labels: [...svg.querySelectorAll('text')].map((t) => t.textContent.trim()).filter(Boolean).sort(),
        foreign: svg.querySelectorAll('foreignObject, style, [style], [class]').length,
        filled: svg.querySelectorAll('[fill]').length > 0 && svg.querySelectorAll('[font-family]').length > 0,
      };`);
    assert.deepEqual(drawn, { labels: ['A', 'B'], foreign: 0, filled: true });

    // With nothing left to draw, the library's frame leaves the page; the next diagram loads it again.
    const rested = await waitFor(
      async () => (await driver.executeScript('return document.querySelectorAll("iframe").length')) === 0,
      60000,
    );
    assert.ok(rested, 'the diagram library stayed loaded with nothing to draw');

    // A broken diagram says what is wrong in its place and leaves the rest of the preview alone.
    await editor.sendKeys(Key.ENTER, Key.ENTER, '```mermaid', Key.ENTER, 'graph TD; A-->', Key.ENTER, '```', Key.ENTER, Key.ENTER, 'After');
    const failed = await driver.wait(until.elementLocated(By.css('.preview-body .diagram[data-error]')), 30000);
    assert.match(await failed.getText(), /^mermaid: /);
    assert.equal(await driver.executeScript('return document.querySelectorAll(".preview-body .diagram svg").length'), 1);
    assert.equal(await driver.executeScript('return document.querySelector(".preview-body > p:last-child")?.textContent'), 'After');
  } finally {
    await app.stop();
  }
});
