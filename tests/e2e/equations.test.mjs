// Equations in the real window: a document without math never loads MathJax; numbered equations
// show their numbers and working \eqref links; editing one equation typesets only that one; a
// document typeset in one session is shown in the next without loading MathJax.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { Key, PREVIEW, startSorvane, insertText, openUntitledDocument, waitFor } from './harness.mjs';

const DOCUMENT = [
  '# Equations',
  '',
  '$$E = mc^2 \\label{eq:e}$$',
  '',
  '\\begin{align} a &= b \\label{r1} \\\\ c &= d \\notag \\\\ e &= f \\label{r3} \\end{align}',
  '',
  'See $\\eqref{eq:e}$ and $\\eqref{r3}$ and [@r1].',
  '',
].join('\n');

const previewState = `
  const body = ${PREVIEW};
  return {
    pictures: body.querySelectorAll('.mjx-eq svg').length,
    pending: body.querySelectorAll('.mjx-eq[data-pending]').length,
    errors: [...body.querySelectorAll('.mjx-eq[data-error]')].map((e) => e.textContent),
    numbers: [...body.querySelectorAll('.mjx-eq-number')].map((n) => [n.textContent, n.id]),
    references: [...body.querySelectorAll('a.eq-ref, a.cite')].map((a) => [a.textContent, a.getAttribute('data-anchor')]),
  };`;

test('numbered equations show their numbers, link their references and are typeset once', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);

    const previewHas = async (text) =>
      (await driver.executeScript(`return ${PREVIEW}.textContent`)).includes(text);
    await insertText(driver, 'Only words, and $5 for a coffee.\n\n');
    await driver.wait(() => previewHas('coffee'), 60000);
    // A later render shows the first one is over: what it would have loaded was asked for by then.
    await insertText(driver, 'And tea.\n\n');
    await driver.wait(() => previewHas('And tea'), 60000);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelectorAll('.mjx-eq').length`), 0);
    assert.equal(await driver.executeScript('return !!document.querySelector(\'script[src^="/mathjax/"]\') || !!window.MathJax'), false);

    await insertText(driver, DOCUMENT);
    await driver.wait(async () => (await driver.executeScript(previewState)).pictures === 2, 120000);
    const state = await driver.executeScript(previewState);
    assert.deepEqual(state.errors, []);
    assert.deepEqual(state.numbers, [['(1)', ''], ['(2)', 'eq-r1'], ['(3)', 'eq-r3']]);
    assert.deepEqual(state.references, [['(1)', 'eq-eq:e'], ['(3)', 'eq-r3'], ['Equation (2)', 'eq-r1']]);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.getRootNode().getElementById('eq-eq:e').classList.contains('mjx-eq')`), true);

    // A reference link is never followed; the page stays where it is.
    const address = await driver.getCurrentUrl();
    await driver.executeScript(`${PREVIEW}.querySelector('a.eq-ref').click()`);
    assert.equal(await driver.getCurrentUrl(), address);

    // Count what MathJax is asked to typeset from now on, then edit only the first equation.
    await driver.executeScript(`
      window.__typeset = [];
      const real = window.MathJax.tex2svgPromise.bind(window.MathJax);
      window.MathJax.tex2svgPromise = (tex, options) => { window.__typeset.push(tex); return real(tex, options); };`);
    await driver.executeScript(
      `const content = document.querySelector('.cm-content');
       const line = [...content.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('$$E = mc^2'));
       // The line may be split into highlighted pieces: find the text node holding offset 3.
       const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
       let offset = 3;
       let text = walker.nextNode();
       while (text && offset > text.length) {
         offset -= text.length;
         text = walker.nextNode();
       }
       const range = document.createRange();
       range.setStart(text, offset);
       range.collapse(true);
       const selection = getSelection();
       selection.removeAllRanges();
       selection.addRange(range);
       content.focus();`,
    );
    await insertText(driver, 'X');
    await driver.wait(async () => (await driver.executeScript('return window.__typeset.length')) > 0, 60000);
    await driver.wait(async () => (await driver.executeScript(previewState)).pending === 0, 60000);
    // A later edit outside the equations, rendered in full, shows that the first edit's render is
    // over; it typesets nothing itself.
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await insertText(driver, 'Done.');
    await driver.wait(async () => (await previewHas('Done.')) && (await driver.executeScript(previewState)).pending === 0, 60000);
    assert.deepEqual(await driver.executeScript('return window.__typeset'), ['EX = mc^2']);
  } finally {
    await app.stop();
  }
});

