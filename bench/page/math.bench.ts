// @vitest-environment jsdom
// Equations of the reference document: the numbering pass that every preview render runs,
// typesetting every distinct formula with an empty cache (MathJax in Node, the same version the
// page serves), and re-hydrating the preview after a keystroke, when every picture but an edited
// one comes from the cache.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import { hydrateEquations } from '../../web/src/lib/editor/math/hydrate';
import { renderTexSvg } from '../../web/src/lib/editor/math/mathjax';
import { analyzeEquations, collectEquations } from '../../web/src/lib/document/math/numbering';
import { EquationScope } from '../../web/src/lib/document/math/placeholders';
import { findMathSpans } from '../../web/src/lib/document/math/spans';
import { startNodeMathJax, useNodeMathJax } from '../../web/src/lib/editor/math/testing/node-mathjax';

const text = referenceDocument();
const equations = collectEquations(text);

// The preview's placeholders for a text, as the renderer writes them, in a fresh root.
function placeholders(markdown: string): HTMLElement {
  const root = document.createElement('div');
  const scope = new EquationScope();
  root.innerHTML = scope.run(markdown, () => findMathSpans(markdown, scope.placeholderHtml));
  document.body.replaceChildren(root);
  return root;
}

const identity = (svg: string) => svg;

useNodeMathJax();
await startNodeMathJax();
await hydrateEquations(placeholders(text), identity);

describe(`equations of the reference document (${equations.length} distinct formulas)`, () => {
  bench('analyzeEquations', () => {
    analyzeEquations(text);
  });

  bench(
    'typeset every formula, cold',
    async () => {
      for (const equation of equations) await renderTexSvg(equation.tex, equation.display, equation.preamble);
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );

  let typed = 0;
  bench('re-hydrate after a keystroke in the prose', async () => {
    const at = text.indexOf('\n\n', text.length >> 1);
    const edited = text.slice(0, at) + (typed++ % 2 ? ' a' : ' b') + text.slice(at);
    await hydrateEquations(placeholders(edited), identity);
  });

  let edits = 0;
  bench('re-hydrate after a keystroke inside one equation', async () => {
    const at = text.indexOf('\\int_{\\Omega}', text.length >> 1);
    const edited = `${text.slice(0, at)}x_{${edits++}}${text.slice(at)}`;
    await hydrateEquations(placeholders(edited), identity);
  });
});
