import { describe, expect, it } from 'vitest';
import { codeBlockSvg, tableImageSvg, type TableInput } from './block-images';

// The lines of a code picture: each text element's tspans as [x, text] pairs.
function codeLines(svg: string): [string, string][][] {
  return [...svg.matchAll(/<text y="[^"]*" xml:space="preserve">(.*?)<\/text>/g)].map((line) =>
    [...line[1].matchAll(/<tspan x="([^"]*)"[^>]*>([^<]*)<\/tspan>/g)].map((span) => [span[1], span[2]]),
  );
}

describe('codeBlockSvg', () => {
  it.each([
    ['an unknown language is uncoloured and has no label', 'x = 1', 'nosuch', 1, null],
    ['a capitalised fence word finds the language and labels it with its display name', 'x = 1', 'python', 1, 'Python'],
    ['trailing line breaks are dropped, inner empty lines keep their height', 'a\n\nb\n\n\n', '', 3, null],
  ])('%s', (_, code, language, lines, label) => {
    const image = codeBlockSvg(code, language.toLowerCase(), 'light');
    expect(image.width).toBe(680);
    expect(image.height).toBe(40 + 22 * lines);
    expect(image.svg.match(/<text y=/g)).toHaveLength(lines);
    const found = /text-anchor="end"[^>]*>([^<]*)</.exec(image.svg)?.[1] ?? null;
    expect(found).toBe(label);
  });

  it('colours keywords from the palette of its theme', () => {
    expect(codeBlockSvg('def f(): pass', 'python', 'light').svg).toContain('fill="#D73A49">def</tspan>');
    expect(codeBlockSvg('def f(): pass', 'python', 'dark').svg).toContain('fill="#FF7B72">def</tspan>');
    expect(codeBlockSvg('x', 'nosuch', 'dark').svg).toContain('fill="#0D1117" stroke="#30363D"');
  });

  it('advances a tab after two characters to column 4', () => {
    expect(codeLines(codeBlockSvg('ab\tc', '', 'light').svg)).toEqual([[['24.00', 'ab  c']]]);
    // Leading spaces are not written: they move the text to its column.
    expect(codeLines(codeBlockSvg('\tx', '', 'light').svg)).toEqual([[[(24 + 8.4 * 4).toFixed(2), 'x']]]);
  });

  it('wraps an 80-character line indented by four spaces under a six-space indent', () => {
    const code = `    ${'word '.repeat(15)}${'x'.repeat(1)}`.slice(0, 80);
    const lines = codeLines(codeBlockSvg(code, '', 'light').svg);
    expect(lines).toHaveLength(2);
    const [first] = lines[0];
    expect(first[0]).toBe((24 + 8.4 * 4).toFixed(2));
    expect(4 + first[1].length).toBeLessThanOrEqual(75);
    expect(lines[1][0][0]).toBe((24 + 8.4 * 6).toFixed(2));
  });

  it('escapes the code and decodes the highlighter entities once', () => {
    const svg = codeBlockSvg('if (a < b && c > "d") {}', 'javascript', 'light').svg;
    expect(svg).toContain('&lt;');
    expect(svg).toContain('&amp;&amp;');
    expect(svg).not.toContain('&amp;lt;');
    expect(svg).not.toMatch(/<tspan[^>]*>[^<]*<(?!\/tspan)/);
  });
});

// A measurer with a fixed advance per character, bold slightly wider.
const measure = (text: string, weight: 400 | 700) => text.length * (weight === 700 ? 9 : 8);

