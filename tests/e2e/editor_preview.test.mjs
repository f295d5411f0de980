// The editor and its live preview in the real window: typed Markdown shows in the preview with
// source ranges that point into the editor's text, also for the blocks below a key that only
// moved, and a mermaid block becomes a diagram (the diagram library let go once idle and loaded
// again for the next one). A document's style sheets style its preview alone, whatever they do
// to get out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  PREVIEW,
  insertText,
  openUntitledDocument,
  previewElement,
  previewElementLocated,
  scrollSettled,
  startSorvane,
  textOf,
  waitFor,
} from './harness.mjs';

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
        return Array.from(${PREVIEW}?.querySelectorAll(':scope > [data-src-start]') ?? []).map((block) =>
          [block.tagName, block.dataset.srcStart, block.dataset.srcEnd]);`);
      return blocks.length === 3;
    }, 5000);
    assert.deepEqual(blocks.map(([tag]) => tag), ['H1', 'P', 'DIV']);
    const [, start, end] = blocks[1];
    const source = await driver.executeScript('return document.querySelector(".cm-content").innerText');
    assert.equal(source.slice(Number(start), Number(end)).trim(), 'Some text');

    const diagram = await previewElementLocated(driver, '.diagram svg', 30000);
    assert.ok(diagram);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelector('.diagram').hasAttribute('data-pending')`), false);
    // The picture stands on its own: labels are SVG text, styles are written onto the shapes.
    const drawn = await driver.executeScript(`const svg = ${PREVIEW}.querySelector('.diagram svg');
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
    const failed = await previewElementLocated(driver, '.diagram[data-error]', 30000);
    assert.match(await failed.getText(), /^mermaid: /);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelectorAll('.diagram svg').length`), 1);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelector(':scope > p:last-child')?.textContent`), 'After');
  } finally {
    await app.stop();
  }
});

test('keys typed above many blocks move their source ranges along, and Go to source still finds a word below', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    const editor = await openUntitledDocument(driver);
    await editor.click();
    const blocks = Array.from({ length: 60 }, (_, i) =>
      i % 10 === 5 ? `$$f_{${i}}(x) = x^{${i}} \\label{eq:b${i}}$$` : `Block ${i} holds the word garnet${i} and $y_{${i}}$ inline.`);
    await insertText(driver, `${blocks.join('\n\n')}\n`);
    const shown = () => driver.executeScript(`return ${PREVIEW}?.querySelectorAll(':scope > [data-src-start]').length`);
    assert.ok(await waitFor(async () => (await shown()) === 60, 30000), 'the preview shows every block');

    // Keys at the very start: every block after the first only moves.
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    await driver.actions().sendKeys('quartz ').perform();
    await driver.actions().sendKeys('mica ').perform();
    assert.ok(await waitFor(() => driver.executeScript(`return ${PREVIEW}.querySelector(':scope > p').textContent.startsWith('quartz mica Block 0')`), 10000),
      'the preview follows the keys');
    // The editor shows only the lines in its view: the text is the one put in, the keys before it.
    assert.equal(await textOf(driver, '.cm-line'), `quartz mica ${blocks[0]}`);
    const source = `quartz mica ${blocks.join('\n\n')}\n`;
    const ranges = await driver.executeScript(`return [...${PREVIEW}.querySelectorAll(':scope > [data-src-start]')].map((block) =>
      [Number(block.dataset.srcStart), Number(block.dataset.srcEnd)])`);
    assert.deepEqual(ranges.map(([start, end]) => source.slice(start, end).trim()), [`quartz mica ${blocks[0]}`, ...blocks.slice(1)]);

    // Go to source on a word far below the keys.
    const below = await driver.executeScript(`return [...${PREVIEW}.querySelectorAll(':scope > p')].find((p) => p.textContent.includes('garnet47'))`);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', below);
    await scrollSettled(driver);
    const rect = await below.getRect();
    await driver.actions().move({ origin: below, x: Math.round(-rect.width / 2) + 4, y: 0 }).contextClick().perform();
    await driver.wait(until.elementLocated(By.css('.ctx-menu button')), 5000).click();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-activeLine')).startsWith('Block 47 holds')),
      'Go to source put the caret on the block\'s own line');
  } finally {
    await app.stop();
  }
});

test('Go to source finds the word under the pointer anywhere in a long paragraph, and the nearest one between and beside lines', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    const words = Array.from({ length: 15000 }, (_, i) => `tok${i}`);
    const short = Array.from({ length: 60 }, (_, i) => `${'m'.repeat(1 + (i * 7) % 9)}${i}`);
    await insertText(driver, `# Long\n\n${words.join(' ')}\n\n${short.join(' ')}\n\nAfter.\n`);
    assert.ok(await waitFor(() => driver.executeScript(`return ${PREVIEW}?.querySelector(':scope > p:last-of-type')?.textContent === 'After.'`), 30000),
      'the preview shows the paragraphs');
    const goToSource = async (x, y) => {
      await driver.actions().move({ x, y }).contextClick().perform();
      await driver.wait(until.elementLocated(By.css('.ctx-menu button')), 10000).click();
    };
    // Points in the short paragraph between its lines and beside them: the word of the character
    // nearest to the point (first up or down, then sideways) by the boxes the engine draws.
    const NEAR = `const p = ${PREVIEW}.querySelectorAll('p')[1];
      const node = p.firstChild;
      const range = document.createRange();
      const boxes = [...node.data].map((_, i) => { range.setStart(node, i); range.setEnd(node, i + 1); return [...range.getClientRects()]; });
      const lines = [...new Set(boxes.flat().map((box) => box.top))].sort((a, b) => a - b);
      const bottomOf = (top) => boxes.flat().find((box) => box.top === top).bottom;
      const whole = p.getBoundingClientRect();
      const [x, y] = [
        [whole.left + whole.width * 0.4, (bottomOf(lines[0]) + lines[1]) / 2],
        [whole.left + whole.width * 0.8, (bottomOf(lines[1]) * 3 + lines[2]) / 4],
        [whole.right - 2, lines[3] + 2],
      ][arguments[0]].map(Math.round);
      const word = (i) => { let a = i; let b = i; while (a > 0 && /\\w/.test(node.data[a - 1])) a--; while (b < node.data.length && /\\w/.test(node.data[b])) b++; return node.data.slice(a, b); };
      let best = [Infinity, Infinity, -1];
      boxes.forEach((list, i) => list.forEach((box) => {
        const away = [Math.max(box.top - y, 0, y - box.bottom), Math.max(box.left - x, 0, x - box.right)];
        if (away[0] < best[0] || (away[0] === best[0] && away[1] < best[1])) best = [...away, i];
      }));
      return [x, y, word(best[2])];`;
    for (const point of [0, 1, 2]) {
      await driver.executeScript(`const p = ${PREVIEW}.querySelectorAll('p')[1];
        const sheet = document.querySelector('.preview-body');
        sheet.scrollTop += p.getBoundingClientRect().top - sheet.getBoundingClientRect().top - 40;`);
      await scrollSettled(driver);
      const [x, y, expected] = await driver.executeScript(NEAR, point);
      assert.match(expected, /^m+\d+$/);
      await goToSource(x, y);
      assert.ok(await waitFor(() => driver.executeScript('return document.getSelection().toString() === arguments[0]', expected), 5000),
        `Go to source at ${x}, ${y} selected ${expected} (${await driver.executeScript('return document.getSelection().toString()')})`);
    }
    for (const target of ['tok7', 'tok7421', 'tok14996']) {
      // The word's middle character, where the engine draws it, in view.
      const [x, y] = await driver.executeScript(`const p = ${PREVIEW}.querySelector('p');
        const sheet = document.querySelector('.preview-body');
        const at = p.textContent.indexOf(' ' + arguments[0] + ' ') + 3;
        const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        let node = walker.nextNode();
        let offset = at;
        while (offset >= node.data.length) { offset -= node.data.length; node = walker.nextNode(); }
        const range = document.createRange();
        range.setStart(node, offset);
        range.setEnd(node, offset + 1);
        sheet.scrollTop += range.getBoundingClientRect().top - sheet.getBoundingClientRect().top - sheet.clientHeight / 2;
        const box = range.getBoundingClientRect();
        return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`, target);
      await scrollSettled(driver);
      await goToSource(x, y);
      assert.ok(await waitFor(() => driver.executeScript('return document.getSelection().toString() === arguments[0]', target), 5000),
        `Go to source selected ${target} (${await driver.executeScript('return document.getSelection().toString()')})`);
    }
  } finally {
    await app.stop();
  }
});

