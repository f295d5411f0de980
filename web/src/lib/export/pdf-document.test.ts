import { describe, expect, it } from 'vitest';
import { referenceDocument, REFERENCE_COUNTS } from '../../../../bench/page/reference-document';
import { buildPdfDocument, PAGE, PDF_COLOURS, type PdfNode } from './pdf-document';

const CODE = { font: 'FiraMono', fontSize: 9.5, color: '#111827', background: '#F3F4F6' };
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
      text: ['Some ', { text: 'bold', bold: true }, ' ', { text: 'code', font: 'FiraMono', fontSize: 9.5, color: '#111827', background: '#F3F4F6' }],
      margin: [0, 0, 0, 10],
    }]],
    ['an image that could not be resolved', '![A cat](cat.png)', [{
      text: '[Image: A cat]', italics: true, color: PDF_COLOURS.faint, alignment: 'center', margin: [0, 8, 0, 10],
    }]],
    ['a numbered display equation and a reference to it', '$$\na \\label{x}\n$$\n\n$$\nb \\label{y}\n$$\n\nSee $\\eqref{y}$.', [
      { text: [{ text: '$$\na \\label{x}\n$$', ...CODE }, '    (1)'], alignment: 'center', margin: [0, 4, 0, 10] },
      { text: [{ text: '$$\nb \\label{y}\n$$', ...CODE }, '    (2)'], alignment: 'center', margin: [0, 4, 0, 10] },
      { text: ['See ', '(2)', '.'], margin: [0, 0, 0, 10] },
    ]],
    ['a diagram as its source', '```mermaid\ngraph TD\n```', [{ text: 'graph TD', style: 'codeBlock' }]],
    ['a definitions block prints nothing', '$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$', []],
    ['a rule across the page', '---', [{
      canvas: [{ type: 'line', x1: 0, y1: 0, x2: PAGE.contentWidth, y2: 0, lineWidth: 0.8, lineColor: '#D1D5DB' }],
      margin: [0, 12, 0, 16],
    }]],
  ])('%s', async (_, markdown, expected) => {
    expect(await content(markdown)).toEqual(expected);
  });

  it('shows a typeset equation with each row number on its row, and keeps the source where typesetting failed', async () => {
    const found = await content('\\begin{align}\na &= b \\\\\nc &= d \\notag \\\\\ne &= f\n\\end{align}\n\n$$\nx\n$$', {
      typesetEquation: async (equation: { tex: string }) =>
        equation.tex.includes('align') ? { svg: '<svg/>', width: 100, height: 60, rowBaselines: [15, 30, 45] } : null,
    });
    const [numbers] = found as { columns: { stack?: { text: string; margin: number[] }[] }[] }[];
    const lines = numbers.columns[2].stack!.map((line) => [line.text, line.margin[1]]);
    expect(lines.map(([text]) => text)).toEqual(['(1)', '(2)']);
    expect(lines[0][1]).toBeCloseTo(15 - 10.3);
    expect(lines[1][1]).toBeCloseTo(45 - 10.3 - (15 - 10.3 + 13.2));
    expect(numbers.columns[1]).toEqual({ width: 100, svg: '<svg/>' });
    expect(found[1]).toEqual({ text: [{ text: '$$\nx\n$$', ...CODE }], alignment: 'center', margin: [0, 4, 0, 10] });
  });

  it('draws a code block as a picture across the content width, and a block taller than a page as text', async () => {
    const [picture] = await content('```python\nx = 1\n```');
    expect(picture).toMatchObject({ width: PAGE.contentWidth });
    expect((picture as { svg: string }).svg).toContain('font-family="Fira Mono"');
    const long = Array.from({ length: 60 }, (_, i) => `line ${i}`).join('\n');
    expect(await content('```\n' + long + '\n```')).toEqual([{ text: long, style: 'codeBlock' }]);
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

  it('numbers theorems, figures and tables as the preview does, and closes a proof', async () => {
    const markdown = [
      ':::lemma Key {#l}', 'Body.', ':::', '', ':::proof', 'Done.', ':::', '',
      '![Cat](c.png){#fig-c}', '', 'Table: Sizes {#tbl-s}', '', '| a | b |', '|---|---|', '| 1 | 2 |', '', 'See [@l], [@fig-c] and [@tbl-s].',
    ].join('\n');
    const found = await content(markdown);
    expect(textOf(found[0])).toBe('Lemma 1 (Key).Body.');
    expect(found[0]).toMatchObject({ italics: true });
    expect(textOf(found[1])).toBe('Proof.Done.∎');
    expect(textOf(found[3])).toBe('Figure 1: Cat');
    expect(textOf(found[4])).toBe('Table 1: Sizes');
    expect(found[5]).toMatchObject({ table: { headerRows: 1, widths: ['*', '*'] }, fontSize: 9.5 });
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
    expect(all.filter((node) => typeof node.svg === 'string')).toHaveLength(REFERENCE_COUNTS.codeBlocks);
    expect(all.filter((node) => node.style === 'codeBlock')).toHaveLength(REFERENCE_COUNTS.diagrams);
    expect(all.filter((node) => node.table && (node.table as { headerRows?: number }).headerRows === 1)).toHaveLength(REFERENCE_COUNTS.tables);
    expect(JSON.stringify(definition.content.at(-1))).toContain('Author0');
  });
});
