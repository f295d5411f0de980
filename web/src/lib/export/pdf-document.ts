// The PDF export's document builder: a Markdown document's tokens, read through the page's one
// parser in the preview's scopes, turned into a pdfmake document definition for an A4 page.
// Every number (equations, theorems, figures, tables, citations) is the preview's. Display
// equations are pictures with their numbers beside them when a typesetter is given (their TeX
// source otherwise); code blocks that fit on a page are highlighted pictures, and tables are
// pictures when a table picture maker is given and the picture fits.

import type { Token, Tokens } from 'marked';
import { fenceLanguage } from '../editor/highlight';
import { isDiagramLanguage } from '../editor/markdown';
import { numberedTheoremKinds, theoremTitles } from '../editor/science/blocks';
import { referencesMarkdown } from '../editor/science/citations';
import type {
  CitationToken,
  DocumentAnalysis,
  Equation,
  FigureToken,
  MathBlockToken,
  MathInlineToken,
  SvgImage,
  TableFigureToken,
  TheoremToken,
} from '../editor/types';
import { codeBlockSvg, type TableInput } from './block-images';
import { decodeEntities, withParsedDocument } from './parse';

/** Where an image could not be embedded, and why. */
export interface ImageError {
  href: string;
  message: string;
}

export const PAGE = {
  size: 'A4',
  margins: [60, 64, 60, 72] as [number, number, number, number],
  contentWidth: 475.28,
  imageBox: [475.28, 640] as [number, number],
} as const;

export const PDF_COLOURS = {
  ink: '#111827',
  body: '#1F2937',
  muted: '#4B5563',
  faint: '#9CA3AF',
  accent: '#B45309',
  link: '#1A6FB5',
  codeBackground: '#F3F4F6',
  codeInk: '#111827',
  line: '#D1D5DB',
  tableHeader: '#F3F4F6',
} as const;

/** The title and author fields of an exported PDF. */
export const PDF_AUTHOR = 'Sorvane';
export const UNTITLED = 'Untitled';

/** A table picture is drawn at this many points per CSS pixel of its SVG. */
const TABLE_SCALE = 0.7;

/** A display equation's picture in points, with the baselines of its rows from the top. */
export interface EquationPicture extends SvgImage {
  rowBaselines?: number[];
}

/** Equation numbers are set in the body size with single line spacing. */
const NUMBER_LINE = { fontSize: 11, height: 13.2, ascent: 10.3 } as const;

/** pdfmake's content nodes, as far as the builder writes them. */
export type PdfNode = Record<string, unknown> | string;
export type PdfText = Record<string, unknown> | string;

export interface PdfDocumentOptions {
  title?: string;
  /** An image address to a data URL; the default answers null (no picture). */
  resolveImage?: (href: string) => Promise<{ dataUrl: string } | null>;
  onImageError?: (error: ImageError) => void;
  /** A display equation's picture (its SVG sized in points), or null to print the TeX source. */
  typesetEquation?: (equation: Equation) => Promise<EquationPicture | null>;
  /** A table's picture, or null for a table of text. */
  tableImage?: (table: TableInput) => Promise<SvgImage | null>;
}

/** The pdfmake document definition of an export. */
export interface PdfDocumentDefinition {
  pageSize: string;
  pageMargins: [number, number, number, number];
  info: { title: string; author: string; creator: string };
  content: PdfNode[];
  defaultStyle: Record<string, unknown>;
  styles: Record<string, Record<string, unknown>>;
  footer: (currentPage: number, pageCount: number) => PdfNode;
}

