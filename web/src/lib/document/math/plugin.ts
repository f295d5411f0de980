// The math plugin for a Markdown parser: the two math extensions and the equation scope every
// render runs in. The preview adds the hydration of its equations (editor/math/preview-plugin.ts).

import type { MarkdownPlugin } from '../markdown';
import { EquationScope, mathExtensions } from './placeholders';
import { listMathSpans } from './spans';
import type { Equation, MathSpan } from '../types';

// The equation analysis reads the math spans alone, in order.
const sameSpans = (a: MathSpan[], b: MathSpan[]): boolean =>
  a.length === b.length && a.every((span, i) => span.tex === b[i].tex && span.display === b[i].display);

/** The math plugin of one parser, with the equation scope its extensions resolve against. */
export interface MathPlugin extends MarkdownPlugin {
  readonly scope: EquationScope;
}

/**
 * A math plugin with a scope of its own, for one parser; `onEquation` hears each equation a
 * render writes.
 */
export function mathPlugin(onEquation?: (equation: Equation) => void): MathPlugin {
  const scope = new EquationScope();
  return {
    scope,
    extensions: mathExtensions(scope, onEquation),
    withScope: (markdown, run, sameAs) => scope.run(markdown, run, sameAs),
    numbering: () => scope.numbering(),
    steadyNumbering: () => scope.steadyNumbering(),
    sameFindings: (before, after) => sameSpans(listMathSpans(before), listMathSpans(after)),
  };
}