describe('tableImageSvg', () => {
  it.each<[string, TableInput, (svg: string, width: number, height: number) => void]>([
    ['a narrow table stays narrower than 680', { header: ['a', 'b'], rows: [['1', '2']], align: [] }, (_, width) => {
      expect(width).toBe(9 + 28 + 9 + 28);
    }],
    ['a short body row is padded with empty cells', { header: ['a', 'b', 'c'], rows: [['1']], align: [] }, (svg) => {
      expect(svg.match(/<text /g)).toHaveLength(6);
    }],
    ['a table without columns has one empty column, a character wide', { header: [], rows: [], align: [] }, (svg, width, height) => {
      expect(width).toBe(10 + 28);
      expect(height).toBe(42);
      expect(svg).toContain('<text x="14.00" y="25.50" font-weight="700"');
    }],
    ['right and centre alignments anchor their text', { header: ['left', 'mid', 'right'], rows: [], align: ['left', 'center', 'right'] }, (svg) => {
      expect(svg).toMatch(/text-anchor="middle"[^>]*>mid</);
      expect(svg).toMatch(/text-anchor="end"[^>]*>right</);
      expect(svg).not.toMatch(/text-anchor="[^"]*"[^>]*>left</);
    }],
    ['a very long word is broken across lines', { header: ['h'], rows: [['x'.repeat(200)]], align: [] }, (svg, width, height) => {
      expect(width).toBeLessThanOrEqual(680);
      const pieces = [...svg.matchAll(/>(x+)</g)].map((m) => m[1]);
      expect(pieces.length).toBeGreaterThan(1);
      expect(pieces.join('')).toBe('x'.repeat(200));
      expect(height).toBe(42 + 20 + 22 * pieces.length);
    }],
    ['text is escaped', { header: ['<a & b>'], rows: [], align: [] }, (svg) => {
      expect(svg).toContain('&lt;a &amp; b&gt;');
    }],
  ])('%s', (_, table, check) => {
    const image = tableImageSvg(table, 'light', measure);
    check(image.svg, image.width, image.height);
    expect(image.svg).toContain(`viewBox="0 0 ${image.width} ${image.height}"`);
  });

  // Columns of three words each, and a header of column names.
  const wide = (columns: number, cell: (c: number) => string): TableInput => ({
    header: Array.from({ length: columns }, (_, c) => cell(c)),
    rows: [Array.from({ length: columns }, (_, c) => cell(c + 1))],
    align: [],
  });

  it.each<[string, TableInput]>([
    ['one column', wide(1, (c) => `cell ${c} text`)],
    ['25 columns', wide(25, (c) => `cell ${c} text`)],
    ['60 columns', wide(60, (c) => `cell ${c} text`)],
    ['60 columns of long words', wide(60, () => 'x'.repeat(40))],
    ['empty cells', wide(3, () => '')],
    ['30 columns of empty cells', wide(30, () => '')],
    ['empty cells beside very long words', { header: ['', 'y'.repeat(300), 'z'.repeat(300)], rows: [['', '', '']], align: [] }],
  ])('gives %s positive finite widths in a picture at most 680 wide', (_, table) => {
    const image = tableImageSvg(table, 'light', measure);
    expect(image.width).toBeGreaterThan(0);
    expect(image.width).toBeLessThanOrEqual(680);
    expect(image.height).toBeGreaterThan(0);
    const numbers = [...image.svg.matchAll(/\b(?:x|y|x1|x2|y1|y2|width|height)="([^"]*)"/g)].map((m) => Number(m[1]));
    expect(numbers.every(Number.isFinite)).toBe(true);
    expect(image.svg).not.toMatch(/="-|NaN|Infinity/);
    // Every column has room for text beside its padding: the columns are read off the
    // vertical rules, in the units of the picture's layout.
    const laidOut = Number(/viewBox="0 0 ([^ ]*) /.exec(image.svg)![1]);
    const rules = [...image.svg.matchAll(/<line x1="([^"]*)" y1="0.00"/g)].map((m) => Number(m[1]) - 0.5);
    const edges = [0, ...rules, laidOut];
    expect(rules).toHaveLength(Math.max(...[table.header, ...table.rows].map((row) => row.length)) - 1);
    edges.slice(1).forEach((edge, c) => expect(edge - edges[c] - 28, `column ${c}`).toBeGreaterThan(0));
  });

  it('shares the space by the words when the whole cells do not fit', () => {
    const long = 'lorem ipsum dolor sit amet '.repeat(8).trim();
    const image = tableImageSvg({ header: ['k', 'text'], rows: [['key', long]], align: [] }, 'dark', measure);
    expect(image.width).toBe(680);
    expect(image.svg).toContain('fill="#161B22"');
  });
});
