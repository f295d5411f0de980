// TeX commands whose MathJax extensions load on demand (\color, \cancel, \boldsymbol) typeset in
// the real window: the extension scripts come from the page's own assets, pass the page's
// content-security policy, and run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PREVIEW, startSorvane, insertText, openUntitledDocument } from './harness.mjs';

const DOCUMENT = [
  '# Extensions',
  '',
  'Red $\\color{red}{x}$, struck $\\cancel{y}$ and bold $\\boldsymbol{\\alpha}$.',
  '',
].join('\n');

const previewState = `
  const body = ${PREVIEW};
  const picture = (tex) => [...body.querySelectorAll('.mjx-eq')].find((e) => e.dataset.tex === tex)?.querySelector('svg');
  return {
    pictures: body.querySelectorAll('.mjx-eq svg').length,
    errors: [...body.querySelectorAll('.mjx-eq[data-error]')].map((e) => e.textContent),
    red: !!picture('\\\\color{red}{x}')?.querySelector('g[fill="red"]'),
    struck: !!picture('\\\\cancel{y}')?.querySelector('[data-mml-node="menclose"]'),
    bold: !!picture('\\\\boldsymbol{\\\\alpha}')?.querySelector('[data-c="1D736"]'),
    scripts: [...document.scripts].map((s) => s.src).filter((src) => src.includes('/extensions/')).sort(),
    violations: window.__violations,
  };`;

test('\\color, \\cancel and \\boldsymbol load their extensions from the page and typeset', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await driver.executeScript(`
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));`);
    await openUntitledDocument(driver);
    await insertText(driver, DOCUMENT);
    const settled = async () => {
      const state = await driver.executeScript(previewState);
      return state.pictures + state.errors.length === 3;
    };
    await driver.wait(settled, 120000);
    const state = await driver.executeScript(previewState);
    assert.deepEqual(state.errors, []);
    assert.deepEqual(state.violations, []);
    assert.deepEqual(
      { red: state.red, struck: state.struck, bold: state.bold },
      { red: true, struck: true, bold: true },
    );
    assert.deepEqual(state.scripts, [
      'sorvane://app/mathjax/input/tex/extensions/boldsymbol.js',
      'sorvane://app/mathjax/input/tex/extensions/cancel.js',
      'sorvane://app/mathjax/input/tex/extensions/color.js',
      'sorvane://app/mathjax/input/tex/extensions/enclose.js',
    ]);
  } finally {
    await app.stop();
  }
});
