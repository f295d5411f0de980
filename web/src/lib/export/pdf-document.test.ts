import { describe, expect, it } from 'vitest';
import { referenceDocument, REFERENCE_COUNTS } from '../../../../bench/page/reference-document';
import { charactersSearchedBy } from '../document/testing/searched';
import { breakLongRuns, buildPdfDocument, PAGE, PDF_COLOURS, PROOF_MARK_SVG, type PdfNode } from './pdf-document';

// Inline code sits on the code background; math prints in the same face and ink without it.
const CODE = { font: 'FiraMono', fontSize: 9.5, color: '#111827', background: '#F3F4F6' };
const MATH = { font: 'FiraMono', fontSize: 9.5, color: '#111827' };
const content = async (markdown: string, options = {}) => (await buildPdfDocument(markdown, options)).content;

// Every node of a definition, depth first.
function nodes(value: unknown): Record<string, unknown>[] {
  if (Array.isArray(value)) return value.flatMap(nodes);
  if (value === null || typeof value !== 'object') return [];
  const node = value as Record<string, unknown>;
  return [node, ...Object.values(node).flatMap(nodes)];
}

// The text a node prints, pieces joined.
function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.map(textOf).join('');
  if (value && typeof value === 'object') {
    const node = value as Record<string, unknown>;
    if ('text' in node) return textOf(node.text);
    if ('stack' in node) return textOf(node.stack);
  }
  return '';
}

// Every text a definition prints, in order, lists and tables included.
function printed(value: unknown): string {
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.map(printed).join('');
  if (value && typeof value === 'object') {
    const node = value as Record<string, unknown>;
    for (const key of ['text', 'stack', 'ul', 'ol']) if (key in node) return printed(node[key]);
    if ('table' in node) return printed((node.table as { body: unknown }).body);
  }
  return '';
}