export const PDF_STYLES: Record<string, Record<string, unknown>> = {
  heading1: { fontSize: 24, lineHeight: 1.25, margin: [0, 22, 0, 12], alignment: 'center', bold: true, color: PDF_COLOURS.ink },
  heading2: { fontSize: 18, lineHeight: 1.3, margin: [0, 18, 0, 8], alignment: 'left', bold: true, color: PDF_COLOURS.ink },
  heading3: { fontSize: 15, lineHeight: 1.3, margin: [0, 14, 0, 6], alignment: 'left', bold: true, color: PDF_COLOURS.ink },
  heading4: { fontSize: 13, margin: [0, 12, 0, 6], alignment: 'left', bold: true, color: PDF_COLOURS.ink },
  heading5: { fontSize: 12, margin: [0, 10, 0, 4], alignment: 'left', bold: true, color: PDF_COLOURS.ink },
  heading6: { fontSize: 11.5, margin: [0, 10, 0, 4], alignment: 'left', bold: true, color: PDF_COLOURS.ink },
  codeBlock: {
    fontSize: 9,
    lineHeight: 1.45,
    margin: [0, 10, 0, 12],
    alignment: 'left',
    font: 'FiraMono',
    color: PDF_COLOURS.codeInk,
    background: PDF_COLOURS.codeBackground,
    preserveLeadingSpaces: true,
  },
};

const CODE_INLINE = { font: 'FiraMono', fontSize: 9.5, color: PDF_COLOURS.codeInk, background: PDF_COLOURS.codeBackground };

type Style = Record<string, unknown>;

// What the walk over the tokens needs beside them: the images resolved before it, and the
// pictures made before it (both are asynchronous; the walk itself is not).
interface Resources {
  analysis: DocumentAnalysis;
  images: Map<string, string>;
  equations: Map<Equation, EquationPicture>;
  tables: Map<Tokens.Table, SvgImage>;
  resolved: Map<Token, Equation | null>;
}

function visit(tokens: readonly Token[], each: (token: Token) => void): void {
  for (const token of tokens) {
    each(token);
    const record = token as unknown as Record<string, unknown>;
    for (const key of ['tokens', 'items', 'titleTokens', 'captionTokens']) {
      const child = record[key];
      if (Array.isArray(child)) visit(child as Token[], each);
    }
    if (token.type === 'table') {
      const table = token as Tokens.Table;
      for (const cell of table.header) visit(cell.tokens, each);
      for (const row of table.rows) for (const cell of row) visit(cell.tokens, each);
    }
    if (token.type === 'tableFigure') visit([(token as unknown as TableFigureToken).table], each);
  }
}

function isMath(token: Token): boolean {
  return token.type === 'mathBlock' || token.type === 'mathInline';
}

/** The plain cell texts of a table, for its picture. */
export function tableInput(table: Tokens.Table): TableInput {
  const plain = (cell: Tokens.TableCell) => decodeEntities(cell.text);
  return {
    header: table.header.map(plain),
    rows: table.rows.map((row) => row.map(plain)),
    align: table.align.map((align) => align ?? 'left'),
  };
}

function equationNumbers(equation: Equation): string {
  if (equation.rowNumbers) return equation.rowNumbers.filter((n): n is string => n !== null).join(' ');
  return equation.number ?? '';
}

class PdfBuilder {
  constructor(private readonly resources: Resources) {}

  blocks(tokens: readonly Token[], nested = 0): PdfNode[] {
    return tokens.flatMap((token) => this.block(token, nested));
  }

  private block(token: Token, nested: number): PdfNode[] {
    switch (token.type) {
      case 'heading': {
        const heading = token as Tokens.Heading;
        return [{ text: this.inline(heading.tokens), style: `heading${heading.depth}` }];
      }
      case 'paragraph':
        return [this.paragraph((token as Tokens.Paragraph).tokens)];
      case 'text': {
        const text = token as Tokens.Text;
        return [{ text: text.tokens ? this.inline(text.tokens) : decodeEntities(text.text), margin: [0, 0, 0, 10] }];
      }
      case 'code':
        return [this.code(token as Tokens.Code)];
      case 'blockquote':
        return [this.blockquote(token as Tokens.Blockquote)];
      case 'list':
        return [this.list(token as Tokens.List, nested)];
      case 'table':
        return [this.table(token as Tokens.Table)];
      case 'hr':
        return [{
          canvas: [{ type: 'line', x1: 0, y1: 0, x2: PAGE.contentWidth, y2: 0, lineWidth: 0.8, lineColor: PDF_COLOURS.line }],
          margin: [0, 12, 0, 16],
        }];
      case 'theorem':
        return [this.theorem(token as unknown as TheoremToken)];
      case 'figure':
        return this.figure(token as unknown as FigureToken);
      case 'tableFigure': {
        const figure = token as unknown as TableFigureToken;
        return [this.caption('Table', figure.number, figure.captionTokens, [0, 8, 0, 0]), this.table(figure.table)];
      }
      case 'mathBlock':
        return this.displayMath(token);
      default:
        return [];
    }
  }

