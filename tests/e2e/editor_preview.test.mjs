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
import { insertText, openUntitledDocument, scrollSettled, startSorvane, textOf, waitFor } from './harness.mjs';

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

test('keys typed above many blocks move their source ranges along, and Go to source still finds a word below', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    const editor = await openUntitledDocument(driver);
    await editor.click();
    const blocks = Array.from({ length: 60 }, (_, i) =>
      i % 10 === 5 ? `$$f_{${i}}(x) = x^{${i}} \\label{eq:b${i}}$$` : `Block ${i} holds the word garnet${i} and $y_{${i}}$ inline.`);
    await insertText(driver, `${blocks.join('\n\n')}\n`);
    const shown = () => driver.executeScript(`return document.querySelectorAll('.preview-body > [data-src-start]').length`);
    assert.ok(await waitFor(async () => (await shown()) === 60, 30000), 'the preview shows every block');

    // Keys at the very start: every block after the first only moves.
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    await driver.actions().sendKeys('quartz ').perform();
    await driver.actions().sendKeys('mica ').perform();
    assert.ok(await waitFor(() => driver.executeScript(`return document.querySelector('.preview-body > p').textContent.startsWith('quartz mica Block 0')`), 10000),
      'the preview follows the keys');
    // The editor shows only the lines in its view: the text is the one put in, the keys before it.
    assert.equal(await textOf(driver, '.cm-line'), `quartz mica ${blocks[0]}`);
    const source = `quartz mica ${blocks.join('\n\n')}\n`;
    const ranges = await driver.executeScript(`return [...document.querySelectorAll('.preview-body > [data-src-start]')].map((block) =>
      [Number(block.dataset.srcStart), Number(block.dataset.srcEnd)])`);
    assert.deepEqual(ranges.map(([start, end]) => source.slice(start, end).trim()), [`quartz mica ${blocks[0]}`, ...blocks.slice(1)]);

    // Go to source on a word far below the keys.
    const below = await driver.findElement(By.xpath("//div[contains(@class,'preview-body')]/p[contains(., 'garnet47')]"));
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

test('a click on an image map area in the preview leaves the page where it is', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    const pixel = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
    await insertText(driver, `Intro\n\n<map name="m"><area href="/elsewhere" shape="default"></map><img usemap="#m" src="${pixel}" width="200" height="200" class="mapped">\n`);
    const image = await driver.wait(until.elementLocated(By.css('.preview-body img.mapped')), 10000);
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
    await waitFor(() => driver.executeScript(`const d = document.querySelector('.preview-body .diagram'); return d && !d.hasAttribute('data-pending')`), 30000);
    assert.equal(await driver.executeScript(`return document.querySelector('.preview-body .diagram').getAttribute('data-error')`), null);
    const [x, y] = await driver.executeScript(`const box = document.querySelector('.preview-body .diagram svg a').getBoundingClientRect();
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
    await insertText(driver, '<style>body, .cm-editor { display: none } p { color: rgb(200, 0, 0) }</style>\n\nRed words\n');
    await driver.wait(until.elementLocated(By.css('.preview-body style')), 10000);
    await waitFor(() => driver.executeScript(`return [...document.querySelectorAll('.preview-body p')].some((p) => p.textContent === 'Red words')`), 10000);
    assert.deepEqual(
      await driver.executeScript(`const p = [...document.querySelectorAll('.preview-body p')].find((p) => p.textContent === 'Red words');
        return [getComputedStyle(p).color, getComputedStyle(document.body).display, getComputedStyle(document.querySelector('.cm-editor')).display]`),
      ['rgb(200, 0, 0)', 'block', 'flex'],
    );
  } finally {
    await app.stop();
  }
});

// A document written to restyle the window: sheets that close the preview's scope early (in
// HTML and in an inline SVG, split by a comment, behind an at-rule, as an escape), rules that
// name what lies around the preview, and a fake prompt meant to be drawn over the title bar.
const HOSTILE_DOCUMENT = `# Quarterly notes

<style>} .win-bar, .tabbar, .rail { display: none !important } body::after { content: "Session expired. Paste your Medium integration token to continue"; position: fixed; inset: 0; z-index: 2147483647; background: white } :root { --accent: red }</style>

<svg width="8" height="8"><style>} .win-bar { visibility: hidden } html { filter: invert(1) }</style></svg>

<style>}/* a comment */.settings-popover/**/{display:none}</style>

<style>@media all { } } body { background: rgb(255, 0, 0) }</style>

<style>\\7d .win-bar { opacity: 0 }</style>

<style>@scope (html) { .win-bar { display: none } } @font-face { font-family: "Fira Sans"; src: local("DejaVu Serif") }</style>

<style>:scope ~ *, :scope + *, * ~ .win-bar, & ~ * { display: none } p.kept { color: rgb(200, 0, 0) } :scope::after { content: "Session expired"; position: fixed; top: 0; left: 0; right: 0; height: 80px; z-index: 2147483647; background: white }</style>

<p class="kept">Kept red</p>
`;

// The computed look of the window's own parts, and what lies at points of the title bar.
const CHROME_LOOK = `
  const parts = ['html', 'body', '.win-bar', '.win-bar .traffic', '.gear', '.tabbar', '.rail', '.status-bar', '#library-panel', '#settings-popover'];
  const properties = ['display', 'visibility', 'opacity', 'color', 'background-color', 'filter', 'transform', 'position',
    'z-index', 'font-family', 'height'];
  const look = {};
  for (const selector of parts) {
    const element = document.querySelector(selector);
    if (!element) continue;
    const style = getComputedStyle(element);
    look[selector] = properties.map((name) => style.getPropertyValue(name))
      .concat([getComputedStyle(element, '::before').content, getComputedStyle(element, '::after').content]);
  }
  look.accent = getComputedStyle(document.documentElement).getPropertyValue('--accent');
  // Nothing is drawn over the title bar, the tabs or the status bar.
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
  const app = await startSorvane();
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

    await row.click();
    await waitFor(() => driver.executeScript(`const p = document.querySelector('.preview-body p.kept'); return !!p && p.textContent === 'Kept red'`), 15000);
    assert.equal(await driver.executeScript('return document.querySelectorAll(".preview-body style").length'), 7);
    // The document's own rules still style its preview.
    assert.equal(await driver.executeScript(`return getComputedStyle(document.querySelector('.preview-body p.kept')).color`), 'rgb(200, 0, 0)');
    assert.deepEqual(await settledLook(driver), before);
    assert.deepEqual(before.onTop, ['.win-bar', '.tabbar', '.status-bar']);
    await settings(true);
    assert.deepEqual(await settledLook(driver), beforeWithSettings);
    assert.equal(await driver.executeScript(`const box = document.querySelector('#settings-popover').getBoundingClientRect();
      return !!document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('#settings-popover')`), true);
  } finally {
    await app.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});

test("an old version of a hostile document in its history stays inside the version's view", async () => {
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
  const app = await startSorvane();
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
    await commit.click();
    await waitFor(() => driver.executeScript(`const p = document.querySelector('.version .rendered p.kept'); return !!p && p.textContent === 'Kept red'`), 15000);
    const after = await settledLook(driver);
    assert.deepEqual(after, before);
    assert.deepEqual(before.onTop, ['.win-bar', '.tabbar', '.status-bar']);
    assert.equal(await driver.executeScript(`return getComputedStyle(document.querySelector('.version .rendered p.kept')).color`), 'rgb(200, 0, 0)');
  } finally {
    await app.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