describe('buildPdfDocument', () => {
  it('sets up an A4 page with the fonts, styles and a footer of page numbers', async () => {
    const definition = await buildPdfDocument('text', { title: '  ' });
    expect(definition.pageSize).toBe('A4');
    expect(definition.pageMargins).toEqual([60, 64, 60, 72]);
    expect(definition.info).toEqual({ title: 'Untitled', author: 'Sorvane', creator: 'Sorvane' });
    expect(definition.defaultStyle).toEqual({ font: 'FiraSans', fontSize: 11, lineHeight: 1.5, color: '#1F2937', alignment: 'justify' });
    expect(definition.footer(2, 3)).toEqual({ text: '2 / 3', alignment: 'center', fontSize: 9, color: '#9CA3AF', margin: [0, 14, 0, 0] });
    expect(definition.styles.codeBlock).toMatchObject({ font: 'FiraMono', fontSize: 9, preserveLeadingSpaces: true });
  });

  it.each<[string, string, PdfNode[]]>([
    ['a heading', '## Intro', [{ text: ['Intro'], style: 'heading2' }]],
    ['a paragraph', 'Some **bold** `code`', [{
      text: ['Some ', { text: 'bold', bold: true }, ' ', { text: 'code', ...CODE }],
      margin: [0, 0, 0, 10],
    }]],
    ['an image that could not be resolved', '![A cat](cat.png)', [{
      text: '[Image: A cat]', italics: true, color: PDF_COLOURS.faint, alignment: 'center', margin: [0, 8, 0, 10],
    }]],
    ['a numbered display equation and a reference to it', '$$\na \\label{x}\n$$\n\n$$\nb \\label{y}\n$$\n\nSee $\\eqref{y}$.', [
      { text: [{ text: '$$\na \\label{x}\n$$', ...MATH }, '    (1)'], alignment: 'center', margin: [0, 4, 0, 10] },
      { text: [{ text: '$$\nb \\label{y}\n$$', ...MATH }, '    (2)'], alignment: 'center', margin: [0, 4, 0, 10] },
      { text: ['See ', '(2)', '.'], margin: [0, 0, 0, 10] },
    ]],
    ['inline math beside inline code', 'Let $x_1$ be `x1`.', [{
      text: ['Let ', { text: '$x_1$', ...MATH }, ' be ', { text: 'x1', ...CODE }, '.'],
      margin: [0, 0, 0, 10],
    }]],
    ['a diagram as its source', '```mermaid\ngraph TD\n```', [{ text: 'graph TD', style: 'codeBlock' }]],
    ['a definitions block prints nothing', '$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$', []],
    ['a rule across the page', '---', [{
      canvas: [{ type: 'line', x1: 0, y1: 0, x2: PAGE.contentWidth, y2: 0, lineWidth: 0.8, lineColor: '#D1D5DB' }],
      margin: [0, 12, 0, 16],
    }]],
  ])('%s', async (_, markdown, expected) => {
    expect(await content(markdown)).toEqual(expected);
  });

  it('prints a display equation as its source, then four spaces and the numbers of its numbered rows', async () => {
    const found = await content('\\begin{align}\na &= b \\\\\nc &= d \\notag \\\\\ne &= f\n\\end{align}\n\n$$\nx\n$$');
    expect(found).toEqual([
      { text: [{ text: '\\begin{align}\na &= b \\\\\nc &= d \\notag \\\\\ne &= f\n\\end{align}', ...MATH }, '    (1) (2)'], alignment: 'center', margin: [0, 4, 0, 10] },
      { text: [{ text: '$$\nx\n$$', ...MATH }], alignment: 'center', margin: [0, 4, 0, 10] },
    ]);
  });

  it('prints a code block as its raw code in the code block style, without highlighting, however long', async () => {
    expect(await content('```python\ndef f(x):\n    return x  # <b>\n```')).toEqual([
      { text: 'def f(x):\n    return x  # <b>', style: 'codeBlock' },
    ]);
    const long = Array.from({ length: 60 }, (_, i) => `line ${i}`).join('\n');
    expect(await content('```\n' + long + '\n```')).toEqual([{ text: long, style: 'codeBlock' }]);
  });

  it('cuts a run of code without a space that is wider than the block into lines as wide as the block', async () => {
    // Fira Mono at 9 points: 88 characters across the page, fewer inside a list item.
    const run = 'x'.repeat(200);
    expect(await content('```\nshort line\n  ' + run + ' end\n```')).toEqual([
      { text: `short line\n  ${'x'.repeat(88)}\n${'x'.repeat(88)}\n${'x'.repeat(24)} end`, style: 'codeBlock' },
    ]);
    const [list] = await content('- item\n\n  ```\n  ' + run + '\n  ```');
    expect(textOf((list as { ul: { stack: unknown[] }[] }).ul[0].stack[1]).split('\n').map((line) => line.length)).toEqual([85, 85, 30]);
    // A character beyond the 16-bit range is never cut in two.
    expect(breakLongRuns('😀'.repeat(5), 2)).toBe('😀😀\n😀😀\n😀');
  });

  it('embeds a resolved image and reports one that failed, keeping its placeholder', async () => {
    const errors: unknown[] = [];
    const found = await content('![a](ok.png)\n\n![b](https://x.test/b.png)', {
      resolveImage: async (href: string) => {
        if (href === 'ok.png') return { dataUrl: 'data:image/png;base64,AAAA' };
        throw new Error('Image download failed with status 404 Not Found');
      },
      onImageError: (error: unknown) => errors.push(error),
    });
    expect(found[0]).toEqual({ image: 'data:image/png;base64,AAAA', fit: [475.28, 640], alignment: 'center', margin: [0, 8, 0, 10] });
    expect(textOf(found[1])).toBe('[Image: b]');
    expect(errors).toEqual([{ href: 'https://x.test/b.png', message: 'Image download failed with status 404 Not Found' }]);
  });

  it('draws a quote as a bar 4 points wide beside the quote, without other lines or padding', async () => {
    const [quote] = (await content('> Quoted *words*.\n>\n> - a list')) as Record<string, unknown>[];
    expect(quote).toMatchObject({
      table: {
        widths: ['100%'],
        body: [[
          { stack: [{ text: ['Quoted ', { text: 'words', italics: true }, '.'] }, { ul: [{ text: ['a list'] }] }], italics: true, color: PDF_COLOURS.muted, margin: [10, 6, 0, 6] },
        ]],
      },
      margin: [0, 8, 0, 12],
    });
    const layout = quote.layout as Record<string, (i: number, node: unknown) => unknown>;
    expect(typeof layout).toBe('object');
    for (const side of ['hLineWidth', 'paddingLeft', 'paddingRight', 'paddingTop', 'paddingBottom']) {
      expect([0, 1].map((i) => layout[side](i, quote)), side).toEqual([0, 0]);
    }
    expect([0, 1].map((i) => layout.vLineWidth(i, quote))).toEqual([4, 0]);
    expect(layout.vLineColor(0, quote)).toBe(PDF_COLOURS.accent);
  });

  // Star columns are widened by pdfmake to the widest word of any column once they do not all
  // fit, which runs a table of many columns off the page: each column takes its equal share of
  // the width, and a word wider than its column breaks.
  it.each([2, 3, 17, 18, 30])('gives a table of %i columns equal shares of the width', async (columns) => {
    const cells = Array.from({ length: columns }, (_, i) => `Temperature${i}`);
    const markdown = `| ${cells.join(' | ')} |\n|${cells.map(() => '---').join('|')}|\n| ${cells.join(' | ')} |`;
    const [table] = (await content(markdown)) as { table: { widths: unknown[] } }[];
    expect(table.table.widths).toEqual(cells.map(() => `${100 / columns}%`));
  });

  // Each column at least as wide as the widest glyph (1.5 em) of its text: the padding beside the
  // text shrinks first, to an eighth of the column, then the text; the lines take a quarter at most.
  it.each([
    [2, 0.5, 6, 9.5],
    [17, 0.5, 6, 9.5],
    [30, 0.5, 1.89, 7.55],
    [60, 0.5, 0.9, 3.59],
    [1000, 0.12, 0.04, 0.15],
  ])('gives a table of %i columns lines of %f, padding of %f and text of %f points', async (columns, line, padding, size) => {
    const cells = Array.from({ length: columns }, (_, i) => `c${i}`);
    const [table] = (await content(`| ${cells.join(' | ')} |\n|${cells.map(() => '---').join('|')}|\n| ${cells.join(' | ')} |`)) as Record<string, unknown>[];
    const layout = table.layout as Record<string, () => number>;
    const round = (n: number) => Math.round(n * 100) / 100;
    expect([layout.vLineWidth(), layout.paddingLeft(), layout.paddingRight(), table.fontSize as number].map(round)).toEqual([line, padding, padding, size]);
    // The narrowest column (the first or the last) holds its padding and the widest glyph.
    const narrowest = 475.28 / columns - 1.5 * layout.vLineWidth();
    expect(2 * layout.paddingLeft() + 1.5 * (table.fontSize as number)).toBeLessThanOrEqual(narrowest + 1e-9);
  });

  it('writes the code and math of a narrow table\'s cells as much smaller as its text', async () => {
    const cells = Array.from({ length: 60 }, (_, i) => (i === 0 ? '`code` $x$' : `c${i}`));
    const [table] = (await content(`| ${cells.join(' | ')} |\n|${cells.map(() => '---').join('|')}|`)) as { table: { body: { text: { fontSize?: number }[] }[][] }; fontSize: number }[];
    const sizes = table.table.body[0][0].text.map((piece) => piece.fontSize).filter((size) => size !== undefined);
    expect(sizes).toEqual([table.fontSize, table.fontSize]);
  });

  it('makes a pipe table with one header row, equal widths, the colours, lines, padding and margins', async () => {
    const [table] = (await content('| a | **b** $x^2$ |\n|:-:|--:|\n| 1 | 2 |\n| 3 |')) as Record<string, unknown>[];
    const header = { bold: true, color: PDF_COLOURS.ink, fillColor: PDF_COLOURS.tableHeader };
    expect(table).toMatchObject({
      table: {
        headerRows: 1,
        widths: ['50%', '50%'],
        body: [
          [{ text: ['a'], ...header }, { text: [{ text: 'b', bold: true }, ' ', { text: '$x^2$', ...MATH }], ...header }],
          [{ text: ['1'] }, { text: ['2'] }],
          [{ text: ['3'] }, { text: [] }],
        ],
      },
      fontSize: 9.5,
      alignment: 'left',
      margin: [0, 8, 0, 12],
    });
    const layout = table.layout as Record<string, () => unknown>;
    expect(Object.fromEntries(Object.entries(layout).map(([key, value]) => [key, value()]))).toEqual({
      hLineWidth: 0.5, vLineWidth: 0.5, hLineColor: '#D1D5DB', vLineColor: '#D1D5DB',
      paddingLeft: 6, paddingRight: 6, paddingTop: 4, paddingBottom: 4,
    });
  });

  // Every image of the document resolves to a data address named after it.
  const resolveAll = { resolveImage: async (href: string) => ({ dataUrl: `data:image/png;base64,${href}` }) };
  const picturesOf = (value: unknown) =>
    nodes(value).filter((node) => typeof node.image === 'string').map(({ image, link, fit }) => ({ image, link, fit }));

  it.each<[string, string, { image: string; link?: string; fit: number[] }[], string]>([
    ['a list item', '- item with ![pic](a.png) inside', [{ image: 'data:image/png;base64,a.png', fit: [461.28, 640] }], 'item with  inside'],
    ['a nested list item', '- outer\n  - inner ![n](f.png)', [{ image: 'data:image/png;base64,f.png', fit: [429.28, 640] }], 'outerinner '],
    ['a link', 'See [![logo](b.png)](https://x.test) here', [{ image: 'data:image/png;base64,b.png', link: 'https://x.test', fit: [475.28, 640] }], 'See  here'],
    ['a heading', '## Title ![i](c.png)', [{ image: 'data:image/png;base64,c.png', fit: [475.28, 640] }], 'Title '],
    ['a quote', '> quoted ![q](d.png) text', [{ image: 'data:image/png;base64,d.png', fit: [461.28, 640] }], 'quoted  text'],
    ['a table cell', '| a | b |\n|---|---|\n| ![t](e.png) | 2 |', [{ image: 'data:image/png;base64,e.png', fit: [224.89, 640] }], ''],
    ['a theorem title', ':::lemma Look ![g](g.png) {#l}\nBody.\n:::', [{ image: 'data:image/png;base64,g.png', fit: [475.28, 640] }], ''],
  ])('places an image inside %s', async (_, markdown, pictures, text) => {
    const errors: unknown[] = [];
    const found = await content(markdown, { ...resolveAll, onImageError: (error: unknown) => errors.push(error) });
    const placed = picturesOf(found).map((picture) => ({ ...picture, fit: picture.fit && (picture.fit as number[]).map((n) => Math.round(n * 100) / 100) }));
    expect(placed).toEqual(pictures.map((picture) => ({ link: undefined, ...picture })));
    if (text) expect(printed(found)).toBe(text);
    expect(errors).toEqual([]);
  });

  it('keeps the placeholder of an image it could not resolve in the text around it', async () => {
    const [list] = await content('- item with ![pic](a.png) inside');
    expect((list as { ul: unknown[] }).ul).toEqual([{
      text: ['item with ', { text: '[Image: pic]', italics: true, color: PDF_COLOURS.faint }, ' inside'],
      margin: [0, 0, 0, 4],
    }]);
  });

  it('names the images written as HTML, which the PDF leaves out with the HTML', async () => {
    const errors: unknown[] = [];
    const found = await content('<img src="x.png" alt="x">\n\ntext <img alt=y src=\'y.png\'> inline\n\n- <img src="z&amp;1.png">', {
      ...resolveAll,
      onImageError: (error: unknown) => errors.push(error),
    });
    expect(textOf(found)).toBe('text  inline');
    expect(errors).toEqual(['x.png', 'y.png', 'z&1.png'].map((href) => ({ href, message: 'images written as HTML are left out of the PDF' })));
  });

  it('numbers theorems, figures and tables as the preview does, and closes a proof', async () => {
    const markdown = [
      ':::lemma Key {#l}', 'Body.', ':::', '', ':::proof', 'Done.', ':::', '',
      '![Cat](c.png){#fig-c}', '', 'Table: Sizes {#tbl-s}', '', '| a | b |', '|---|---|', '| 1 | 2 |', '', 'See [@l], [@fig-c] and [@tbl-s].',
    ].join('\n');
    const found = await content(markdown);
    expect(textOf(found[0])).toBe('Lemma 1 (Key).Body.');
    expect(found[0]).toMatchObject({ italics: true });
    expect(textOf(found[1])).toBe('Proof.Done.');
    // The end-of-proof mark is drawn at the right, below the proof.
    expect((found[1] as { stack: unknown[] }).stack.at(-1)).toEqual({
      svg: PROOF_MARK_SVG, width: 6.6, height: 16.5, alignment: 'right', margin: [0, -6, 0, 10],
    });
    expect(textOf(found[3])).toBe('Figure 1: Cat');
    expect(textOf(found[4])).toBe('Table 1: Sizes');
    expect(found[5]).toMatchObject({ table: { headerRows: 1, widths: ['50%', '50%'] }, fontSize: 9.5 });
    expect(textOf(found[6])).toBe('See Lemma 1, Figure 1 and Table 1.');
  });

  it('numbers a text with CRLF line ends as the same text with LF line ends', async () => {
    const lines = ['\\begin{align}', 'b &= 2 \\label{y} \\\\', 'c &= 3', '\\end{align}', '', ':::theorem T {#t}', 'Body', ':::', '', 'See $\\eqref{y}$ and [@t].'];
    const found = await content(lines.join('\r\n'));
    expect(found).toEqual(await content(lines.join('\n')));
    expect(textOf(found.at(-1))).toBe('See (1) and Theorem 1.');
  });

  it('numbers a theorem and a figure that stand in a list item, as the preview and the LaTeX do', async () => {
    const markdown = ['- :::lemma Key {#l}', '  Body.', '  :::', '- ![Cat](c.png){#fig-c}', '', ':::lemma Next', ':::', '', 'See [@l] and [@fig-c].'].join('\n');
    const found = await content(markdown);
    expect(textOf((found[0] as { ul: unknown }).ul)).toBe('Lemma 1 (Key).Body.[Image: Cat]Figure 1: Cat');
    expect(textOf(found[1])).toBe('Lemma 2 (Next).');
    expect(textOf(found.at(-1))).toBe('See Lemma 1 and Figure 1.');
  });

  it.each([
    ['tight', '- [x] done\n- [ ] to *do*'],
    ['loose', '- [X] done\n\n- [ ] to *do*'],
  ])('keeps the boxes of a %s task list, ticked or not', async (_, markdown) => {
    const [list] = await content(markdown);
    expect(((list as { ul: unknown[] }).ul).map(textOf)).toEqual(['[x] done', '[ ] to do']);
  });

  it('builds the reference document: every display equation, code block and table, and the references', async () => {
    const definition = await buildPdfDocument(referenceDocument(), { title: 'Spectral estimates' });
    const all = nodes(definition.content);
    const styles = all.map((node) => node.style);
    expect(styles.filter((style) => style === 'heading1')).toHaveLength(1);
    expect(all.filter((node) => node.style === 'heading2' && textOf(node) === 'References')).toHaveLength(1);
    const numbered = all.filter((node) => Array.isArray(node.text) && (node.text as unknown[]).some((piece) => typeof piece === 'string' && /^ {4}\(\d+\)/.test(piece)));
    expect(numbered.length).toBeGreaterThan(50);
    // No pictures but the end-of-proof marks: code and diagrams are text.
    expect(all.filter((node) => typeof node.svg === 'string')).toHaveLength(REFERENCE_COUNTS.theorems / 2);
    expect(all.filter((node) => node.style === 'codeBlock')).toHaveLength(REFERENCE_COUNTS.codeBlocks + REFERENCE_COUNTS.diagrams);
    expect(all.filter((node) => node.table && (node.table as { headerRows?: number }).headerRows === 1)).toHaveLength(REFERENCE_COUNTS.tables);
    expect(JSON.stringify(definition.content.at(-1))).toContain('Author0');
  });
});

// Many spans on one long line: the definition reads each character a bounded number of times,
// where a search to the end of the line from every span would read the line once per span.
describe('the definition of one long line', () => {
  it.each([
    ['inline math', '$a$ ', 4000, '$a$'],
    ['math and citations in one paragraph', 'As shown in [@k1] the value $x_1$ grows [@k2, p. 3] and $y$ too. ', 400, '[1]'],
    // Each a block of its own: every block asks where the line it starts on ends.
    ['display math blocks', '$$a$$ ', 4000, '$$a$$'],
  ])('%s: each character is searched a bounded number of times', async (_name, unit, count, shown) => {
    const text = `${unit.repeat(count)}\n\n[@k1]: First.\n[@k2]: Second.\n`;
    const { result, characters } = await charactersSearchedBy(() => buildPdfDocument(text));
    expect(printed(result.content)).toContain(shown);
    expect(characters).toBeLessThan(64 * text.length);
  });
});
