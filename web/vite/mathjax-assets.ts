// Serves MathJax from the page's own assets at /mathjax/: the combined TeX-to-SVG script and the
// TeX extensions it loads on demand (\color, \cancel, ...), copied from the installed package at
// build time and served from it by the dev server. The library is never part of the start
// bundle: the page loads the script only when a document has math.

import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { Plugin } from 'vite';

const MOUNT = '/mathjax/';

function mathJaxFiles(): { root: string; files: string[] } {
  const root = path.dirname(createRequire(import.meta.url).resolve('mathjax/es5/tex-svg.js'));
  const extensions = readdirSync(path.join(root, 'input/tex/extensions'))
    .filter((name) => name.endsWith('.js'))
    .map((name) => `input/tex/extensions/${name}`);
  return { root, files: ['tex-svg.js', ...extensions] };
}

/** The Vite plugin that puts MathJax under /mathjax/ in the build and the dev server. */
export function mathJaxAssets(): Plugin {
  return {
    name: 'sorvane-mathjax-assets',
    configureServer(server) {
      const { root, files } = mathJaxFiles();
      const served = new Set(files);
      server.middlewares.use(MOUNT, (request, response, next) => {
        const file = (request.url ?? '').split('?')[0].replace(/^\//, '');
        if (!served.has(file)) return next();
        response.setHeader('Content-Type', 'text/javascript');
        response.end(readFileSync(path.join(root, file)));
      });
    },
    generateBundle() {
      const { root, files } = mathJaxFiles();
      for (const file of files) {
        this.emitFile({ type: 'asset', fileName: MOUNT.slice(1) + file, source: readFileSync(path.join(root, file)) });
      }
    },
  };
}
