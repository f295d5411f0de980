// The page's layers, bottom to top, and the check that every import of src/lib runs down or
// stays within its folder. A module may import from its own folder and from any lower layer;
// two folders on the same layer do not import each other.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

/** The layers, bottom to top: each names the folders of src/ that it holds. */
export const PAGE_LAYERS: readonly { name: string; folders: readonly string[] }[] = [
  // The helpers every layer may use: the files directly in lib/.
  { name: 'base', folders: ['lib'] },
  // The document model: text in, parsed document, numbering and analysis out; no DOM, no view.
  { name: 'document', folders: ['lib/document'] },
  // The page's frame and services: ports, bridge, core commands, the open documents.
  { name: 'shell', folders: ['lib/shell'] },
  // The areas, each on the shell and the document alone.
  { name: 'areas', folders: ['lib/backups', 'lib/editor', 'lib/export', 'lib/git', 'lib/images', 'lib/latex', 'lib/library'] },
  // The areas built on others: publishing draws the editor's pictures and the exports' block
  // images, the statistics page holds the backups' panel.
  { name: 'upper areas', folders: ['lib/clone', 'lib/grammar', 'lib/publish', 'lib/statistics'] },
  // The assembly: the main component, the start-up and the areas' chunk.
  { name: 'app', folders: [''] },
];

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/** Where a file of src/ sits: its folder among the layers' and that folder's layer, bottom 0. */
export function placeOf(srcPath: string): { folder: string; layer: number } | null {
  const parts = srcPath.split('/');
  // A file in lib/ itself, or in a top folder of lib/, or elsewhere in src/.
  const folder = parts[0] !== 'lib' ? '' : parts.length === 2 ? 'lib' : `lib/${parts[1]}`;
  const layer = PAGE_LAYERS.findIndex((candidate) => candidate.folders.includes(folder));
  return layer < 0 ? null : { folder, layer };
}

/** The module names a TypeScript or Svelte source imports: static, type-only, re-exported and dynamic. */
export function importsOf(source: string, svelte: boolean): string[] {
  const scripts = svelte ? [...source.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)].map((match) => match[1]) : [source];
  return scripts.flatMap((script) => ts.preProcessFile(script, true, true).importedFiles.map((file) => file.fileName));
}

/** Every .ts and .svelte file under a folder, as paths relative to src/ with "/" separators. */
function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.(ts|svelte)$/.test(entry.name))
    .map((entry) => relative(SRC, join(entry.parentPath, entry.name)).split(sep).join('/'));
}

/** One sentence per import of src/lib that runs up a layer or across to another folder of its own. */
export function layerViolations(files: { path: string; source: string }[]): string[] {
  const found: string[] = [];
  for (const file of files) {
    const from = placeOf(file.path);
    if (!from) {
      found.push(`${file.path} is in no layer: add its folder to PAGE_LAYERS`);
      continue;
    }
    for (const name of importsOf(file.source, file.path.endsWith('.svelte'))) {
      if (!name.startsWith('.')) continue;
      const target = relative(SRC, resolve(SRC, dirname(file.path), name.split('?')[0])).split(sep).join('/');
      // Files outside src/ (the benchmarks' documents, the core's catalogue) are data, not layers.
      if (target.startsWith('..')) continue;
      const to = placeOf(target);
      const layerName = (place: { folder: string; layer: number }) => `${PAGE_LAYERS[place.layer].name} (${place.folder || 'src'})`;
      if (!to) {
        found.push(`${file.path} imports '${name}', which is in no layer`);
      } else if (to.layer > from.layer) {
        found.push(`${file.path} imports '${name}': up from ${layerName(from)} to ${layerName(to)}`);
      } else if (to.layer === from.layer && to.folder !== from.folder) {
        found.push(`${file.path} imports '${name}': across ${PAGE_LAYERS[from.layer].name}, from ${from.folder} to ${to.folder}`);
      }
    }
  }
  return found;
}

describe('the layers of the page', () => {
  it('read every kind of import, in TypeScript and in Svelte', () => {
    const typescript = `import { a } from './static';
import type { B } from '../types';
import './side-effect.css';
export { c } from './re-exported';
import {
  d,
  e,
} from "./several-lines";
const loaded = await import('./dynamic');
import frame from './frame?worker&url';
// import { f } from './commented-out';`;
    expect(importsOf(typescript, false)).toEqual([
      './static',
      '../types',
      './side-effect.css',
      './re-exported',
      './several-lines',
      './dynamic',
      './frame?worker&url',
    ]);
    const svelte = "<script module>import { g } from './module';</script>\n<script lang=\"ts\">\n  import H from './H.svelte';\n  const i = import('./lazy');\n</script>\n<p>import x from './text'</p>";
    expect(importsOf(svelte, true)).toEqual(['./module', './H.svelte', './lazy']);
  });

  it('name the upward and the sideways imports, and the files in no layer', () => {
    const files = [
      { path: 'lib/document/markdown.ts', source: "import { pushAll } from '../arrays';\nimport { Page } from '../shell/page.svelte';" },
      { path: 'lib/editor/area.ts', source: "import { latexToMarkdown } from '../latex/importer';\nimport type { Tab } from '../shell/tab.svelte';" },
      { path: 'lib/shell/ports.ts', source: "const loaded = import('../editor/preview');" },
      { path: 'lib/publish/post-html.ts', source: "import { escapeHtml } from '../document/html';\nimport { codeBlockSvg } from '../export/block-images';" },
      { path: 'lib/unplaced/thing.ts', source: '' },
    ];
    expect(layerViolations(files)).toEqual([
      "lib/document/markdown.ts imports '../shell/page.svelte': up from document (lib/document) to shell (lib/shell)",
      "lib/editor/area.ts imports '../latex/importer': across areas, from lib/editor to lib/latex",
      "lib/shell/ports.ts imports '../editor/preview': up from shell (lib/shell) to areas (lib/editor)",
      'lib/unplaced/thing.ts is in no layer: add its folder to PAGE_LAYERS',
    ]);
  });

  it('give each top folder of lib/ a layer', () => {
    const folders = readdirSync(join(SRC, 'lib'), { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => `lib/${entry.name}`);
    const placed = PAGE_LAYERS.flatMap((layer) => layer.folders);
    expect(folders.filter((folder) => !placed.includes(folder))).toEqual([]);
    expect(placed.filter((folder) => folder.startsWith('lib/') && !folders.includes(folder))).toEqual([]);
  });

  it('are named, bottom to top, in the README.md of each top folder of lib/, its own in bold', () => {
    const unnamed = PAGE_LAYERS.flatMap((layer) =>
      layer.folders
        .filter((folder) => folder.startsWith('lib/'))
        .filter((folder) => {
          const names = PAGE_LAYERS.map((other) => (other === layer ? `**${other.name}**` : other.name));
          const readme = readFileSync(join(SRC, folder, 'README.md'), 'utf8').replace(/\s+/g, ' ');
          return !readme.includes(`bottom to top: ${names.join(' · ')}.`);
        }),
    );
    expect(unnamed).toEqual([]);
  });

  it('import nothing from a higher layer, nor from another folder of the same one', () => {
    const paths = sourceFiles(join(SRC, 'lib'));
    const files = paths.map((path) => ({ path, source: readFileSync(join(SRC, path), 'utf8') }));
    // The reader sees the dynamic imports too (the exports load their renderers at first use).
    expect(importsOf(readFileSync(join(SRC, 'lib/export/exports.svelte.ts'), 'utf8'), false)).toContain('./pdf-render');
    expect(layerViolations(files)).toEqual([]);
  });
});
