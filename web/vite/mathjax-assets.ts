// Serves MathJax from the page's own assets at /mathjax/: its start-up script, the components of
// its combined TeX-to-SVG script (each its own script, so that no one task evaluates them all) and
// the TeX extensions they load on demand (\color, \cancel, ...), copied from the installed package
// at build time and served from it by the dev server. The library is never part of the start
// bundle: the page loads the script only when a document has math.

import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { Plugin } from 'vite';

const MOUNT = '/mathjax/';

// The start-up script and the components the page loads (see `MATHJAX_COMPONENTS`), with the
// components they depend on.
const COMPONENTS = [
  'startup.js',
  'core.js',
  'input/tex.js',
  'output/svg.js',
  'output/svg/fonts/tex.js',
  'ui/menu.js',
  'a11y/assistive-mml.js',
];

function mathJaxFiles(): { root: string; files: string[] } {
  const root = path.dirname(createRequire(import.meta.url).resolve('mathjax/es5/startup.js'));
  const extensions = readdirSync(path.join(root, 'input/tex/extensions'))
    .filter((name) => name.endsWith('.js'))
    .map((name) => `input/tex/extensions/${name}`);
  return { root, files: [...COMPONENTS, ...extensions] };
}

// The served files by name and content, in one digest: pictures typeset by other files are not
// taken for this build's (see `TYPESETTING_BUILD`).
function filesDigest(): string {
  const { root, files } = mathJaxFiles();
  const hash = createHash('sha256');
  for (const file of files) hash.update(`${file}\n`).update(readFileSync(path.join(root, file)));
  return hash.digest('hex');
}

/**
 * The Vite plugin that puts MathJax under /mathjax/ in the build and the dev server, and names
 * the files it serves by their digest in `__MATHJAX_FILES__`.
 */
export function mathJaxAssets(): Plugin {
  return {
    name: 'sorvane-mathjax-assets',
    config: () => ({ define: { __MATHJAX_FILES__: JSON.stringify(filesDigest()) } }),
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