  private paragraph(tokens: readonly Token[]): PdfNode {
    const parts: PdfNode[] = [];
    let run: Token[] = [];
    const flush = () => {
      if (run.some((token) => token.type !== 'text' || /\S/.test((token as Tokens.Text).text))) {
        parts.push(...this.textRun(run));
      }
      run = [];
    };
    for (const token of tokens) {
      if (token.type === 'image') {
        flush();
        parts.push(this.image(token as Tokens.Image, true));
      } else {
        run.push(token);
      }
    }
    flush();
    if (parts.length === 0) return { text: '', margin: [0, 0, 0, 8] };
    return parts.length === 1 ? parts[0] : { stack: parts };
  }

  // A stretch of a paragraph between images: one text block, except that a numbered display
  // equation written inside the text stands apart as a block of its own.
  private textRun(tokens: readonly Token[]): PdfNode[] {
    const parts: PdfNode[] = [];
    let run: Token[] = [];
    const flush = () => {
      if (run.length > 0) parts.push({ text: this.inline(run), margin: [0, 0, 0, 10] });
      run = [];
    };
    for (const token of tokens) {
      const equation = token.type === 'mathInline' ? this.resources.resolved.get(token) : null;
      if (equation?.display && this.resources.equations.has(equation)) {
        flush();
        parts.push(...this.displayMath(token));
      } else {
        run.push(token);
      }
    }
    flush();
    return parts;
  }

  private code(token: Tokens.Code): PdfNode {
    const language = fenceLanguage(token.lang);
    if (!isDiagramLanguage(language)) {
      const picture = codeBlockSvg(token.text, language, 'light');
      const scale = PAGE.contentWidth / picture.width;
      if (picture.height * scale <= PAGE.imageBox[1]) {
        return { svg: picture.svg, width: PAGE.contentWidth, margin: [0, 8, 0, 12] };
      }
    }
    return { text: token.text, style: 'codeBlock' };
  }

  private blockquote(token: Tokens.Blockquote): PdfNode {
    const inner = token.tokens.flatMap((child): PdfNode[] =>
      child.type === 'paragraph' ? [{ text: this.inline((child as Tokens.Paragraph).tokens) }] : this.block(child, 0),
    );
    return {
      table: {
        widths: [4, '*'],
        body: [[
          { text: '', fillColor: PDF_COLOURS.accent },
          { stack: inner, italics: true, color: PDF_COLOURS.muted, margin: [10, 6, 0, 6] },
        ]],
      },
      layout: 'noBorders',
      margin: [0, 8, 0, 12],
    };
  }

  private list(token: Tokens.List, nested: number): PdfNode {
    const items = token.items.map((item) => {
      const parts: PdfNode[] = [];
      // A tight task item's box is a block of its own before the item's text; a loose one's
      // stands at the head of its first paragraph, among the paragraph's inline pieces.
      let box = '';
      for (const child of item.tokens) {
        switch (child.type) {
          case 'checkbox':
            box = (child as Tokens.Checkbox).checked ? '[x] ' : '[ ] ';
            break;
          case 'list':
            parts.push(this.list(child as Tokens.List, nested + 1));
            break;
          case 'code':
          case 'blockquote':
          case 'table':
          case 'mathBlock':
          // Their heading and caption are no inline content of theirs: as text they were lost.
          case 'theorem':
          case 'figure':
          case 'tableFigure':
            parts.push(...this.block(child, nested));
            break;
          case 'space':
            break;
          default: {
            const inner = (child as { tokens?: Token[] }).tokens;
            const text = inner ? this.inline(inner) : decodeEntities((child as { text?: string }).text ?? '');
            parts.push({ text: box ? [box, ...(Array.isArray(text) ? text : [text])] : text, margin: [0, 0, 0, 4] });
            box = '';
          }
        }
      }
      return parts.length === 1 ? parts[0] : { stack: parts };
    });
    const margin = nested === 0 ? [0, 2, 0, 10] : [18, 2, 0, 6];
    if (token.ordered) {
      const list: Record<string, unknown> = { ol: items, margin };
      if (typeof token.start === 'number') list.start = token.start;
      return list;
    }
    return { ul: items, margin };
  }

