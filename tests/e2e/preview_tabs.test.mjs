// The preview across tab switches in the real window: each open document keeps its own preview,
// so a document switched back to shows its very pictures again at the place it was read, with
// its numbers; links, "Go to source" and typing act on the document in view, never on another
// open document that uses the same labels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, PREVIEW, until, startSorvane, textOf, waitFor, scrollSettled } from './harness.mjs';

const filler = (name, count) =>
  Array.from({ length: count }, (_, i) => `${name} paragraph ${i + 1}: words that keep the next equation well below the fold.`).join('\n\n');

// Both documents label an equation "eq:main", so both previews hold an element of that id.
const FIRST = [
  '# First',
  '',
  'See $\\eqref{eq:main}$ and the quartz vein.',
  '',
  filler('First', 30),
  '',
  '$$a = b \\label{eq:lead}$$',
  '',
  filler('Middle', 30),
  '',
  '$$E = \\int |\\nabla u|^2 \\label{eq:main}$$',
  '',
  filler('Last', 30),
  '',
].join('\n');
const SECOND = [
  '# Second',
  '',
  'See $\\eqref{eq:main}$.',
  '',
  filler('Second', 30),
  '',
  '$$x^2 + y^2 = r^2 \\label{eq:main}$$',
  '',
  filler('After', 30),
  '',
].join('\n');

const tabOf = (driver, title) =>
  driver.findElement(By.xpath(`//div[contains(@class,"tabbar")]//*[@role="tab"][contains(., "${title}")]`));

// The preview in view: its heading, its numbers, how many preview bodies the page has, and
// whether its equations are typeset.
const previewState = (driver) =>
  driver.executeScript(`const bodies = document.querySelectorAll('.preview-body');
    const body = ${PREVIEW};
    if (!body) return null;
    return {
      bodies: bodies.length,
      heading: body.querySelector('h1')?.textContent ?? '',
      numbers: [...body.querySelectorAll('.mjx-eq-number')].map((n) => n.textContent),
      typeset: body.querySelectorAll('.mjx-eq svg').length > 0 && !body.querySelector('[data-pending]'),
    };`);

async function showsDocument(driver, heading) {
  return waitFor(async () => {
    const state = await previewState(driver);
    const tab = await textOf(driver, '.tabbar .tab.active');
    return state?.heading === heading && state.typeset && tab.includes(heading);
  }, 60000);
}

