import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { referenceDocument } from '../../../../bench/page/reference-document';
import { analyzeEquations } from '../document/math/numbering';
import type { PdfImageSource } from '../shell/ports';
import { exportPdfBase64 } from './pdf-render';

const noImages: PdfImageSource = {
  getImageEntry: () => undefined,
  findImageByBlobUrl: () => undefined,
  imageResolutionError: () => undefined,
};
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

describe('a real PDF of the reference document', () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-pdf-'));
  let text = '';
  let fonts = '';
  let info = '';
  let imageErrors: { href: string; message: string }[] = [];
  beforeAll(async () => {
    const exported = await exportPdfBase64(referenceDocument(), 'Spectral estimates', folder, {
      images: noImages,
      // The figures are found; one web image is not.
      resolveImage: async (href) => {
        if (href === 'figures/figure-3.png') throw new Error('Image download failed with status 404 Not Found');
        return { dataUrl: `data:image/png;base64,${PNG}` };
      },
    });
    imageErrors = exported.imageErrors;
    const file = join(folder, 'paper.pdf');
    writeFileSync(file, Buffer.from(exported.base64, 'base64'));
    // To look at the PDF: SORVANE_KEEP_PDF=<path> copies it there.
    if (process.env.SORVANE_KEEP_PDF) copyFileSync(file, process.env.SORVANE_KEEP_PDF);
    text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
    fonts = execFileSync('pdffonts', [file], { encoding: 'utf8' });
    info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  }, 180_000);
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('has the title, the author and a footer on every page', () => {
    expect(info).toMatch(/^Title:\s+Spectral estimates$/m);
    expect(info).toMatch(/^Author:\s+Sorvane$/m);
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)![1]);
    expect(pages).toBeGreaterThan(10);
    const pageTexts = text.split('\f').filter((page) => page.trim() !== '');
    expect(pageTexts).toHaveLength(pages);
    pageTexts.forEach((page, i) => expect(page.trimEnd().split('\n').at(-1)!.trim()).toBe(`${i + 1} / ${pages}`));
  });

  it('prints every equation number of the preview', () => {
    const numbers = new Set<string>();
    const analysis = analyzeEquations(referenceDocument());
    for (const printed of analysis.labels.values()) numbers.add(printed);
    expect(numbers.size).toBeGreaterThan(20);
    for (const number of numbers) expect(text, number).toContain(number);
    // Every numbered equation, labelled or not: the numbering runs from (1) to the last without a gap.
    const highest = Math.max(...[...text.matchAll(/\((\d+)\)/g)].map((m) => Number(m[1])).filter((n) => n < 1000));
    for (let n = 1; n <= highest; n++) expect(text, `(${n})`).toContain(`(${n})`);
  });

  it('embeds the Fira faces, and only them', () => {
    const rows = fonts.split('\n').slice(2).filter(Boolean);
    expect(rows.length).toBeGreaterThan(0);
    for (const row of rows) {
      expect(row).toMatch(/Fira(Sans|Mono)/);
      expect(row).toMatch(/\byes\s+yes\b/); // embedded, subset
    }
    expect(fonts).toMatch(/FiraSans-Regular/);
    expect(fonts).toMatch(/FiraMono/);
  });

  it('names the image that could not be embedded and keeps its placeholder', () => {
    expect(imageErrors).toEqual([{ href: 'figures/figure-3.png', message: 'Image download failed with status 404 Not Found' }]);
    expect(text).toContain('[Image: ');
  });

  it('prints the code and the display equations as their source text', () => {
    expect(text).toContain('def solve(A, b, tol=1e-10):');
    expect(text).toContain('References');
    // A numbered display equation: its TeX source, then its number on the closing line.
    expect(text).toMatch(/\\begin\{equation\}/);
    expect(text).toMatch(/\\end\{equation\}\s+\(\d+\)/);
  });
});

// The grey levels of a PGM picture (binary, 8 bits).
function readPgm(bytes: Buffer): { width: number; height: number; at: (x: number, y: number) => number } {
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 64).toString('latin1'))!;
  const [width, height, offset] = [Number(header[1]), Number(header[2]), header[0].length];
  return { width, height, at: (x, y) => bytes[offset + y * width + x] };
}

