// MathJax started in Node from the same installed version the page serves, for the tests and
// benchmarks that need real typesetting output.

import { createRequire } from 'node:module';
import { LazyLibrary } from '../../lazy-library';
import { MATHJAX_OPTIONS, setMathJaxLoader, type MathJaxObject } from '../mathjax';

const nodeMathJax = new LazyLibrary(() => {
  const mathJax = createRequire(import.meta.url)('mathjax') as { init(config: object): Promise<MathJaxObject> };
  return mathJax.init({
    ...MATHJAX_OPTIONS,
    loader: { load: ['input/tex', 'output/svg'] },
    // A lite document of MathJax's own, also where a test environment provides a DOM.
    startup: { typeset: false, document: '' },
  });
});

/** Starts MathJax in Node once (TeX input, SVG output, the page's settings). */
export function startNodeMathJax(): Promise<MathJaxObject> {
  return nodeMathJax.get();
}

/** Makes the page's typesetting use MathJax in Node. */
export function useNodeMathJax(): void {
  setMathJaxLoader(startNodeMathJax);
}