test('a document switched back to shows its own preview as it was left; links and Go to source act on it', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await app.reopenLibraryDocuments({ 'First.md': FIRST, 'Second.md': SECOND }, 'First.md');
    assert.ok(await showsDocument(driver, 'First'), 'the first document is shown');
    assert.deepEqual((await previewState(driver)).numbers, ['(1)', '(2)']);

    // Read the first document halfway down and go to the source of a paragraph there: the
    // editor's caret moves to it, and the two sides scroll together.
    await driver.executeScript(`const p = document.querySelector('.preview-body');
      window.__firstPicture = ${PREVIEW}.querySelector('.mjx-eq svg');
      p.scrollTop = (p.scrollHeight - p.clientHeight) / 2;`);
    await scrollSettled(driver);
    const paragraph = await driver.executeScript(`const p = document.querySelector('.preview-body');
      const box = p.getBoundingClientRect();
      return [...${PREVIEW}.querySelectorAll(':scope > p')].find((e) => { const r = e.getBoundingClientRect(); return r.top > box.top + 40 && r.bottom < box.bottom - 40; });`);
    const words = (await paragraph.getText()).split(' ');
    const rect = await paragraph.getRect();
    await driver.actions().move({ origin: paragraph, x: Math.round(-rect.width / 2) + 4, y: Math.round(-rect.height / 2) + 8 }).contextClick().perform();
    await driver.wait(until.elementLocated(By.css('.ctx-menu button')), 5000).click();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-activeLine')).startsWith(`${words[0]} ${words[1]} ${words[2]}`)),
      'Go to source put the caret on the paragraph');
    const fractions = () =>
      driver.executeScript(`const f = (e) => e.scrollTop / Math.max(1, e.scrollHeight - e.clientHeight);
        return [f(document.querySelector('.cm-scroller')), f(document.querySelector('.preview-body'))];`);
    assert.ok(await waitFor(async () => {
      const [editorAt, previewAt] = await fractions();
      return previewAt > 0.3 && Math.abs(editorAt - previewAt) < 0.02;
    }), `the preview follows the editor: ${await fractions()}`);
    await scrollSettled(driver);
    const readAt = await driver.executeScript('return document.querySelector(".preview-body").scrollTop');

    await tabOf(driver, 'Second').click();
    assert.ok(await showsDocument(driver, 'Second'), 'the second document is shown');
    const second = await previewState(driver);
    assert.equal(second.bodies, 1, 'one preview body: the document in view');
    assert.deepEqual(second.numbers, ['(1)']);
    // The first document's links are out of the tab order while it is out of sight.
    assert.equal(
      await driver.executeScript(`return [...document.querySelectorAll('.preview-page[aria-hidden="true"] .preview-sheet')]
        .flatMap((sheet) => [...sheet.shadowRoot.querySelectorAll('a[href]')]).every((a) => a.tabIndex === -1)`),
      true,
    );

    // Its reference scrolls its own preview to its own equation, not to the first document's.
    await driver.executeScript('document.querySelector(".preview-body").scrollTop = 0');
    await scrollSettled(driver);
    await (await driver.executeScript(`return ${PREVIEW}.querySelector('a.eq-ref')`)).click();
    assert.ok(await waitFor(() => driver.executeScript(`const p = document.querySelector('.preview-body');
      const eq = ${PREVIEW}.querySelector('[id="eq-eq:main"]');
      const box = p.getBoundingClientRect(), r = eq.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;`), 5000), 'the reference scrolled to the equation of the document in view');

    await tabOf(driver, 'First').click();
    assert.ok(await showsDocument(driver, 'First'), 'the first document is shown again');
    const first = await previewState(driver);
    assert.equal(first.bodies, 1);
    assert.deepEqual(first.numbers, ['(1)', '(2)']);
    assert.equal(
      await driver.executeScript(`return ${PREVIEW}.querySelector('.mjx-eq svg') === window.__firstPicture`),
      true,
      'the very pictures come back, not drawn again',
    );
    // The editor centres its caret again (its line heights measured anew, so a little off where it
    // was) and the preview stays beside it, in the same screenful as it was read.
    assert.ok(await waitFor(async () => {
      const [editorAt, previewAt] = await fractions();
      const [top, height] = await driver.executeScript('const p = document.querySelector(".preview-body"); return [p.scrollTop, p.clientHeight];');
      return Math.abs(top - readAt) < height / 2 && Math.abs(editorAt - previewAt) < 0.02;
    }), `the preview is where it was read (${readAt}), beside the editor: ${await fractions()}`);
    assert.equal(
      await driver.executeScript(`return [...${PREVIEW}.querySelectorAll('a[href]')].every((a) => a.getAttribute('tabindex') === null)`),
      true,
      'its links are back in the tab order',
    );

    // Go to source selects the word in this document's text.
    await driver.executeScript('document.querySelector(".preview-body").scrollTop = 0');
    await scrollSettled(driver);
    const opening = await driver.executeScript(`return [...${PREVIEW}.querySelectorAll(':scope > p')].find((p) => p.textContent.includes('quartz vein'))`);
    const openingRect = await opening.getRect();
    await driver.actions().move({ origin: opening, x: Math.round(-openingRect.width / 2) + 4, y: 0 }).contextClick().perform();
    await driver.wait(until.elementLocated(By.css('.ctx-menu button')), 5000).click();
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-activeLine')).startsWith('See $\\eqref{eq:main}$ and the quartz vein.')),
      'the word was found in the first document');

    // Typing into it changes its preview in view.
    await driver.actions().sendKeys('mica ').perform();
    assert.ok(await waitFor(() => driver.executeScript(`return ${PREVIEW}.querySelector(':scope > p').textContent.startsWith('mica ')`), 10000),
      'the preview in view follows the typing');
    assert.equal(await driver.executeScript(`return document.querySelectorAll('.preview-body').length`), 1);
  } finally {
    await app.stop();
  }
});
