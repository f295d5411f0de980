// The tab bar in the real window with more documents open than it holds: every tab can be
// scrolled to (with the wheel too), and each one's close button is its own to click, never under
// the "+" button, at a wide and a narrow window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, textOf, waitFor } from './harness.mjs';

const COUNT = 20;

/**
 * Each tab's close button, scrolled to with the wheel alone (as a writer without a touchpad
 * would), and whether the window shows that button at its centre.
 */
function closeButtons(driver) {
  return driver.executeScript(`
    const strip = document.querySelector('.tabbar .tabs');
    return [...strip.querySelectorAll('.tab')].map((tab) => {
      const close = tab.querySelector('.close');
      const inside = () => {
        const box = close.getBoundingClientRect();
        const shown = strip.getBoundingClientRect();
        return box.left >= shown.left && box.right <= shown.right;
      };
      strip.scrollLeft = 0;
      for (let turn = 0; turn < 400 && !inside(); turn++) {
        strip.dispatchEvent(new WheelEvent('wheel', { deltaY: 40, bubbles: true, cancelable: true }));
      }
      const box = close.getBoundingClientRect();
      const own = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === close;
      return { name: tab.querySelector('.name').innerText, reached: inside(), own };
    });`);
}

test('twenty open tabs can each be reached and closed, by scrolling or with the wheel', async () => {
  const app = await startSorvane();
  const { driver } = app;
  try {
    const documents = Object.fromEntries(Array.from({ length: COUNT }, (_, i) => [`Chapter ${String(i + 1).padStart(2, '0')}.md`, `# Chapter ${i + 1}\n`]));
    await app.reopenLibraryDocuments(documents, 'Chapter 01.md');
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.tabbar .tab'))).length === COUNT, 60000), 'all tabs open');

    // The window as it opens, then wide and narrow.
    for (const width of [null, 1400, 760]) {
      if (width !== null) {
        await driver.manage().window().setRect({ width, height: 800 });
        await waitFor(async () => (await driver.executeScript('return window.innerWidth')) <= width, 5000);
      }
      await driver.executeScript("document.querySelector('.tabbar .tabs').scrollLeft = 0");
      const buttons = await closeButtons(driver);
      assert.equal(buttons.length, COUNT);
      for (const button of buttons) {
        assert.ok(button.reached && button.own, `at ${width} px the close button of ${button.name} can be clicked: ${JSON.stringify(button)}`);
      }
      // The wheel scrolls the strip sideways.
      const scrolled = await driver.executeScript(`
        const strip = document.querySelector('.tabbar .tabs');
        strip.scrollLeft = 0;
        strip.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }));
        return [strip.scrollLeft, strip.scrollWidth > strip.clientWidth];`);
      assert.ok(scrolled[1], `at ${width} px the tabs are wider than the bar`);
      assert.ok(scrolled[0] > 0, `the wheel scrolls the tabs at ${width} px`);
    }
    app.screenshot('tab-bar-twenty');

    // The last tab, reached by scrolling, closes with a real click on its ×.
    await driver.executeScript("document.querySelector('.tabbar .tab:last-child .close').scrollIntoView({ inline: 'nearest' })");
    await driver.findElement(By.css('.tabbar .tab:last-child .close')).click();
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.tabbar .tab'))).length === COUNT - 1, 10000));
    assert.ok(!(await textOf(driver, '.tabbar')).includes('Chapter 20'));
  } finally {
    await app.stop();
  }
});