describe('the end of a proof', () => {
  it('is drawn as a filled mark at the right of the text column', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'sorvane-proof-'));
    try {
      const { base64 } = await exportPdfBase64(':::proof\nIt holds.\n:::', 'Proof', folder, { images: noImages });
      const file = join(folder, 'proof.pdf');
      writeFileSync(file, Buffer.from(base64, 'base64'));
      // At 72 dots per inch a pixel is a point: the text column runs from 60 to 535.28.
      execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', '1', '-l', '1', file, join(folder, 'page')]);
      const page = readPgm(readFileSync(join(folder, 'page-1.pgm')));
      const dark: [number, number][] = [];
      for (let y = 0; y < 200; y++) for (let x = 500; x < 540; x++) if (page.at(x, y) < 128) dark.push([x, y]);
      expect(dark.length).toBeGreaterThan(20);
      const xs = dark.map(([x]) => x);
      const ys = dark.map(([, y]) => y);
      const [left, right, top, bottom] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
      expect(right).toBeLessThanOrEqual(536);
      // Filled, not the outline of a missing glyph's box.
      expect(dark.length / ((right - left + 1) * (bottom - top + 1))).toBeGreaterThan(0.8);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }, 60_000);
});

describe('the geometry of quotes and tables', () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-geometry-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));
  async function pdfOf(markdown: string, name: string): Promise<string> {
    const { base64 } = await exportPdfBase64(markdown, name, folder, { images: noImages });
    const file = join(folder, `${name}.pdf`);
    writeFileSync(file, Buffer.from(base64, 'base64'));
    return file;
  }

  it('draws the quote bar 4 points wide at the left of the text column', async () => {
    const file = await pdfOf('> A quoted line.', 'quote');
    // At 72 dots per inch a pixel is a point: the text column starts at 60.
    execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', '1', '-l', '1', file, join(folder, 'quote')]);
    const page = readPgm(readFileSync(join(folder, 'quote-1.pgm')));
    // The bar is the accent colour, darker than the page and lighter than the text: the columns
    // of the row band where the quote stands that are mostly bar.
    const rows = Array.from({ length: 160 }, (_, y) => y).filter((y) => page.at(61, y) < 200);
    expect(rows.length).toBeGreaterThan(10);
    const barColumns = Array.from({ length: 20 }, (_, i) => 56 + i).filter((x) => rows.filter((y) => page.at(x, y) < 200).length > rows.length * 0.8);
    expect(barColumns).toEqual([60, 61, 62, 63]);
  }, 60_000);

  // Every cell printed, in order, inside the text column (60 to 535.28 points), at the top level,
  // in a quote (whose table once widened to its widest word and pushed cells off the page) and in
  // a list; so many columns that their padding, and then their text, must shrink.
  it.each([
    [17, ''],
    [18, ''],
    [30, ''],
    [40, ''],
    [60, ''],
    [150, ''],
    [20, '> '],
    [40, '> '],
    [30, '- '],
  ])('keeps a table of %i columns (under %j) inside the text column, every cell printed', async (columns, container) => {
    const head = Array.from({ length: columns }, (_, i) => `Heading${i}`);
    const body = Array.from({ length: columns }, (_, i) => `Temperature${i}`);
    // Every third cell of the body, the last among them, is code, which has a face and a size of its own.
    const cells = body.map((cell, i) => ((columns - 1 - i) % 3 === 0 ? `\`${cell}\`` : cell));
    const lines = [`| ${head.join(' | ')} |`, `|${head.map(() => '---').join('|')}|`, `| ${cells.join(' | ')} |`];
    const markdown = lines.map((line, i) => (i === 0 || container === '> ' ? container : ' '.repeat(container.length)) + line).join('\n');
    const file = await pdfOf(markdown, `table-${columns}-${container.trim() === '>' ? 'quote' : container.trim() === '-' ? 'list' : 'top'}`);
    const boxes = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
    // The words above the footer (the page ends at 841.89 points, its text at 769.89).
    const words = [...boxes.matchAll(/xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"/g)]
      .map((match) => ({ left: Number(match[1]), top: Number(match[2]), right: Number(match[3]) }))
      .filter((word) => word.top < 769.89);
    expect(words.length).toBeGreaterThanOrEqual(2 * columns);
    expect(Math.min(...words.map((word) => word.left))).toBeGreaterThanOrEqual(60);
    expect(Math.max(...words.map((word) => word.right))).toBeLessThanOrEqual(535.28);
    // A word wider than its column is broken, not lost: the text of the cells, read in order.
    const text = execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, '');
    expect(text).toContain(head.join('') + body.join(''));
  }, 60_000);
});
