// References in the real window: clicking a cross-reference to a theorem, figure, table or
// equation, an \eqref, or a citation scrolls the preview to what it names. Every label holds a
// ":", the way writers namespace them, so the anchors carry one too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PREVIEW, startSorvane, insertText, openUntitledDocument, waitFor, scrollSettled } from './harness.mjs';

// Enough text between the references and their targets that no target starts in view.
const filler = (name) =>
  Array.from({ length: 14 }, (_, i) => `${name} paragraph ${i + 1}: words that push the next target well below the fold.`).join('\n\n');

const DOCUMENT = [
  '# References',
  '',
  'See [@thm:main], [@fig:plot], [@tbl:data], [@eq:energy], $\\eqref{eq:energy}$ and [@knuth:84, p. 7].',
  '',
  filler('Before the theorem'),
  '',
  ':::theorem Energy bound {#thm:main}',
  'The energy never grows.',
  ':::',
  '',
  filler('Before the figure'),
  '',
  '![A plot](plot.png){#fig:plot}',
  '',
  filler('Before the table'),
  '',
  'Table: Measurements {#tbl:data}',
  '| step | energy |',
  '|------|--------|',
  '| 1    | 4.2    |',
  '',
  filler('Before the equation'),
  '',
  '$$E = \\int |\\nabla u|^2 \\label{eq:energy}$$',
  '',
  filler('Before the references'),
  '',
  '[@knuth:84]: Donald E. Knuth. *The TeXbook*. 1984.',
  '',
].join('\n');

// Each reference link by its text, and the element its anchor names.
const CASES = [
  { kind: 'theorem', link: 'a.cite[data-anchor="thm-thm:main"]', text: 'Theorem 1', target: 'thm-thm:main' },
  { kind: 'figure', link: 'a.cite[data-anchor="fig-fig:plot"]', text: 'Figure 1', target: 'fig-fig:plot' },
  { kind: 'table', link: 'a.cite[data-anchor="tbl-tbl:data"]', text: 'Table 1', target: 'tbl-tbl:data' },
  { kind: 'equation', link: 'a.cite[data-anchor="eq-eq:energy"]', text: 'Equation (1)', target: 'eq-eq:energy' },
  { kind: '\\eqref', link: 'a.eq-ref[data-anchor="eq-eq:energy"]', text: '(1)', target: 'eq-eq:energy' },
  { kind: 'citation', link: 'a.cite[data-anchor="ref-knuth:84"]', text: '[1, p. 7]', target: 'ref-knuth:84' },
];

// Whether the element with the id lies (at least partly) inside the preview's visible box.
const targetInView = `
  const preview = document.querySelector('.preview-body');
  const target = ${PREVIEW}?.getRootNode().getElementById(arguments[0]);
  if (!preview || !target) return null;
  const box = preview.getBoundingClientRect();
  const rect = target.getBoundingClientRect();
  return rect.bottom > box.top && rect.top < box.bottom && rect.height > 0;`;

test('clicking a reference in the preview scrolls to its target', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await insertText(driver, DOCUMENT);

    // Wait for every link and target, and for the equation's picture, so the layout is final.
    const ready = await waitFor(
      () =>
        driver.executeScript(
          `const body = ${PREVIEW};
           return !!body && body.querySelectorAll('.mjx-eq svg').length === 1 &&
             body.querySelectorAll('.mjx-eq[data-pending]').length === 0 &&
             arguments[0].every((c) => body.querySelector(c.link) && body.getRootNode().getElementById(c.target));`,
          CASES,
        ),
      120000,
    );
    assert.ok(ready, 'the preview shows every reference and target');
    const address = await driver.getCurrentUrl();

    for (const { kind, link, text, target } of CASES) {
      await driver.executeScript('document.querySelector(".preview-body").scrollTop = 0');
      await scrollSettled(driver);
      assert.equal(await driver.executeScript(targetInView, target), false, `${kind}: target starts out of view`);
      const element = await driver.executeScript(`return ${PREVIEW}.querySelector(arguments[0])`, link);
      assert.equal((await driver.executeScript('return arguments[0].textContent', element)).trim(), text, kind);
      await element.click();
      await waitFor(() => driver.executeScript(targetInView, target), 5000);
      await scrollSettled(driver);
      assert.equal(await driver.executeScript(targetInView, target), true, `${kind}: clicking scrolls to ${target}`);
      assert.equal(await driver.getCurrentUrl(), address, `${kind}: the link is not followed`);
    }
  } finally {
    await app.stop();
  }
});
