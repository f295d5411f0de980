// A library row in the real window: its small actions sit at its end, and a click anywhere else
// on the row opens the document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, waitFor } from './harness.mjs';

test("a library row opens its document wherever it is clicked outside the row's small actions", async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await app.reopenLibraryDocuments(
      { 'first.md': '# First\n', 'a-document-with-a-rather-long-name.md': '# Long\n', 'third.md': '# Third\n' },
      'first.md',
    );
    await driver.wait(async () => (await driver.findElements(By.css('#library-panel li.doc'))).length === 3, 30000);
    const row = (name) => driver.findElement(By.xpath(`//*[@id="library-panel"]//li[contains(@class, "doc")][.//button[@title="${name}"]]`));
    const activeTab = () => driver.executeScript('return document.querySelector(".tab.active .name")?.textContent ?? ""');

    for (const name of ['a-document-with-a-rather-long-name.md', 'third.md']) {
      const item = await row(name);
      // With the pointer on the row its actions show, at the row's end, beside the part that opens it.
      await driver.actions().move({ origin: item }).perform();
      const geometry = await driver.executeScript(
        `const li = arguments[0];
         const r = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; };
         return { row: r(li), open: r(li.querySelector('.open-doc')),
                  actions: [...li.querySelectorAll('.actions button')].map((b) => ({ label: b.getAttribute('aria-label'), title: b.title, box: r(b) })) };`,
        item,
      );
      assert.deepEqual(geometry.actions.map((a) => [a.label, a.title]), [
        [`Rename ${name}`, 'Rename'],
        [`Duplicate ${name}`, 'Duplicate'],
        [`Delete ${name}`, 'Delete'],
      ]);
      if (name === 'third.md') app.screenshot('layout-library-row-hover');
      const [left, , right] = geometry.row;
      const openWidth = geometry.open[2] - geometry.open[0];
      assert.ok(openWidth >= 0.7 * (right - left), `the part that opens the document is ${openWidth} of ${right - left} px`);
      for (const action of geometry.actions) {
        assert.ok(action.box[0] >= geometry.open[2] - 0.5, `${action.label} stays beside the part that opens the document`);
      }
      // Clicks at its left, its middle and just before the actions all open the document.
      const middle = (geometry.row[1] + geometry.row[3]) / 2;
      for (const x of [left + 3, (left + right) / 2, geometry.open[2] - 4]) {
        await driver.actions().move({ x: Math.round(x), y: Math.round(middle) }).click().perform();
        assert.ok(
          await waitFor(async () => (await activeTab()) === name.replace(/\.md$/, ''), 20000),
          `a click at x=${Math.round(x)} opened ${name}`,
        );
        assert.equal((await driver.findElements(By.css('#library-panel form.rename'))).length, 0, 'no rename form opened');
        await driver.findElement(By.css(`.tab:not(.active) .tab-main`)).click();
        await waitFor(async () => (await activeTab()) !== name.replace(/\.md$/, ''), 20000);
      }
    }

    // The actions themselves still work: the pencil opens the rename form for its row.
    // The actions appear once the row has the pointer: on a busy machine that can take a frame or
    // more after the move, so the click is tried again until the pencil takes it.
    const third = await row('third.md');
    const pencil = await third.findElement(By.css('button[aria-label="Rename third.md"]'));
    assert.ok(
      await waitFor(async () => {
        await driver.actions().move({ origin: third }).perform();
        try {
          await pencil.click();
          return true;
        } catch (error) {
          if (error.name !== 'ElementNotInteractableError') throw error;
          return false;
        }
      }, 20000),
      'the pencil of the hovered row takes a click',
    );
    assert.ok(
      await waitFor(async () =>
        (await driver.executeScript('return document.activeElement?.getAttribute("aria-label")')) === 'New name for third.md'),
      'the rename form has the focus',
    );
    app.screenshot('layout-library-rows');
  } finally {
    await app.stop();
  }
});