  private table(token: Tokens.Table): PdfNode {
    const picture = this.resources.tables.get(token);
    if (picture) return { svg: picture.svg, width: picture.width * TABLE_SCALE, alignment: 'center', margin: [0, 8, 0, 12] };
    const columns = token.header.length;
    const header = token.header.map((cell) => ({
      text: this.inline(cell.tokens),
      bold: true,
      color: PDF_COLOURS.ink,
      fillColor: PDF_COLOURS.tableHeader,
    }));
    const rows = token.rows.map((row) => row.map((cell) => ({ text: this.inline(cell.tokens) })));
    return {
      table: { headerRows: 1, widths: Array.from({ length: columns }, () => '*'), body: [header, ...rows] },
      layout: {
        hLineWidth: () => 0.5,
        vLineWidth: () => 0.5,
        hLineColor: () => PDF_COLOURS.line,
        vLineColor: () => PDF_COLOURS.line,
        paddingLeft: () => 6,
        paddingRight: () => 6,
        paddingTop: () => 4,
        paddingBottom: () => 4,
      },
      fontSize: 9.5,
      alignment: 'left',
      margin: [0, 8, 0, 12],
    };
  }

  private theorem(token: TheoremToken): PdfNode {
    const { entry } = token;
    let heading: PdfText[];
    if (entry.kind === 'proof') {
      const title = entry.title ? this.inline(token.titleTokens) : [theoremTitles.proof];
      heading = [{ text: [...title, '.'], italics: true }];
    } else {
      heading = [{ text: entry.number ? `${theoremTitles[entry.kind]} ${entry.number}` : theoremTitles[entry.kind], bold: true }];
      if (entry.title) heading.push(' (', ...this.inline(token.titleTokens), ')');
      heading.push('.');
    }
    const stack: PdfNode[] = [{ text: heading, margin: [0, 0, 0, 4] }, ...this.blocks(token.tokens)];
    if (entry.kind === 'proof') stack.push({ text: '∎', alignment: 'right', margin: [0, -6, 0, 10] });
    const node: Record<string, unknown> = { stack, margin: [0, 4, 0, 4] };
    if (numberedTheoremKinds.includes(entry.kind)) node.italics = true;
    return node;
  }

  private figure(token: FigureToken): PdfNode[] {
    const image = token.tokens.find((child) => child.type === 'image') as Tokens.Image | undefined;
    const parts: PdfNode[] = [];
    if (image) parts.push(this.image(image, true));
    parts.push(this.caption('Figure', token.number, token.captionTokens, [0, -4, 0, 12]));
    return parts;
  }

  private caption(kind: string, number: string | undefined, tokens: readonly Token[], margin: number[]): PdfNode {
    const text: PdfText[] = [];
    if (number !== undefined) {
      text.push({ text: `${kind} ${number}`, bold: true });
      if (tokens.length > 0) text.push(': ');
    }
    text.push(...this.inline(tokens));
    return { text, alignment: 'center', fontSize: 9.5, margin };
  }

  private displayMath(token: Token): PdfNode[] {
    const equation = this.resources.resolved.get(token);
    if (equation === null) return [];
    const source = this.mathText(token as unknown as MathBlockToken);
    const numbers = equation ? equationNumbers(equation) : '';
    const picture = equation && this.resources.equations.get(equation);
    if (!picture) {
      const text: PdfText[] = [source];
      if (numbers) text.push(`    ${numbers}`);
      return [{ text, alignment: 'center', margin: [0, 4, 0, 10] }];
    }
    // The picture centred between two equal columns; the numbers at the right, each numbered
    // row's on that row's baseline, a single number level with the picture's middle.
    return [{
      columns: [
        { width: '*', text: '' },
        { width: picture.width, svg: picture.svg },
        { width: '*', stack: this.numberLines(equation as Equation, picture), alignment: 'right' },
      ],
      columnGap: 0,
      margin: [0, 4, 0, 10],
    }];
  }

