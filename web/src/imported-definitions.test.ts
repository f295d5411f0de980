// The definitions an imported LaTeX article brings, typeset by MathJax itself: every equation of
// the imported document typesets with the preamble the importer made, and nothing in it stands
// undefined (MathJax draws an unknown command's name in red).
import { beforeAll, describe, expect, it } from 'vitest';
import { collectEquations } from './lib/document/math/numbering';
import { renderTexSvg } from './lib/editor/math/mathjax';
import { startNodeMathJax, useNodeMathJax } from './lib/editor/math/testing/node-mathjax';
import { latexToMarkdown } from './lib/latex/importer';
import { importerWarnings as w } from './lib/latex/vocabulary';

beforeAll(async () => {
  useNodeMathJax();
  await startNodeMathJax();
}, 120_000);

const article = [
  '\\documentclass{article}',
  '\\usepackage{amsmath,bm}',
  '\\let\\oldvec\\vec',
  '\\renewcommand{\\vec}[1]{\\oldvec{\\mathbf{#1}}}',
  '\\let\\bm=\\boldsymbol',
  '\\newcommand{\\vb}[1]{\\bm{#1}}',
  '\\let \\eps = \\varepsilon',
  '\\newcommand{\\R}{\\mathbb{R}}',
  '\\let\\reals\\R',
  '\\let\\originalleft\\left',
  '\\let\\originalright\\right',
  '\\renewcommand{\\left}{\\mathopen{}\\mathclose\\bgroup\\originalleft}',
  '\\renewcommand{\\right}{\\aftergroup\\egroup\\originalright}',
  '\\let\\oldsection\\section',
  '\\renewcommand{\\section}{\\oldsection*}',
  '\\begin{document}',
  '\\section{Setting}',
  '\\begin{equation}\\vec{u} + \\vb{x} = \\eps \\label{eq:a}\\end{equation}',
  'For $x \\in \\reals$ we have \\[ \\left( \\vb{x} \\right) \\in \\R. \\]',
  '\\end{document}',
].join('\n');

describe('an article whose macros are made with \\let', () => {
  it('typesets every equation with the definitions the importer kept', async () => {
    const { markdown, warnings } = latexToMarkdown(article);
    const equations = collectEquations(markdown);
    expect(equations.map((equation) => equation.tex)).toEqual([
      '\\begin{equation}\\vec{u} + \\vb{x} = \\eps \\end{equation}',
      'x \\in \\reals',
      '\\left( \\vb{x} \\right) \\in \\R.',
    ]);
    for (const equation of equations) {
      const svg = await renderTexSvg(equation.tex, equation.display, equation.preamble);
      expect(svg, equation.tex).not.toContain('fill="red"');
    }
    expect(warnings).toEqual([
      w.definitionWouldBreak('\\renewcommand{\\left}', '\\bgroup', '\\left'),
      w.definitionWouldBreak('\\renewcommand{\\right}', '\\aftergroup', '\\right'),
      w.letWithoutTarget('\\let\\oldsection\\section', '\\section'),
      w.definitionNeedsLeftOut('\\renewcommand{\\section}', '\\oldsection'),
    ]);
  });
});