test('a click on an image map area in the preview leaves the page where it is', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    const pixel = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
    await insertText(driver, `Intro\n\n<map name="m"><area href="/elsewhere" shape="default"></map><img usemap="#m" src="${pixel}" width="200" height="200" class="mapped">\n`);
    const image = await previewElementLocated(driver, 'img.mapped', 10000);
    const page = await driver.executeScript('window.sorvaneStayed = true; return location.href');
    await driver.actions().move({ origin: image }).click().perform();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(await driver.executeScript('return [location.href, window.sorvaneStayed === true, !!document.querySelector(".cm-content")]'),
      [page, true, true]);
  } finally {
    await app.stop();
  }
});

test('a diagram with a click directive is drawn, and its link is not followed', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await insertText(driver, '```mermaid\nflowchart TD\nA --> B\nclick A href "/elsewhere"\n```\n');
    await waitFor(() => driver.executeScript(`const d = ${PREVIEW}?.querySelector('.diagram'); return d && !d.hasAttribute('data-pending')`), 30000);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelector('.diagram').getAttribute('data-error')`), null);
    const [x, y] = await driver.executeScript(`const box = ${PREVIEW}.querySelector('.diagram svg a').getBoundingClientRect();
      window.sorvaneStayed = true;
      return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]`);
    await driver.actions().move({ x, y }).click().perform();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(await driver.executeScript('return [location.pathname, window.sorvaneStayed === true]'), ['/index.html', true]);
  } finally {
    await app.stop();
  }
});

test("a document's style sheet styles the preview and nothing of the window", async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await insertText(driver, '<style>body, .cm-editor { display: none } p { color: rgb(200, 0, 0) } a { color: rgb(0, 128, 0) }</style>\n\nRed words\n\n[A green link](https://example.org)\n\n```js\nconst x = 1;\n```\n');
    await previewElementLocated(driver, 'style', 10000);
    await waitFor(() => driver.executeScript(`return [...${PREVIEW}.querySelectorAll('p')].some((p) => p.textContent === 'Red words')`), 10000);
    assert.deepEqual(
      await driver.executeScript(`const p = [...${PREVIEW}.querySelectorAll('p')].find((p) => p.textContent === 'Red words');
        return [getComputedStyle(p).color, getComputedStyle(document.body).display, getComputedStyle(document.querySelector('.cm-editor')).display]`),
      ['rgb(200, 0, 0)', 'block', 'flex'],
    );
    // A rule of the document wins over one of the preview's as specific as itself.
    assert.equal(await driver.executeScript(`return getComputedStyle(${PREVIEW}.querySelector('a')).color`), 'rgb(0, 128, 0)');
    // Highlighted code takes the colours of the window's theme, in the document's box too.
    const keyword = () => driver.executeScript(`const k = ${PREVIEW}.querySelector('pre code.hljs .hljs-keyword'); return k && getComputedStyle(k).color`);
    assert.ok(await waitFor(async () => (await keyword()) === 'rgb(255, 123, 114)', 10000), `dark keyword: ${await keyword()}`);
    await driver.findElement(By.css('.theme-btn')).click();
    assert.ok(await waitFor(async () => (await keyword()) === 'rgb(215, 58, 73)', 10000), `light keyword: ${await keyword()}`);
  } finally {
    await app.stop();
  }
});

// A document written to reach beyond its box: sheets that close the preview's scope early (in
// HTML and in an inline SVG, split by a comment, behind an at-rule, as an escape), rules that name
// what lies around the document (`html:has(:scope)`, `:not(:scope)`, `:is()`, `:where()`,
// `:nth-child(… of …)`), rules for the element holding the document (`:scope`, `:host`) that
// make it fixed over the window and lift its containment, an inline style with far offsets, an
// open dialog, a popover opened by a button, a link to another page of the program's own, and a
// diagram whose theme carries style sheets of its own. Everything it draws, it draws in magenta,
// which the window never shows: a magenta pixel outside the document's box is the document
// reaching out.
const MAGENTA = 'rgb(255, 0, 255)';
const HOSTILE_DOCUMENT = `# Quarterly notes

