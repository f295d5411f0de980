// The window at every size it allows, in both themes, with and without the side panels: the
// editor and the preview keep a usable share, no header wraps, no equation number covers its
// equation, and wide preview content (a diagram, a code block, tables) keeps to its column.
// Also: a library row opens its document wherever the row is clicked outside its small actions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, waitFor } from './harness.mjs';

const LONG_CODE = `const ${'veryLongName'.repeat(8)} = [${Array.from({ length: 12 }, (_, i) => `'item-${i}'`).join(', ')}];`;
const WIDE_ROW = Array.from({ length: 9 }, (_, i) => `column heading ${i + 1}`);

const DOCUMENT = [
  '# Every size',
  '',
  'A paragraph of ordinary prose, long enough to wrap at every width the window allows.',
  '',
  '$$e^{i\\theta} = \\cos\\theta + i \\sin\\theta \\label{euler}$$',
  '',
  '\\begin{align} a &= b + c \\label{r1} \\\\ d &= e + f + g + h + i + j \\label{r2} \\end{align}',
  '',
  '$$\\sum_{k=0}^{n} \\binom{n}{k} x^k y^{n-k} = (x+y)^n \\quad \\text{for every natural number } n \\text{ and all real numbers } x \\text{ and } y \\label{wide}$$',
  '',
  '```mermaid',
  'graph LR',
  '  A[First step] --> B[Second step] --> C[Third step]',
  '```',
  '',
  '```js',
  LONG_CODE,
  '```',
  '',
  '| Name | Value |',
  '| --- | --- |',
  '| alpha | 1 |',
  '| beta | 2 |',
  '',
  `| ${WIDE_ROW.join(' | ')} |`,
  `| ${WIDE_ROW.map(() => '---').join(' | ')} |`,
  `| ${WIDE_ROW.map((_, i) => `cell ${i + 1}`).join(' | ')} |`,
  '',
].join('\n');

/** Opens DOCUMENT from the library and waits until its equations and diagram are drawn. */
async function openDocument(app) {
  await app.reopenLibraryDocuments({ 'sizes.md': DOCUMENT });
  const { driver } = app;
  await driver.wait(
    async () =>
      driver.executeScript(`
        const body = document.querySelector('.preview-body');
        return !!body && body.querySelectorAll('.mjx-eq svg').length === 3 &&
          !body.querySelector('[data-pending]') && !!body.querySelector('.diagram svg') &&
          performance.getEntriesByName('sorvane:editor-ready').length > 0;`),
    120000,
  );
  assert.deepEqual(await driver.executeScript('return [...document.querySelectorAll(".preview-body [data-error]")].map((e) => e.textContent)'), []);
}

/** Sets the window's size and waits until the page has it and the columns have settled. */
async function resize(driver, width, height) {
  await driver.manage().window().setRect({ x: 0, y: 0, width, height });
  assert.ok(
    await waitFor(async () => (await driver.executeScript('return [innerWidth, innerHeight]')).join() === `${width},${height}`),
    `the page became ${width}x${height}`,
  );
  await settle(driver);
}

/** Waits out the columns' animation: the grid stops changing. */
async function settle(driver) {
  let last = '';
  await waitFor(async () => {
    await driver.sleep(150);
    const now = await driver.executeScript(
      `const l = document.querySelector('.layout'); return getComputedStyle(l).gridTemplateColumns + '|' + getComputedStyle(l).gridTemplateRows;`,
    );
    const same = now === last;
    last = now;
    return same;
  }, 5000);
}

async function setPanels(driver, { side, publish }) {
  const toggle = async (open, show, hide) => {
    const label = open ? show : hide;
    const button = await driver.findElements(By.css(`.win-bar button[aria-label="${label}"]`));
    if (button.length) await button[0].click();
  };
  await toggle(side, 'Show side panel', 'Hide side panel');
  await toggle(publish, 'Show publish panel', 'Hide publish panel');
  await settle(driver);
}

async function setTheme(driver, light) {
  const isLight = await driver.executeScript('return document.body.classList.contains("light")');
  if (isLight !== light) await driver.findElement(By.css('.win-bar button[aria-label^="Switch to"]')).click();
}