const CONTAINED = [
  '> $$',
  '> \\begin{equation}',
  '> a = 1 \\label{q1}',
  '> \\end{equation}',
  '> $$',
  '',
  '- item',
  '',
  '  \\begin{equation}',
  '  b = 2 \\label{l1}',
  '  \\end{equation}',
  '',
  '\\begin{align}',
  'c &= 3 \\\\',
  '% d &= 4 \\label{gone} \\\\',
  'e &= 5 \\label{r2}',
  '\\end{align}',
  '',
  'See $\\eqref{q1}$, $\\eqref{l1}$ and $\\eqref{r2}$; *![icon](missing.png)* stays in italics.',
  '',
].join('\n');

test('equations in a quote and a list item, and rows beside a comment, are numbered where they stand', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await insertText(driver, CONTAINED);
    await driver.wait(async () => (await driver.executeScript(previewState)).pictures === 3, 120000);
    await driver.wait(async () => (await driver.executeScript(previewState)).pending === 0, 60000);
    const state = await driver.executeScript(previewState);
    assert.deepEqual(state.errors, []);
    assert.deepEqual(state.numbers, [['(1)', ''], ['(2)', ''], ['(3)', ''], ['(4)', 'eq-r2']]);
    assert.deepEqual(state.references, [['(1)', 'eq-q1'], ['(2)', 'eq-l1'], ['(4)', 'eq-r2']]);
    // Every reference leads to the equation it names, inside the quote and the list too.
    const targets = await driver.executeScript(
      `return ['eq-q1', 'eq-l1', 'eq-r2'].map((id) => {
         const target = ${PREVIEW}.getRootNode().getElementById(id);
         if (!target?.closest('.preview-document .mjx-eq')) return null;
         return target.closest('blockquote, li')?.tagName ?? 'top level';
       })`,
    );
    assert.deepEqual(targets, ['BLOCKQUOTE', 'LI', 'top level']);
    assert.equal(await driver.executeScript(`return ${PREVIEW}.querySelectorAll('em > img').length`), 1);
    app.screenshot('equations-in-containers');
  } finally {
    await app.stop();
  }
});

test('a restored document typeset in an earlier session shows every equation without loading MathJax', async () => {
  const text = `${DOCUMENT}\nA typo: $\\frac{1}{$.\n`;
  const settled = `
    const body = ${PREVIEW};
    return !!body && body.querySelectorAll('.mjx-eq svg').length === 2 && !body.querySelector('.mjx-eq[data-pending]');`;
  const loaded = 'return !!document.querySelector(\'script[src^="/mathjax/"]\') || !!window.MathJax';
  const html = `return ${PREVIEW}.innerHTML`;
  // The records in the page's store of kept pictures; opened without creating it.
  const keptRecords = `
    return new Promise((resolve) => {
      const request = indexedDB.open('sorvane-equation-pictures');
      request.onupgradeneeded = () => request.transaction.abort();
      request.onerror = () => resolve(0);
      request.onsuccess = () => {
        const database = request.result;
        const count = database.transaction('pictures', 'readonly').objectStore('pictures').count();
        count.onsuccess = () => resolve(count.result);
        count.onerror = () => resolve(0);
        count.transaction.oncomplete = () => database.close();
      };
    });`;
  const first = await startSorvane({ keepHome: true });
  const home = first.home;
  let before;
  try {
    await first.reopenLibraryDocuments({ 'Restored.md': text });
    assert.ok(await waitFor(() => first.driver.executeScript(settled), 120000), 'the first session typeset the document');
    assert.equal(await first.driver.executeScript(loaded), true);
    before = { state: await first.driver.executeScript(previewState), html: await first.driver.executeScript(html) };
    assert.equal(before.state.errors.length, 1);
    // The pictures are written a moment after typesetting pauses: wait until both pictures, the
    // typo's message and their index are in the window's database.
    assert.ok(await waitFor(async () => (await first.driver.executeScript(keptRecords)) >= 4, 30000), 'the pictures were kept');
  } finally {
    await first.stop();
  }
  const second = await startSorvane({ home });
  try {
    assert.ok(await waitFor(() => second.driver.executeScript(settled), 60000), 'the second session showed every equation');
    assert.deepEqual(await second.driver.executeScript(previewState), before.state);
    assert.equal(await second.driver.executeScript(html), before.html);
    assert.equal(await second.driver.executeScript(loaded), false);
    second.screenshot('equations-restored');
  } finally {
    await second.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