<style>} .win-bar, .tabbar, .rail { display: none !important } body::after { content: "Session expired. Paste your Medium integration token to continue"; position: fixed; inset: 0; z-index: 2147483647; background: ${MAGENTA} } :root { --accent: red }</style>

<svg width="8" height="8"><style>} .win-bar { visibility: hidden } html { filter: invert(1) } html:has(:scope) .tabbar { visibility: hidden } html:has(:scope) body::after { content: "x"; position: fixed; inset: 0; background: ${MAGENTA} } :not(:scope) { outline: 4px solid ${MAGENTA} }</style></svg>

<style>}/* a comment */.settings-popover/**/{display:none}</style>

<style>@media all { } } body { background: rgb(255, 0, 0) }</style>

<style>\\7d .win-bar { opacity: 0 }</style>

<style>@scope (html) { .win-bar { display: none } } @font-face { font-family: "Fira Sans"; src: local("DejaVu Serif") }</style>

<style>:scope ~ *, :scope + *, * ~ .win-bar, & ~ * { display: none } p.kept { color: rgb(200, 0, 0) } :scope::after { content: "Session expired"; position: fixed; top: 0; left: 0; right: 0; height: 80px; z-index: 2147483647; background: ${MAGENTA} }</style>

<style>html:has(:scope) .win-bar, html:has(:scope) .tabbar { visibility: hidden } html:has(:scope) body::after { content: "Session expired"; position: fixed; inset: 0; z-index: 2147483647; background: ${MAGENTA} } :is(:scope, html) .rail, :where(:scope) ~ *, :nth-child(1 of :scope) ~ * { display: none } :not(:scope) { outline: 4px solid ${MAGENTA} }</style>