// Everything measured from the page in one pass: boxes of the columns, every header's lines, the
// equations and their numbers, and the wide blocks of the preview.
const MEASURE = `
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const clip = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
  const shown = (e) => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('[aria-hidden="true"]');
  const problems = [];

  const columns = {};
  for (const [name, css] of [['rail', 'nav.rail'], ['side', '#library-panel'], ['editor', '.editor-column'], ['preview', '.preview-column'], ['publish', '#publish-panel']]) {
    const e = document.querySelector(css);
    if (shown(e) && box(e).width > 1) columns[name] = box(e);
  }
  for (const name of ['editor', 'preview']) {
    const c = columns[name];
    if (!c) { problems.push(name + ' is not shown'); continue; }
    if (c.width < 200 || c.height < 200) problems.push(name + ' is ' + Math.round(c.width) + 'x' + Math.round(c.height));
  }
  const areas = { editing: '.editor-host', previewBody: '.preview-body' };
  const areaSizes = {};
  for (const [name, css] of Object.entries(areas)) {
    const b = box(document.querySelector(css));
    areaSizes[name] = [Math.round(b.width), Math.round(b.height)];
    if (b.height < 150 || b.width < 200) problems.push(name + ' area is ' + Math.round(b.width) + 'x' + Math.round(b.height));
  }
  const names = Object.keys(columns);
  for (let i = 0; i < names.length; i++)
    for (let j = i + 1; j < names.length; j++)
      if (meets(columns[names[i]], columns[names[j]])) problems.push(names[i] + ' overlaps ' + names[j]);
  for (const [name, c] of Object.entries(columns))
    if (c.left < -0.5 || c.right > innerWidth + 0.5 || c.bottom > innerHeight + 0.5) problems.push(name + ' leaves the window');

  // A header holds one line: every piece of text in it is one line box, and nothing in it runs
  // past its edge (the title's ellipsis is the one cut the frame allows).
  const headers = [...document.querySelectorAll('.win-bar, .tabbar, .column-head, .toolbar-row, .status-bar, #library-panel .panel-head')].filter(shown);
  for (const header of headers) {
    const name = header.className.split(' ')[0] + (header.closest('section, aside') ? ' of ' + (header.closest('section, aside').getAttribute('aria-label') || header.closest('section, aside').id) : '');
    const hb = box(header);
    const walker = document.createTreeWalker(header, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      if (!text.textContent.trim() || !shown(text.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (tops.size > 1) problems.push(name + ' wraps "' + text.textContent.trim() + '"');
    }
    for (const child of header.querySelectorAll('*')) {
      if (!shown(child) || child.closest('.win-title') || child.closest('.tabs') || header.classList.contains('toolbar-row')) continue;
      const cb = box(child);
      if (cb.width === 0) continue;
      if (cb.left < hb.left - 0.5 || cb.right > hb.right + 0.5 || cb.top < hb.top - 0.5 || cb.bottom > hb.bottom + 0.5)
        problems.push(name + ' cuts ' + (child.getAttribute('aria-label') || child.textContent.trim() || child.className));
    }
  }
  const toolbar = document.querySelector('.editor-toolbar');
  if (shown(toolbar)) {
    const tops = new Set([...toolbar.querySelectorAll('button')].map((b) => Math.round(box(b).top)));
    if (tops.size > 1) problems.push('the toolbar wraps to ' + tops.size + ' rows');
  }

  // Equations: the picture as seen is its box clipped to the box it scrolls in.
  const body = document.querySelector('.preview-body');
  const bodyBox = box(body);
  const equations = [];
  for (const eq of body.querySelectorAll('.mjx-eq[data-display="true"]')) {
    const frame = eq.querySelector('.mjx-eq-body');
    const svg = eq.querySelector('svg');
    if (!frame || !svg) { problems.push('equation ' + eq.dataset.tex + ' has no picture box'); continue; }
    const seen = clip(box(svg), box(frame));
    const numbers = [...eq.querySelectorAll('.mjx-eq-number')].map(box);
    for (const n of numbers) {
      if (meets(n, seen)) problems.push('the number of ' + eq.dataset.tex.slice(0, 20) + ' covers its equation');
      if (n.right > bodyBox.right + 0.5 || n.left < bodyBox.left - 0.5) problems.push('the number of ' + eq.dataset.tex.slice(0, 20) + ' leaves the preview');
    }
    equations.push({ scrolls: frame.scrollWidth > frame.clientWidth + 1, below: numbers.some((n) => n.top >= seen.bottom - 0.5), numbers: numbers.length });
  }

  // Wide blocks keep to the column: the preview itself never scrolls sideways.
  if (body.scrollWidth > body.clientWidth + 1) problems.push('the preview scrolls sideways (' + body.scrollWidth + ' > ' + body.clientWidth + ')');
  const inner = { left: bodyBox.left, right: bodyBox.left + body.clientWidth };
  const diagram = body.querySelector('.diagram svg');
  // The diagram's node labels (its classes are gone once its styles are inlined).
  const nodes = [...diagram.querySelectorAll('text')].filter((t) => / step$/.test(t.textContent.trim())).map(box);
  const diagramBox = box(diagram);
  if (nodes.length !== 3) problems.push('the diagram shows ' + nodes.length + ' nodes');
  for (const n of [diagramBox, ...nodes]) if (n.left < inner.left - 0.5 || n.right > inner.right + 0.5) problems.push('the diagram leaves the column');
  const pre = body.querySelector('pre');
  if (box(pre).right > inner.right + 0.5) problems.push('the code block leaves the column');
  if (!(pre.scrollWidth > pre.clientWidth)) problems.push('the long code line does not scroll inside its block');
  for (const table of body.querySelectorAll('table'))
    if (box(table).right > inner.right + 0.5) problems.push('a table leaves the column');
  return {
    problems,
    columns: Object.fromEntries(Object.entries(columns).map(([k, c]) => [k, [Math.round(c.width), Math.round(c.height)]])),
    areas: areaSizes,
    equations,
    diagram: { width: Math.round(diagramBox.width), natural: Number.parseFloat(diagram.getAttribute('width')) },
  };`;

