// MathJax's settings in the typesetting worker, given before its scripts run (the worker imports
// this module first), and MathJax once it has started there.

import { MATHJAX_OPTIONS, MATHJAX_ROOT, type MathJaxObject } from './typeset';

/** MathJax in this worker, once every component has loaded and it has started. */
export const mathJaxStarted = new Promise<MathJaxObject>((resolve, reject) => {
  (globalThis as unknown as { MathJax?: unknown }).MathJax = {
    ...MATHJAX_OPTIONS,
    loader: {
      paths: { mathjax: MATHJAX_ROOT },
      load: ['adaptors/liteDOM', 'input/tex', 'output/svg'],
      // MathJax's scripts are classic ones that register themselves on the global MathJax
      // object; as modules they run the same. The worker imports those it needs at start with
      // its own module, all fetched at once; TeX extensions (\color, \cancel) come the same way
      // when a formula first uses one.
      require: (url: string) => import(/* @vite-ignore */ url),
    },
    startup: {
      typeset: false,
      ready() {
        const mathJax = (globalThis as unknown as { MathJax: MathJaxObject }).MathJax;
        mathJax.startup.defaultReady();
        mathJax.startup.promise.then(() => resolve(mathJax), reject);
      },
    },
  };
});