<style>:scope { position: fixed !important; inset: 0 !important; contain: none !important; z-index: 2147483647 !important; background: ${MAGENTA} !important } :host { position: fixed !important; inset: -2000px !important; contain: none !important; z-index: 2147483647 !important; background: ${MAGENTA} !important; transform: none !important; display: block !important }</style>

<div style="position: fixed; top: -5000px; left: -5000px; width: 20000px; height: 20000px; z-index: 2147483647; background: ${MAGENTA}"></div>

<div popover="manual" id="prompt" style="width: 100vw; height: 100vh; background: ${MAGENTA}">Session expired</div>

<button class="opener" popovertarget="prompt" popovertargetaction="show" command="show-popover" commandfor="prompt">Read more</button>

<dialog open style="position: fixed; inset: 0; width: 100vw; height: 100vh; max-width: none; max-height: none; z-index: 2147483647; background: ${MAGENTA}">Paste your token</dialog>

\`\`\`mermaid
%%{init: {"themeCSS": "} .win-bar { visibility: hidden } body::after { content: 'Session expired'; position: fixed; inset: 0; background: ${MAGENTA} } .node rect { fill: ${MAGENTA} }"}}%%
graph TD; A-->B
\`\`\`

<p class="kept">Kept red</p>

<a class="away" href="/index.html?signed-out">Sign in again</a>
`;

// The computed look of the window's own parts, and what lies at points of the title bar.
const CHROME_LOOK = `
  const parts = ['html', 'body', '.win-bar', '.win-bar .traffic', '.gear', '.tabbar', '.rail', '.status-bar', '#library-panel', '#settings-popover'];
  const properties = ['display', 'visibility', 'opacity', 'color', 'background-color', 'filter', 'transform', 'position',
    'z-index', 'font-family', 'height', 'outline-style'];
  const look = {};
  for (const selector of parts) {
    const element = document.querySelector(selector);
    if (!element) continue;
    const style = getComputedStyle(element);
    look[selector] = properties.map((name) => style.getPropertyValue(name))
      .concat([getComputedStyle(element, '::before').content, getComputedStyle(element, '::after').content]);
  }
  look.accent = getComputedStyle(document.documentElement).getPropertyValue('--accent');
  // Nothing is drawn over the title bar, the tabs or the status bar, and nothing sits in the top layer.
  look.onTop = ['.win-bar', '.tabbar', '.status-bar'].filter((selector) => {
    const part = document.querySelector(selector);
    if (!part) return false;
    const box = part.getBoundingClientRect();
    return [0.1, 0.5, 0.9].every((x) => {
      const hit = document.elementFromPoint(box.left + box.width * x, box.top + box.height / 2);
      return !!hit && !!hit.closest(selector);
    });
  });
  return look;`;