  private numberLines(equation: Equation, picture: EquationPicture): PdfNode[] {
    const line = (text: string, top: number) => ({ text, fontSize: NUMBER_LINE.fontSize, lineHeight: 1, margin: [0, Math.max(0, top), 0, 0] });
    const rows = equation.rowNumbers;
    if (!rows) {
      return equation.number ? [line(equation.number, (picture.height - NUMBER_LINE.height) / 2)] : [];
    }
    const baselines = picture.rowBaselines;
    if (!baselines || baselines.length !== rows.length) {
      return [line(equationNumbers(equation), (picture.height - NUMBER_LINE.height) / 2)];
    }
    const lines: PdfNode[] = [];
    let below = 0;
    rows.forEach((number, i) => {
      if (number === null) return;
      const top = baselines[i] - NUMBER_LINE.ascent;
      lines.push(line(number, top - below));
      below = Math.max(below, top) + NUMBER_LINE.height;
    });
    return lines;
  }

  // What a math token prints in running text: a reference's number, nothing for definitions,
  // else its source in the code face.
  private mathText(token: MathBlockToken | MathInlineToken): PdfText {
    return { text: token.raw.trim(), ...CODE_INLINE };
  }

  private image(token: Tokens.Image, block: boolean): PdfNode {
    const found = this.resources.images.get(token.href.trim());
    // An SVG image arrives as its text, which pdfmake draws as vector shapes.
    if (found?.startsWith('<')) return { svg: found, fit: PAGE.imageBox, alignment: 'center', margin: [0, 8, 0, 10] };
    if (found) {
      return {
        image: found,
        fit: PAGE.imageBox,
        alignment: 'center',
        margin: [0, 8, 0, 10],
      };
    }
    const alt = decodeEntities(token.text ?? '');
    const placeholder: Record<string, unknown> = {
      text: alt ? `[Image: ${alt}]` : '[Image]',
      italics: true,
      color: PDF_COLOURS.faint,
      alignment: 'center',
    };
    if (block) placeholder.margin = [0, 8, 0, 10];
    return placeholder;
  }

  inline(tokens: readonly Token[], style: Style = {}): PdfText[] {
    const with_ = (extra: Style) => ({ ...style, ...extra });
    const piece = (text: string, extra: Style = {}): PdfText => {
      const merged = with_(extra);
      return Object.keys(merged).length === 0 ? text : { text, ...merged };
    };
    return tokens.flatMap((token): PdfText[] => {
      switch (token.type) {
        case 'text':
        case 'escape': {
          const text = token as Tokens.Text;
          if (text.tokens && text.tokens.length > 0) return this.inline(text.tokens, style);
          return [piece(decodeEntities(text.text))];
        }
        case 'strong':
          return this.inline((token as Tokens.Strong).tokens, with_({ bold: true }));
        case 'em':
          return this.inline((token as Tokens.Em).tokens, with_({ italics: true }));
        case 'del':
          return this.inline((token as Tokens.Del).tokens, with_({ decoration: 'lineThrough' }));
        case 'codespan':
          return [piece(decodeEntities((token as Tokens.Codespan).text), CODE_INLINE)];
        case 'br':
          return [piece('\n')];
        case 'link': {
          const link = token as Tokens.Link;
          return this.inline(link.tokens, with_({ link: link.href, color: PDF_COLOURS.link, decoration: 'underline' }));
        }
        case 'image': {
          const node = this.image(token as Tokens.Image, false) as Record<string, unknown>;
          return typeof node.text === 'string' ? [piece(node.text, { italics: true, color: PDF_COLOURS.faint })] : [];
        }
        case 'citation':
          return [piece((token as unknown as CitationToken).text)];
        case 'mathInline':
        case 'mathBlock': {
          const math = token as unknown as MathInlineToken;
          const resolved = this.resources.resolved.get(token);
          if (resolved === null) return [];
          const reference = this.referenceText(math);
          if (reference !== undefined) return [piece(reference)];
          const source = piece(math.raw.trim(), CODE_INLINE);
          if (!math.display) return [source];
          const numbers = resolved ? equationNumbers(resolved) : '';
          return [piece('\n'), source, ...(numbers ? [piece(`    ${numbers}`)] : []), piece('\n')];
        }
        case 'html':
        case 'tag':
          return [];
        case 'checkbox':
          return [piece((token as Tokens.Checkbox).checked ? '[x] ' : '[ ] ')];
        default:
          return [piece(decodeEntities((token as { raw?: string }).raw ?? ''))];
      }
    });
  }

