// The math area's plugin for a Markdown parser: the two math extensions, the equation scope every
// render runs in, and the hydration of the preview's equations.

import type { MarkdownPlugin } from '../markdown';
import './math.css';
import { hydrateEquations, pictureKey, pictureShownWithoutTypesetting, showCachedEquations } from './hydrate';
import { keptEquations } from './kept-pictures';
import { loadMathJax } from './mathjax';
import { EquationScope, mathExtensions } from './placeholders';
import { listMathSpans } from './spans';
import type { Equation, MathSpan } from '../types';

// The equation analysis reads the math spans alone, in order.
const sameSpans = (a: MathSpan[], b: MathSpan[]): boolean =>
  a.length === b.length && a.every((span, i) => span.tex === b[i].tex && span.display === b[i].display);

// MathJax starts loading when a render writes the first equation that has no picture yet, so
// that its script arrives while the rest of the preview renders and is shown, not after; a
// document whose pictures were all kept from an earlier session never loads it. A failed load is
// tried again when the equations are typeset.
let typesetterAsked = false;
function loadTypesetterEarly(equation: Equation): void {
  if (typesetterAsked) return;
  const key = pictureKey(equation.tex, equation.display, equation.preamble ?? '');
  const shown = pictureShownWithoutTypesetting(key);
  if (shown === null) {
    // The kept pictures' index is still being read.
    void keptEquations().ready().then(() => loadTypesetterEarly(equation));
    return;
  }
  if (shown) return;
  typesetterAsked = true;
  void loadMathJax().catch(() => undefined);
}

/** The math plugin of one parser, with the equation scope its extensions resolve against. */
export interface MathPlugin extends MarkdownPlugin {
  readonly scope: EquationScope;
}

/** A math plugin with a scope of its own, for one parser. */
export function mathPlugin(): MathPlugin {
  const scope = new EquationScope();
  return {
    scope,
    extensions: mathExtensions(scope, loadTypesetterEarly),
    withScope: (markdown, run, sameAs) => scope.run(markdown, run, sameAs),
    numbering: () => scope.numbering(),
    steadyNumbering: () => scope.steadyNumbering(),
    sameFindings: (before, after) => sameSpans(listMathSpans(before), listMathSpans(after)),
    hydrate: hydrateEquations,
    hydrateAtOnce: showCachedEquations,
  };
}
