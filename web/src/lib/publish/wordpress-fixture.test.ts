// The builder's WordPress HTML for a document with every construct, kept in a file that the real
// WordPress suite publishes as an author (whose posts WordPress passes through wp_kses_post): the
// two tests together show that WordPress keeps every tag and attribute the builder writes.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { collectEquations, equationKey } from '../document/math/numbering';
import { blockImageKey, buildPublishHtml, type BlockImageOptions } from './post-html';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = join(here, '../../../../tests/wordpress/fixtures/every-construct.html');

describe('the WordPress post of every construct', () => {
  it('is the HTML the real WordPress suite publishes', () => {
    const markdown = readFileSync(join(here, 'testing/every-construct.md'), 'utf8');
    const picture = (name: string) => ({ url: `https://cdn.example/${name}.png`, width: 320.4, height: 40.5 });
    const equations = new Map(collectEquations(markdown).map((eq, i) => [equationKey(eq), picture(`eq${i}`)]));
    const options: BlockImageOptions = { code: 'text', tables: 'text', diagrams: true, map: new Map() };
    const sql = { language: 'sql', code: 'select 1 < 2;' };
    options.map.set(blockImageKey(sql, { ...options, code: 'light' }) as string, picture('sql'));
    const built = buildPublishHtml(markdown, new Map([['img/figure.png', 'https://cdn.example/figure.png']]), equations,
      { ...options, code: 'light' }, { platform: 'wordpress', title: 'Every construct' });
    expect(built.missingImages).toEqual([]);
    expect(built.missingEquations).toEqual([]);
    expect(built.pendingBlocks).toEqual([{ language: 'js', code: 'const answer = 6 * 7;' }]);
    expect(built.html + '\n').toBe(readFileSync(fixture, 'utf8'));
  });
});