  private referenceText(math: MathInlineToken): string | undefined {
    const resolved = this.resources.analysis.equations.resolve({ tex: math.tex, display: math.display });
    return resolved.kind === 'reference' ? resolved.text : undefined;
  }
}

/** The pdfmake document definition of a Markdown document (see the module comment). */
export async function buildPdfDocument(markdown: string, options: PdfDocumentOptions = {}): Promise<PdfDocumentDefinition> {
  const title = options.title?.trim() || UNTITLED;
  const { tokens, analysis, resolved } = withParsedDocument(markdown, referencesMarkdown, (parsed) => {
    // Each math token keeps what it resolved to: an equation, a reference (undefined: printed
    // as its number) or a definitions block (null: printed as nothing).
    const found = new Map<Token, Equation | null>();
    visit(parsed.tokens, (token) => {
      if (!isMath(token)) return;
      const math = token as unknown as MathInlineToken;
      const result = parsed.analysis.equations.resolve({ tex: math.tex, display: math.display });
      if (result.kind === 'definitions') found.set(token, null);
      else if (result.kind === 'equation') found.set(token, result.equation);
    });
    return { ...parsed, resolved: found };
  });

  const hrefs = new Set<string>();
  const tables: Tokens.Table[] = [];
  visit(tokens, (token) => {
    if (token.type === 'image') hrefs.add((token as Tokens.Image).href.trim());
    if (token.type === 'table') tables.push(token as Tokens.Table);
  });

  const images = new Map<string, string>();
  const resolveImage = options.resolveImage ?? (async () => null);
  const fetching = [...hrefs].map(async (href) => {
    try {
      const found = await resolveImage(href);
      if (found) images.set(href, found.dataUrl);
    } catch (error) {
      options.onImageError?.({ href, message: error instanceof Error ? error.message : String(error) });
    }
  });

  const equations = new Map<Equation, EquationPicture>();
  const typesetting = options.typesetEquation
    ? [...resolved.values()]
        .filter((equation): equation is Equation => equation !== null && equation.display)
        .map(async (equation) => {
          const picture = await options.typesetEquation!(equation);
          if (picture) equations.set(equation, picture);
        })
    : [];

  const pictures = new Map<Tokens.Table, SvgImage>();
  const drawing = options.tableImage
    ? tables.map(async (table) => {
        const picture = await options.tableImage!(tableInput(table));
        if (picture && picture.height * TABLE_SCALE <= PAGE.imageBox[1]) pictures.set(table, picture);
      })
    : [];

  await Promise.all([...fetching, ...typesetting, ...drawing]);

  const builder = new PdfBuilder({ analysis, images, equations, tables: pictures, resolved });
  return {
    pageSize: PAGE.size,
    pageMargins: [...PAGE.margins],
    info: { title, author: PDF_AUTHOR, creator: PDF_AUTHOR },
    content: builder.blocks(tokens),
    defaultStyle: { font: 'FiraSans', fontSize: 11, lineHeight: 1.5, color: PDF_COLOURS.body, alignment: 'justify' },
    styles: PDF_STYLES,
    footer: (currentPage, pageCount) => ({
      text: `${currentPage} / ${pageCount}`,
      alignment: 'center',
      fontSize: 9,
      color: PDF_COLOURS.faint,
      margin: [0, 14, 0, 0],
    }),
  };
}