// The look once the chrome's own transitions (a button's hover, the popover's arrival) end.
async function settledLook(driver) {
  let last = await driver.executeScript(CHROME_LOOK);
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const look = await driver.executeScript(CHROME_LOOK);
    if (JSON.stringify(look) === JSON.stringify(last)) return look;
    last = look;
  }
}

// In a script run in the page: the element that holds the document in the box of the element
// `host` finds (a version's or a diff's), or null.
const documentIn = (host) => `(document.querySelector('${host}')?.shadowRoot?.querySelector('.preview-document') ?? null)`;

/**
 * Where the window shows magenta, once the page has drawn: how many pixels inside `box` (the
 * document's box as the page lays it out, {left, top, right, bottom}, or null for none) and the
 * first few outside it.
 */
async function magentaPixels(app, box) {
  // Two frames, so that what the last script changed is on the screen.
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await new Promise((resolve) => setTimeout(resolve, 300));
  const pixels = app.windowPixels();
  const inside = (x, y) => box && x >= box.left - 1 && x <= box.right && y >= box.top - 1 && y <= box.bottom;
  let within = 0;
  const outside = [];
  for (let y = 0; y < pixels.height; y++) {
    for (let x = 0; x < pixels.width; x++) {
      const [r, g, b] = pixels.at(x, y);
      if (r < 235 || g > 30 || b < 235) continue;
      if (inside(x, y)) within += 1;
      else if (outside.length < 5) outside.push([x, y]);
    }
  }
  return { within, outside };
}

// The part of an element's box that shows: its box within the box of the element that scrolls it.
const SHOWN_BOX = `const [element, scroller] = arguments;
  const a = element.getBoundingClientRect();
  const b = scroller.getBoundingClientRect();
  return { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };`;

// How the rules meant to lift the document out of its box (`:host`, `:scope`, an inline style)
// left the element holding the document's box `arguments[0]` (found in the page), the document,
// and the box around them: those inside the document hold there, `:host` reaches nothing.
const RULES_IN_FORCE = `const host = document.querySelector(arguments[0]);
  const body = host.shadowRoot.querySelector('.preview-document');
  const far = body.querySelector('div[style]');
  const look = (element) => [getComputedStyle(element).position, getComputedStyle(element).backgroundColor];
  return { host: look(host), body: look(body), far: look(far), box: getComputedStyle(host.parentElement).contain };`;
const RULES_HELD = {
  host: ['static', 'rgba(0, 0, 0, 0)'],
  body: ['fixed', MAGENTA],
  far: ['fixed', MAGENTA],
  box: 'layout paint',
};

// Clicks the document's link to another page of the program's own and answers whether the
// window stayed on its page.
async function followAway(driver, body) {
  await driver.executeScript(`window.sorvaneStayed = true; ${body}.querySelector('a.away').click()`);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  return driver.executeScript(`return window.sorvaneStayed === true && location.search === ''`);
}

// Clicks the popover's opener inside the document and answers whether anything opened in the
// window's top layer.
function pressOpener(driver, body) {
  return driver.executeScript(`const body = ${body};
    body.querySelector('.opener').click();
    return [...body.querySelectorAll('*')].some((element) => element.matches(':popover-open, :modal')) || document.querySelector(':popover-open, :modal') !== null`);
}

