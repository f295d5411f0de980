// Wide content in the real preview: a diagram wider than the column scales down to it, a long
// code line scrolls inside its block, and tables are ruled and padded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PREVIEW, startSorvane } from './harness.mjs';
import { openDocument, resize } from './layout_fixture.mjs';

test('a wide diagram scales down to the column, a long code line scrolls inside its block, and tables have rules and padding', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openDocument(app);
    await resize(driver, 1200, 800);
    const seen = await driver.executeScript(`
      const sheet = document.querySelector('.preview-body');
      const body = sheet.shadowRoot.querySelector('.preview-document');
      const inner = sheet.getBoundingClientRect().left + sheet.clientWidth;
      const diagram = body.querySelector('.diagram svg');
      const d = diagram.getBoundingClientRect();
      const pre = body.querySelector('pre');
      const cells = [...body.querySelectorAll('table')[0].querySelectorAll('th, td')].map((cell) => {
        const s = getComputedStyle(cell);
        return { border: [s.borderTopStyle, parseFloat(s.borderTopWidth), s.borderLeftStyle, parseFloat(s.borderLeftWidth)],
                 padding: [parseFloat(s.paddingTop), parseFloat(s.paddingLeft)] };
      });
      const wide = body.querySelectorAll('table')[1];
      const [first, second] = [...body.querySelectorAll('table')[0].querySelectorAll('td')].map((c) => c.getBoundingClientRect());
      return {
        diagram: { natural: [parseFloat(diagram.getAttribute('width')), parseFloat(diagram.getAttribute('height'))],
                   shown: [d.width, d.height], right: d.right, inner },
        code: { scrolls: pre.scrollWidth > pre.clientWidth, overflow: getComputedStyle(pre).overflowX, previewScrolls: sheet.scrollWidth > sheet.clientWidth },
        cells,
        gap: second.left - first.right,
        wideTable: { scrolls: wide.scrollWidth > wide.clientWidth, right: wide.getBoundingClientRect().right },
      };`);
    // The diagram is wider than the column here: drawn at the column's width, its proportions kept.
    assert.ok(seen.diagram.natural[0] > seen.diagram.shown[0] + 1, `the diagram was scaled (${seen.diagram.natural} to ${seen.diagram.shown})`);
    assert.ok(seen.diagram.right <= seen.diagram.inner + 0.5);
    const ratio = (size) => size[0] / size[1];
    assert.ok(Math.abs(ratio(seen.diagram.natural) - ratio(seen.diagram.shown)) < 0.02 * ratio(seen.diagram.natural), 'the diagram kept its proportions');
    assert.deepEqual(seen.code, { scrolls: true, overflow: 'auto', previewScrolls: false });
    // Every cell is ruled and padded, so neighbouring cells never run together.
    for (const cell of seen.cells) {
      assert.deepEqual([cell.border[0], cell.border[2]], ['solid', 'solid']);
      assert.ok(cell.border[1] >= 1 && cell.border[3] >= 1);
      assert.ok(cell.padding[0] >= 4 && cell.padding[1] >= 8, `cell padding ${cell.padding}`);
    }
    assert.ok(seen.gap >= -1.5, 'cells do not overlap');
    assert.equal(seen.wideTable.scrolls, true, 'the wide table scrolls inside itself');
    assert.ok(seen.wideTable.right <= seen.diagram.inner + 0.5);

    // Scrolling the code block sideways moves its text, not the preview.
    await driver.executeScript(`${PREVIEW}.querySelector('pre').scrollLeft = 200`);
    assert.deepEqual(
      await driver.executeScript(`return [${PREVIEW}.querySelector('pre').scrollLeft > 0, document.querySelector('.preview-body').scrollLeft];`),
      [true, 0],
    );
    app.screenshot('layout-wide-content', { width: 1200, height: 800 });
  } finally {
    await app.stop();
  }
});
