// What the layout tests share: a document with wide content of every kind (numbered equations,
// a diagram, a long code line, tables), opened from the library, and ways to set the window's
// size, its panels and its theme.
import assert from 'node:assert/strict';
import { By, PREVIEW, waitFor } from './harness.mjs';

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
export async function openDocument(app) {
  await app.reopenLibraryDocuments({ 'sizes.md': DOCUMENT });
  const { driver } = app;
  await driver.wait(
    async () =>
      driver.executeScript(`
        const body = ${PREVIEW};
        return !!body && body.querySelectorAll('.mjx-eq svg').length === 3 &&
          !body.querySelector('[data-pending]') && !!body.querySelector('.diagram svg') &&
          performance.getEntriesByName('sorvane:editor-ready').length > 0;`),
    120000,
  );
  assert.deepEqual(await driver.executeScript(`return [...${PREVIEW}.querySelectorAll('[data-error]')].map((e) => e.textContent)`), []);
}

/** Sets the window's size and waits until the page has it and the columns have settled. */
export async function resize(driver, width, height) {
  await driver.manage().window().setRect({ x: 0, y: 0, width, height });
  assert.ok(
    await waitFor(async () => (await driver.executeScript('return [innerWidth, innerHeight]')).join() === `${width},${height}`, 20000),
    `the page became ${width}x${height}`,
  );
  await settle(driver);
}

/** Waits out the columns' animation: the grid stops changing. */
export async function settle(driver) {
  let last = '';
  await waitFor(async () => {
    await driver.sleep(150);
    const now = await driver.executeScript(
      `const l = document.querySelector('.layout'); return getComputedStyle(l).gridTemplateColumns + '|' + getComputedStyle(l).gridTemplateRows;`,
    );
    const same = now === last;
    last = now;
    return same;
  }, 20000);
}

export async function setPanels(driver, { side, publish }) {
  const toggle = async (open, show, hide) => {
    const label = open ? show : hide;
    const button = await driver.findElements(By.css(`.win-bar button[aria-label="${label}"]`));
    if (button.length) await button[0].click();
  };
  await toggle(side, 'Show side panel', 'Hide side panel');
  await toggle(publish, 'Show publish panel', 'Hide publish panel');
  await settle(driver);
}

export async function setTheme(driver, light) {
  const isLight = await driver.executeScript('return document.body.classList.contains("light")');
  if (isLight !== light) await driver.findElement(By.css('.win-bar button[aria-label^="Switch to"]')).click();
}