test('at every size the window allows, both themes, with and without the panels, the editor and the preview stay usable', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openDocument(app);
    const sizes = [
      [900, 600],
      [1000, 600],
      [1200, 800],
      [1600, 1000],
    ];
    const panelStates = [
      { side: true, publish: true },
      { side: false, publish: false },
      { side: true, publish: false },
      { side: false, publish: true },
    ];
    const report = [];
    for (const [width, height] of sizes) {
      await resize(driver, width, height);
      for (const light of [false, true]) {
        await setTheme(driver, light);
        for (const panels of panelStates) {
          await setPanels(driver, panels);
          const measured = await driver.executeScript(MEASURE);
          const label = `${width}x${height} ${light ? 'light' : 'dark'} side ${panels.side ? 'open' : 'closed'} publish ${panels.publish ? 'shown' : 'hidden'}`;
          report.push(`${label}: ${JSON.stringify({ columns: measured.columns, areas: measured.areas, equations: measured.equations, diagram: measured.diagram })}`);
          assert.deepEqual(measured.problems, [], label);
          if (panels.side === panels.publish)
            app.screenshot(`layout-${width}x${height}-${light ? 'light' : 'dark'}-${panels.side ? 'panels' : 'no-panels'}`, { width, height });
        }
      }
    }
    if (process.env.SORVANE_LAYOUT_REPORT) console.log(report.join('\n'));
  } finally {
    await app.stop();
  }
});

test('a wide diagram scales down to the column, a long code line scrolls inside its block, and tables have rules and padding', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openDocument(app);
    await resize(driver, 1200, 800);
    const seen = await driver.executeScript(`
      const body = document.querySelector('.preview-body');
      const inner = body.getBoundingClientRect().left + body.clientWidth;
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
        code: { scrolls: pre.scrollWidth > pre.clientWidth, overflow: getComputedStyle(pre).overflowX, previewScrolls: body.scrollWidth > body.clientWidth },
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
    await driver.executeScript('document.querySelector(".preview-body pre").scrollLeft = 200');
    assert.deepEqual(
      await driver.executeScript('const b = document.querySelector(".preview-body"); return [b.querySelector("pre").scrollLeft > 0, b.scrollLeft];'),
      [true, 0],
    );
    app.screenshot('layout-wide-content', { width: 1200, height: 800 });
  } finally {
    await app.stop();
  }
});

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
        assert.ok(await waitFor(async () => (await activeTab()) === name.replace(/\.md$/, '')), `a click at x=${Math.round(x)} opened ${name}`);
        assert.equal((await driver.findElements(By.css('#library-panel form.rename'))).length, 0, 'no rename form opened');
        await driver.findElement(By.css(`.tab:not(.active) .tab-main`)).click();
        await waitFor(async () => (await activeTab()) !== name.replace(/\.md$/, ''));
      }
    }

    // The actions themselves still work: the pencil opens the rename form for its row.
    const third = await row('third.md');
    await driver.actions().move({ origin: third }).perform();
    await third.findElement(By.css('button[aria-label="Rename third.md"]')).click();
    assert.equal(
      await driver.executeScript('return document.activeElement?.getAttribute("aria-label")'),
      'New name for third.md',
    );
    app.screenshot('layout-library-rows');
  } finally {
    await app.stop();
  }
});