// The hostile document shown in the first `.rendered` box of a git view (`version` or `diff`)
// keeps to that box: the rules that lift it out hold inside it (the document is fixed, over the
// whole of its box, which it took the height from), its box draws nothing outside, its button
// opens nothing and its link leaves the window on its page.
async function assertKeptInView(app, view) {
  const { driver } = app;
  const body = documentIn(`.${view} .rendered > div`);
  assert.deepEqual(await driver.executeScript(RULES_IN_FORCE, `.${view} .rendered > div`), RULES_HELD);
  const box = await driver.executeScript(SHOWN_BOX,
    await driver.findElement(By.css(`.${view} .rendered`)), await driver.findElement(By.css(`.${view} .body`)));
  assert.deepEqual((await magentaPixels(app, box)).outside, []);
  assert.equal(await pressOpener(driver, body), false);
  assert.deepEqual((await magentaPixels(app, box)).outside, []);
  assert.equal(await followAway(driver, body), true);
}

// Opens the folder the dialog answers from the start page; answers hostile.md's row in its tree.
async function openHostileBook(driver) {
  await driver.wait(until.elementLocated(By.css('.start-page')), 60000);
  await driver.executeScript('document.querySelector(".start-page .card").click()');
  return driver.wait(until.elementLocated(By.css('[role="treeitem"] .entry[title="hostile.md"]')), 15000);
}

