// The window at every size it allows, in both themes, with and without the side panels: the
// editor and the preview keep a usable share, no header wraps, no equation number covers its
// equation, and wide preview content keeps to its column. Every case is measured from the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSorvane } from './harness.mjs';
import { openDocument, resize, setPanels, setTheme } from './layout_fixture.mjs';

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

  // The frame's scrolling blocks draw the page's slim scrollbar, which takes its room beside the
  // content: the toolkit's overlay scrollbar takes none, and fades out frame by frame after a
  // change of the layout, long after the window looks settled.
  const scrollers = [['editor', '.cm-scroller'], ['preview', '.preview-page:not([data-kept]) .preview-sheet'], ['publish panel', '.publish-body'], ['library', '#library-panel .panel-body']];
  for (const [name, css] of scrollers) {
    const e = document.querySelector(css);
    if (!shown(e) || e.scrollHeight <= e.clientHeight + 1) continue;
    const style = getComputedStyle(e);
    const bar = e.offsetWidth - e.clientWidth - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
    if (Math.round(bar) !== 8) problems.push('the ' + name + ' scrollbar takes ' + bar + ' px');
  }

  // Equations: the picture as seen is its box clipped to the box it scrolls in. The preview's
  // sheet scrolls; its blocks are in the shadow tree of the document's box on it.
  const sheet = document.querySelector('.preview-body');
  const body = sheet.shadowRoot.querySelector('.preview-document');
  const bodyBox = box(sheet);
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
  if (sheet.scrollWidth > sheet.clientWidth + 1) problems.push('the preview scrolls sideways (' + sheet.scrollWidth + ' > ' + sheet.clientWidth + ')');
  const inner = { left: bodyBox.left, right: bodyBox.left + sheet.clientWidth };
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
