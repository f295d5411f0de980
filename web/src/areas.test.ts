// @vitest-environment jsdom
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { assembleAreas } from './areas';
import { Page } from './lib/shell/page.svelte';
import { AREA_NAMES, type PagePortSet } from './lib/shell/ports';

// Every port of the page, provided by its area once the page is assembled.
const PORT_LIST = {
  explorer: 'provided',
  images: 'provided',
  preview: 'provided',
  statistics: 'provided',
  publish: 'provided',
  git: 'provided',
  clone: 'provided',
  grammar: 'provided',
  exports: 'provided',
  backups: 'provided',
} as const;

const here = dirname(fileURLToPath(import.meta.url));
// Where ports are declared, stood in for and provided: a use there keeps no member alive.
const DECLARING = new Set([
  'lib/shell/ports.ts',
  'lib/shell/page-ports.svelte.ts',
  'lib/shell/testing/ports.ts',
]);

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|svelte)$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : [];
  });
}

describe('the page ports', () => {
  it('lists every port as provided once the page is assembled', () => {
    const page = new Page();
    assembleAreas(page);
    expect(page.ports.status()).toEqual(PORT_LIST);
    expect(Object.keys(PORT_LIST)).toEqual([...AREA_NAMES]);
    page.dispose();
  });

  it('has no dead member: each is reached through its area somewhere in the page', () => {
    const page = new Page();
    const code = sources(here)
      .filter((path) => !DECLARING.has(relative(here, path)))
      .map((path) => readFileSync(path, 'utf8'))
      .join('\n');
    const dead = AREA_NAMES.flatMap((area) =>
      Object.keys(page.ports[area] as PagePortSet[typeof area]).flatMap((member) =>
        new RegExp(`\\b${area}\\s*\\.\\s*${member}\\b`).test(code) ? [] : [`${area}.${member}`],
      ),
    );
    expect(dead).toEqual([]);
    page.dispose();
  });
});