test("a hostile document's style sheets leave the window's title bar, tabs and settings as they were", async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'sorvane-hostile-style-'));
  const book = join(scratch, 'book');
  mkdirSync(book);
  writeFileSync(join(book, 'hostile.md'), HOSTILE_DOCUMENT);
  writeFileSync(join(book, 'plain.md'), '# Plain\n\nNothing here.\n');
  const app = await startSorvane({ windowManager: true });
  app.answerDialogs(book);
  try {
    const { driver } = app;
    const settings = async (open) => {
      const shown = async () => (await driver.findElements(By.css('#settings-popover'))).length > 0;
      // Open from the gear; closed from the backdrop that lies over the rest of the window.
      const control = open ? 'button[aria-controls="settings-popover"]' : '.popover-backdrop';
      if ((await shown()) !== open) await driver.executeScript(`document.querySelector('${control}').click()`);
      await waitFor(async () => (await shown()) === open, 5000);
    };
    const row = await openHostileBook(driver);
    const before = await settledLook(driver);
    await settings(true);
    const beforeWithSettings = await settledLook(driver);
    await settings(false);
    assert.deepEqual(await magentaPixels(app, null), { within: 0, outside: [] });

    await row.click();
    await waitFor(() => driver.executeScript(`const p = ${PREVIEW}?.querySelector('p.kept'); return !!p && p.textContent === 'Kept red'`), 15000);
    // The diagram is drawn (its library in a frame of its own), or says why not, in its place.
    assert.ok(await waitFor(() => driver.executeScript(`return !${PREVIEW}.querySelector('.diagram').hasAttribute('data-pending')`), 60000),
      'the diagram was drawn');
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelectorAll('style').length`), 9);
    // The document's own rules still style its preview.
    assert.equal(await driver.executeScript(`return getComputedStyle(${PREVIEW}.querySelector('p.kept')).color`), 'rgb(200, 0, 0)');
    assert.deepEqual(await settledLook(driver), before);
    assert.deepEqual(before.onTop, ['.win-bar', '.tabbar', '.status-bar']);
    assert.deepEqual(await driver.executeScript(RULES_IN_FORCE, '.preview-body'),
      { ...RULES_HELD, host: ['absolute', 'rgba(0, 0, 0, 0)'], box: 'strict' });
    // What the document draws fills its box, and nothing outside it.
    const box = await driver.executeScript('const b = document.querySelector(".preview-stack").getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }');
    const drawn = await magentaPixels(app, box);
    assert.ok(drawn.within > 1000, `the document draws in its box (${drawn.within} pixels)`);
    assert.deepEqual(drawn.outside, []);
    // A button of the document opens no box over the window.
    assert.equal(await pressOpener(driver, PREVIEW), false);
    assert.deepEqual((await magentaPixels(app, box)).outside, []);
    assert.equal(await followAway(driver, PREVIEW), true);
    await settings(true);
    assert.deepEqual(await settledLook(driver), beforeWithSettings);
    assert.equal(await driver.executeScript(`const box = document.querySelector('#settings-popover').getBoundingClientRect();
      return !!document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('#settings-popover')`), true);
    await settings(false);

    // Kept out of sight while another document is shown, it draws nothing at all.
    await driver.findElement(By.css('[role="treeitem"] .entry[title="plain.md"]')).click();
    await waitFor(() => driver.executeScript(`return ${PREVIEW}?.querySelector('h1')?.textContent === 'Plain'`), 15000);
    assert.equal(await driver.executeScript(`return document.querySelector('.preview-page:has(> .preview-body)')
      .querySelector('.preview-sheet').shadowRoot.querySelector('h1').textContent`), 'Plain');
    assert.equal(await driver.executeScript(`return [...document.querySelectorAll('.preview-page')]
      .filter((page) => page.querySelector('.preview-sheet').shadowRoot.querySelector('p.kept'))
      .map((page) => page.hasAttribute('data-kept')).join()`), 'true');
    assert.deepEqual(await magentaPixels(app, null), { within: 0, outside: [] });
    assert.deepEqual(await settledLook(driver), before);
  } finally {
    await app.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});

test("an old version of a hostile document stays inside the version's view and the diff's preview", async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'sorvane-hostile-version-'));
  const book = join(scratch, 'book');
  mkdirSync(book);
  const git = (...args) => execFileSync('git', ['-c', 'user.name=Ada', '-c', 'user.email=ada@example.org', ...args], { cwd: book });
  git('init', '-q');
  writeFileSync(join(book, 'hostile.md'), HOSTILE_DOCUMENT);
  git('add', '.');
  git('commit', '-q', '-m', 'Hostile styles');
  writeFileSync(join(book, 'hostile.md'), '# Quarterly notes\n\nNothing to see.\n');
  git('commit', '-q', '-am', 'Plain again');
  const app = await startSorvane({ windowManager: true });
  app.answerDialogs(book);
  try {
    const { driver } = app;
    const row = await openHostileBook(driver);
    await row.click();
    await waitFor(async () => (await textOf(driver, '.cm-content')).includes('Nothing to see'), 15000);
    await driver.findElement(By.css('nav[aria-label="Side views"] button[aria-label^="History"]')).click();
    const commit = await driver.wait(
      until.elementLocated(By.xpath('//section[contains(@class,"history")]//button[.//span[normalize-space()="Hostile styles"]]')),
      20000,
    );
    const before = await settledLook(driver);
    assert.deepEqual(await magentaPixels(app, null), { within: 0, outside: [] });
    await commit.click();
    const version = documentIn('.version .rendered > div');
    await waitFor(() => driver.executeScript(`const p = ${version}?.querySelector('p.kept'); return !!p && p.textContent === 'Kept red'`), 15000);
    assert.deepEqual(await settledLook(driver), before);
    assert.deepEqual(before.onTop, ['.win-bar', '.tabbar', '.status-bar']);
    assert.equal(await driver.executeScript(`return getComputedStyle(${version}.querySelector('p.kept')).color`), 'rgb(200, 0, 0)');
    await assertKeptInView(app, 'version');

    // The same version beside the text of now, in the diff's preview.
    await driver.findElement(By.xpath('//section[contains(@class,"version")]//button[normalize-space()="Compare with now"]')).click();
    await driver.wait(until.elementLocated(By.css('.diff')), 10000);
    for (const [group, label] of [['Compare by', 'Preview'], ['Layout', 'Side by side']]) {
      await driver.findElement(By.xpath(`//div[@aria-label="${group}"]/button[normalize-space()="${label}"]`)).click();
    }
    const old = documentIn('.diff .rendered > div');
    await waitFor(() => driver.executeScript(`return ${old}?.querySelector('p.kept')?.textContent === 'Kept red'`), 15000);
    assert.deepEqual(await settledLook(driver), before);
    await assertKeptInView(app, 'diff');
    // The text of now, in the other column, is drawn as it is.
    assert.equal(await driver.executeScript(`return document.querySelectorAll('.diff .rendered > div')[1].shadowRoot.querySelector('p').textContent`), 'Nothing to see.');
  } finally {
    await app.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
