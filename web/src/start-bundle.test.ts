import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The frame paints from the start bundle: what main.ts reaches through static imports. The heavy
// libraries belong to chunks loaded later (the areas, diagrams, equations, PDF export), so a static
// import that drags one of them in undoes the fast first paint without failing anything else.

const here = dirname(fileURLToPath(import.meta.url));

const HEAVY_PACKAGES = [
  '@codemirror/',
  '@lezer/',
  'highlight.js',
  'marked',
  'dompurify',
  'mermaid',
  'mathjax',
  'pdfmake',
  'katex',
];

// Statements that load a module when the importing one loads: `import x from`, `import 'x'`,
// `export ... from`; never `import type`, an import of types only, or a dynamic import().
const STATIC_IMPORT = /(?:^|[\n;])\s*(import|export)\s+(type\s+)?([^'";]*?)\s*(?:from\s*)?['"]([^'"]+)['"]/g;

function typesOnly(clause: string): boolean {
  const names = /\{([^}]*)\}/.exec(clause);
  if (!names || clause.replace(names[0], '').replace(/,/g, '').trim() !== '') return false;
  const parts = names[1].split(',').map((part) => part.trim()).filter(Boolean);
  return parts.length > 0 && parts.every((part) => part.startsWith('type '));
}

function staticImports(source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(STATIC_IMPORT)) {
    const [, keyword, typeKeyword, clause, specifier] = match;
    if (typeKeyword || typesOnly(clause)) continue;
    if (keyword === 'export' && !/\bfrom\b/.test(match[0])) continue;
    found.push(specifier);
  }
  return found;
}

function resolveLocal(from: string, specifier: string): string | null {
  const base = join(dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.svelte.ts`, `${base}.js`, join(base, 'index.ts')];
  return candidates.find((candidate) => existsSync(candidate) && statSync(candidate).isFile()) ?? null;
}

/** The packages a module reaches through static imports, following the page's own modules. */
function packagesReachedFrom(entry: string): Map<string, string> {
  const packages = new Map<string, string>();
  const seen = new Set<string>();
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    if (!/\.(ts|js|svelte)$/.test(file)) continue;
    for (const specifier of staticImports(readFileSync(file, 'utf8'))) {
      if (specifier.startsWith('.')) {
        const resolved = resolveLocal(file, specifier);
        if (resolved) queue.push(resolved);
      } else if (!packages.has(specifier)) {
        packages.set(specifier, file.slice(here.length + 1));
      }
    }
  }
  return packages;
}

function heavyOf(packages: Map<string, string>): string[] {
  return [...packages]
    .filter(([name]) => HEAVY_PACKAGES.some((heavy) => name === heavy || name.startsWith(heavy.endsWith('/') ? heavy : `${heavy}/`)))
    .map(([name, importer]) => `${name} (imported by ${importer})`);
}

describe('the start bundle', () => {
  it('reaches none of the heavy libraries through static imports', () => {
    expect(heavyOf(packagesReachedFrom(join(here, 'main.ts')))).toEqual([]);
  });

  it('leaves the editor, the highlighter and the Markdown renderer to the areas loaded later', () => {
    const lazy = heavyOf(packagesReachedFrom(join(here, 'areas.ts'))).map((line) => line.split(' ')[0]);
    for (const name of ['@codemirror/view', 'highlight.js/lib/common', 'marked', 'dompurify']) {
      expect(lazy).toContain(name);
    }
  });

  it('reads static imports and skips type-only and dynamic ones', () => {
    const source = [
      "import { mount } from 'svelte';",
      "import './app.css';",
      "import type { EditorView } from '@codemirror/view';",
      "import { type Token } from 'marked';",
      "import hljs, { type HLJSApi } from 'highlight.js/lib/common';",
      "export { renderPreviewHtml } from './lib/editor/preview';",
      "export const later = () => import('./areas');",
    ].join('\n');
    expect(staticImports(source)).toEqual(['svelte', './app.css', 'highlight.js/lib/common', './lib/editor/preview']);
  });
});
