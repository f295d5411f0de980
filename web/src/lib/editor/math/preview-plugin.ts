// The preview's math plugin: the document's math plugin, with the hydration of the preview's
// equations and MathJax loaded as soon as a render writes an equation that has no picture yet.

import { mathPlugin, type MathPlugin } from '../../document/math/plugin';
import type { Equation } from '../../document/types';
import { hydrateEquations, pictureKey, pictureShownWithoutTypesetting, showCachedEquations } from './hydrate';
import { keptEquations } from './kept-pictures';
import { loadMathJax } from './mathjax';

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

/** A math plugin with a scope of its own, for the parser of one preview. */
export function previewMathPlugin(): MathPlugin {
  return { ...mathPlugin(loadTypesetterEarly), hydrate: hydrateEquations, hydrateAtOnce: showCachedEquations };
}
