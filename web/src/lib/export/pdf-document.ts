// The PDF export's document builder: a Markdown document's tokens, read through the page's one
// parser in the preview's scopes, turned into a pdfmake document definition for an A4 page.
// Every number (equations, theorems, figures, tables, citations) is the preview's. Equations are
// not typeset: they print their TeX source in the code face, display equations centred with
// their numbers after them. Code blocks are their raw text and tables are pdfmake tables.

import type { Token, Tokens } from 'marked';
import { numberedTheoremKinds, theoremTitles } from '../document/science/blocks';
import { referencesMarkdown } from '../document/science/citations';
import type {
  CitationToken,
  Equation,
  FigureToken,
  MathInlineToken,
  TableFigureToken,
  TheoremToken,
} from '../document/types';
import { decodeEntities, withParsedDocument } from './parse';
import { maxOf, pushAll } from '../arrays';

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

export const PDF_DOCUMENT_MESSAGES = {
  /** An image of the document that no block of the PDF shows. */
  notPlaced: 'the PDF has no place for this image',
  /** An image written as an HTML element, which the PDF leaves out with the rest of the HTML. */
  inHtml: 'images written as HTML are left out of the PDF',
} as const;

/** pdfmake's content nodes, as far as the builder writes them. */
export type PdfNode = Record<string, unknown> | string;
export type PdfText = Record<string, unknown> | string;

export interface PdfDocumentOptions {
  title?: string;
  /** An image address to a data URL; the default answers null (no picture). */
  resolveImage?: (href: string) => Promise<{ dataUrl: string } | null>;
  onImageError?: (error: ImageError) => void;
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

// The advance of a character of a code block: Fira Mono is 0.6 em wide at the block's 9 points.
const CODE_ADVANCE = 0.6 * 9;

/**
 * Code with every run of characters without a space that is wider than the block cut into
 * lines of `columns` characters, where the page would cut it anyway: pdfmake cuts such a run
 * itself by measuring all of the rest again at every cut, which takes minutes for a long line.
 */
export function breakLongRuns(code: string, columns: number): string {
  return code.replace(new RegExp(`\\S{${columns + 1},}`, 'g'), (run) => {
    const chars = Array.from(run);
    const lines: string[] = [];
    for (let at = 0; at < chars.length; at += columns) lines.push(chars.slice(at, at + columns).join(''));
    return lines.join('\n');
  });
}

const CODE_INLINE = { font: 'FiraMono', fontSize: 9.5, color: PDF_COLOURS.codeInk, background: PDF_COLOURS.codeBackground };
// An equation's source: the code face and ink, on the page's own background.
const MATH_SOURCE = { font: 'FiraMono', fontSize: 9.5, color: PDF_COLOURS.codeInk };

// A quote's table: one column the whole width, its left line the 4-point bar, no padding and no
// other lines. The column's width is a share of what the quote stands in, not a star column's:
// pdfmake widens a star column to the widest word it holds, and a wide table in a quote then
// pushed the quote off the page.
const QUOTE_BAR = 4;
const QUOTE_LAYOUT = {
  hLineWidth: () => 0,
  vLineWidth: (line: number) => (line === 0 ? QUOTE_BAR : 0),
  vLineColor: () => PDF_COLOURS.accent,
  paddingLeft: () => 0,
  paddingRight: () => 0,
  paddingTop: () => 0,
  paddingBottom: () => 0,
};

/**
 * A table's lines, text size and padding beside its text: thin lines in the line colour, 9.5-point
 * text with 6 points beside it and 4 above and below. A table of many columns keeps each
 * column as wide as its widest glyph (under 1.5 em in every embedded face), so that every cell
 * prints inside the text column: the padding beside the text shrinks first (to an eighth of a
 * column at least), then the text.
 */
const TABLE_TEXT = 9.5;
const TABLE_LINE = 0.5;
const TABLE_PADDING = 6;
const WIDEST_GLYPH_EM = 1.5;

function tableGeometry(width: number, columns: number): { line: number; padding: number; fontSize: number; cellWidth: number } {
  // Lines take at most a quarter of the width, however many columns there are.
  const line = Math.min(TABLE_LINE, width / (columns + 1) / 4);
  // A column's room for its text and padding: its share of the width, less its line and, for the
  // first and the last, half the outer line too (the narrowest, as pdfmake shares the width out).
  const room = width / columns - 1.5 * line;
  const padding = Math.min(TABLE_PADDING, Math.max((room - WIDEST_GLYPH_EM * TABLE_TEXT) / 2, room / 8));
  const cellWidth = room - 2 * padding;
  return { line, padding, fontSize: Math.min(TABLE_TEXT, cellWidth / WIDEST_GLYPH_EM), cellWidth };
}

function tableLayout(line: number, padding: number): Record<string, unknown> {
  return {
    hLineWidth: () => line,
    vLineWidth: () => line,
    hLineColor: () => PDF_COLOURS.line,
    vLineColor: () => PDF_COLOURS.line,
    paddingLeft: () => padding,
    paddingRight: () => padding,
    paddingTop: () => 4,
    paddingBottom: () => 4,
  };
}

/** A node with every size of text written in it scaled by `factor` (code and math in a cell have their own). */
function scaledText<T>(node: T, factor: number): T {
  if (factor === 1 || node === null || typeof node !== 'object') return node;
  if (Array.isArray(node)) return node.map((child) => scaledText(child, factor)) as T;
  const scaled: Record<string, unknown> = { ...(node as Record<string, unknown>) };
  if (typeof scaled.fontSize === 'number') scaled.fontSize *= factor;
  for (const key of ['text', 'stack']) if (scaled[key] !== undefined) scaled[key] = scaledText(scaled[key], factor);
  return scaled as T;
}

// The end-of-proof mark "∎". None of the embedded Fira faces has a glyph for it (they would
// print an empty box), so it is drawn: a filled block of the body size's glyph box, standing on
// the baseline of an 11-point line of the body's line height.
const PROOF_MARK = { width: 6.6, height: 16.5, top: 4.9, bottom: 12.4 } as const;
export const PROOF_MARK_SVG =
  `<svg xmlns="http://www.w3.org/2000/svg" width="${PROOF_MARK.width}" height="${PROOF_MARK.height}" ` +
  `viewBox="0 0 ${PROOF_MARK.width} ${PROOF_MARK.height}"><rect x="0" y="${PROOF_MARK.top}" ` +
  `width="${PROOF_MARK.width}" height="${(PROOF_MARK.bottom - PROOF_MARK.top).toFixed(1)}" fill="${PDF_COLOURS.body}"/></svg>`;

// Room that containers take from the width an image may fill: a list's marker and the indent
// of a nested list, a quote's bar and its margin, a table cell's padding and lines.
const LIST_MARKER = 14;
const NESTED_LIST = 18;
const QUOTE_INDENT = QUOTE_BAR + 10;

type Style = Record<string, unknown>;

// A picture inside inline content: the walk over the pieces lifts it out of the text around it,
// since a pdfmake text holds no pictures.
class InlineImage {
  constructor(readonly node: PdfNode) {}
}

type InlinePiece = PdfText | InlineImage;

// What the walk over the tokens needs beside them: the images resolved before it (the
// resolution is asynchronous; the walk itself is not).
interface Resources {
  images: Map<string, string>;
  resolved: Map<Token, Equation | null>;
  references: Map<Token, string>;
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

function equationNumbers(equation: Equation): string {
  if (equation.rowNumbers) return equation.rowNumbers.filter((n): n is string => n !== null).join(' ');
  return equation.number ?? '';
}

const isBlank = (piece: PdfText): boolean =>
  typeof piece === 'string' ? !/\S/.test(piece) : typeof piece.text === 'string' && !/\S/.test(piece.text);

class PdfBuilder {
  /** The addresses of the images that some block shows (as a picture or as its placeholder). */
  readonly placed = new Set<string>();
  /** The addresses of the images in the HTML that the PDF leaves out. */
  readonly inHtml = new Set<string>();

  constructor(private readonly resources: Resources) {}

  blocks(tokens: readonly Token[], width: number, nested = 0): PdfNode[] {
    return tokens.flatMap((token) => this.block(token, width, nested));
  }

  private block(token: Token, width: number, nested: number): PdfNode[] {
    switch (token.type) {
      case 'heading': {
        const heading = token as Tokens.Heading;
        return [this.inlineNode(heading.tokens, width, { style: `heading${heading.depth}` })];
      }
      case 'paragraph':
        return [this.paragraph((token as Tokens.Paragraph).tokens, width)];
      case 'text': {
        const text = token as Tokens.Text;
        if (!text.tokens) return [{ text: decodeEntities(text.text), margin: [0, 0, 0, 10] }];
        return [this.inlineNode(text.tokens, width, { margin: [0, 0, 0, 10] })];
      }
      case 'code':
        // The raw code: no highlighting, and a diagram is its source.
        return [{ text: breakLongRuns((token as Tokens.Code).text, Math.max(1, Math.floor(width / CODE_ADVANCE))), style: 'codeBlock' }];
      case 'blockquote':
        return [this.blockquote(token as Tokens.Blockquote, width)];
      case 'list':
        return [this.list(token as Tokens.List, width, nested)];
      case 'table':
        return [this.table(token as Tokens.Table, width)];
      case 'hr':
        return [{
          canvas: [{ type: 'line', x1: 0, y1: 0, x2: PAGE.contentWidth, y2: 0, lineWidth: 0.8, lineColor: PDF_COLOURS.line }],
          margin: [0, 12, 0, 16],
        }];
      case 'theorem':
        return [this.theorem(token as unknown as TheoremToken, width)];
      case 'figure':
        return this.figure(token as unknown as FigureToken, width);
      case 'tableFigure': {
        const figure = token as unknown as TableFigureToken;
        return [this.caption('Table', figure.number, figure.captionTokens, [0, 8, 0, 0], width), this.table(figure.table, width)];
      }
      case 'mathBlock':
        return this.displayMath(token);
      case 'html':
        this.htmlImages((token as Tokens.HTML).text);
        return [];
      default:
        return [];
    }
  }

  // HTML prints nothing; the images it holds are named, so that none is dropped without a word.
  private htmlImages(html: string): void {
    for (const match of html.matchAll(/<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi)) {
      const href = decodeEntities(match[1] ?? match[2] ?? match[3] ?? '').trim();
      if (href) this.inHtml.add(href);
    }
  }

  // A paragraph split at its pictures: each picture a block, each stretch of text between them
  // a text block unless it holds only white space.
  private paragraph(tokens: readonly Token[], width: number): PdfNode {
    const pieces = tokens.flatMap((token): InlinePiece[] =>
      token.type === 'image' ? [new InlineImage(this.image(token as Tokens.Image, true, width))] : this.inlinePieces([token], width),
    );
    const parts = this.split(pieces, { margin: [0, 0, 0, 10] }, true);
    if (parts.length === 0) return { text: '', margin: [0, 0, 0, 8] };
    return parts.length === 1 ? parts[0] : { stack: parts };
  }

  /**
   * Inline content as one node with `props`: its text, or, when it holds pictures, a stack of its
   * stretches of text and its pictures (the props that style text go on the stack).
   */
  private inlineNode(tokens: readonly Token[], width: number, props: Style, style: Style = {}): PdfNode {
    const pieces = this.inlinePieces(tokens, width, style);
    if (!pieces.some((piece) => piece instanceof InlineImage)) return { text: pieces as PdfText[], ...props };
    return { stack: this.split(pieces, {}, true), ...props };
  }

  private split(pieces: readonly InlinePiece[], props: Style, dropBlank: boolean): PdfNode[] {
    const parts: PdfNode[] = [];
    let run: PdfText[] = [];
    const flush = () => {
      if (run.length > 0 && !(dropBlank && run.every(isBlank))) parts.push({ text: run, ...props });
      run = [];
    };
    for (const piece of pieces) {
      if (piece instanceof InlineImage) {
        flush();
        parts.push(piece.node);
      } else {
        run.push(piece);
      }
    }
    flush();
    return parts;
  }

  private blockquote(token: Tokens.Blockquote, width: number): PdfNode {
    const inner = width - QUOTE_INDENT;
    const parts = token.tokens.flatMap((child): PdfNode[] =>
      child.type === 'paragraph' ? [this.inlineNode((child as Tokens.Paragraph).tokens, inner, {})] : this.block(child, inner, 0),
    );
    return {
      table: {
        widths: ['100%'],
        body: [[{ stack: parts, italics: true, color: PDF_COLOURS.muted, margin: [QUOTE_INDENT - QUOTE_BAR, 6, 0, 6] }]],
      },
      layout: QUOTE_LAYOUT,
      margin: [0, 8, 0, 12],
    };
  }

  private list(token: Tokens.List, width: number, nested: number): PdfNode {
    const inner = width - LIST_MARKER - (nested > 0 ? NESTED_LIST : 0);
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
            parts.push(this.list(child as Tokens.List, inner, nested + 1));
            break;
          case 'code':
          case 'blockquote':
          case 'table':
          case 'mathBlock':
          case 'hr':
          case 'html':
          // Their heading and caption are no inline content of theirs: as text they were lost.
          case 'theorem':
          case 'figure':
          case 'tableFigure':
            pushAll(parts, this.block(child, inner, nested));
            break;
          case 'space':
            break;
          default: {
            const tokens = (child as { tokens?: Token[] }).tokens;
            const pieces: InlinePiece[] = tokens
              ? this.inlinePieces(tokens, inner)
              : [decodeEntities((child as { text?: string }).text ?? '')];
            if (box) pieces.unshift(box);
            box = '';
            if (!pieces.some((piece) => piece instanceof InlineImage)) {
              parts.push({ text: pieces as PdfText[], margin: [0, 0, 0, 4] });
            } else {
              pushAll(parts, this.split(pieces, { margin: [0, 0, 0, 4] }, true));
            }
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

  private table(token: Tokens.Table, width: number): PdfNode {
    const columns = maxOf(token.rows.map((row) => row.length), Math.max(1, token.header.length));
    const { line, padding, fontSize, cellWidth } = tableGeometry(width, columns);
    const cell = (found: Tokens.TableCell | undefined, props: Style) =>
      found ? scaledText(this.inlineNode(found.tokens, cellWidth, props), fontSize / TABLE_TEXT) : { text: '', ...props };
    const headerProps = { bold: true, color: PDF_COLOURS.ink, fillColor: PDF_COLOURS.tableHeader };
    const header = Array.from({ length: columns }, (_, c) => cell(token.header[c], headerProps));
    // pdfmake wants every row as wide as the table.
    const rows = token.rows.map((row) => Array.from({ length: columns }, (_, c) => cell(row[c], {})));
    // Equal shares of the width. pdfmake widens star columns that cannot all hold their widest
    // word to the widest word of any column, and a table of many columns then runs off the page;
    // a share given as a percentage stays put, and a word wider than its column breaks.
    const share = `${100 / columns}%`;
    return {
      table: { headerRows: 1, widths: Array.from({ length: columns }, () => share), body: [header, ...rows] },
      layout: tableLayout(line, padding),
      fontSize,
      alignment: 'left',
      margin: [0, 8, 0, 12],
    };
  }

  private theorem(token: TheoremToken, width: number): PdfNode {
    const { entry } = token;
    let heading: InlinePiece[];
    if (entry.kind === 'proof') {
      const title = entry.title ? this.inlinePieces(token.titleTokens, width) : [theoremTitles.proof];
      const pieces: InlinePiece[] = [...title, '.'];
      heading = pieces.some((piece) => piece instanceof InlineImage)
        ? pieces.map((piece) => (piece instanceof InlineImage ? piece : this.styled(piece, { italics: true })))
        : [{ text: pieces as PdfText[], italics: true }];
    } else {
      heading = [{ text: entry.number ? `${theoremTitles[entry.kind]} ${entry.number}` : theoremTitles[entry.kind], bold: true }];
      if (entry.title) {
        heading.push(' (');
        pushAll(heading, this.inlinePieces(token.titleTokens, width));
        heading.push(')');
      }
      heading.push('.');
    }
    const head: PdfNode[] = heading.some((piece) => piece instanceof InlineImage)
      ? [{ stack: this.split(heading, {}, true), margin: [0, 0, 0, 4] }]
      : [{ text: heading, margin: [0, 0, 0, 4] }];
    const stack: PdfNode[] = [...head, ...this.blocks(token.tokens, width)];
    if (entry.kind === 'proof') {
      stack.push({ svg: PROOF_MARK_SVG, width: PROOF_MARK.width, height: PROOF_MARK.height, alignment: 'right', margin: [0, -6, 0, 10] });
    }
    const node: Record<string, unknown> = { stack, margin: [0, 4, 0, 4] };
    if (numberedTheoremKinds.includes(entry.kind)) node.italics = true;
    return node;
  }

  private styled(piece: PdfText, style: Style): PdfText {
    return typeof piece === 'string' ? { text: piece, ...style } : { ...piece, ...style };
  }

  private figure(token: FigureToken, width: number): PdfNode[] {
    const image = token.tokens.find((child) => child.type === 'image') as Tokens.Image | undefined;
    const parts: PdfNode[] = [];
    if (image) parts.push(this.image(image, true, width));
    parts.push(this.caption('Figure', token.number, token.captionTokens, [0, -4, 0, 12], width));
    return parts;
  }

  private caption(kind: string, number: string | undefined, tokens: readonly Token[], margin: number[], width: number): PdfNode {
    const pieces: InlinePiece[] = [];
    if (number !== undefined) {
      pieces.push({ text: `${kind} ${number}`, bold: true });
      if (tokens.length > 0) pieces.push(': ');
    }
    pushAll(pieces, this.inlinePieces(tokens, width));
    const props = { alignment: 'center', fontSize: 9.5, margin };
    if (!pieces.some((piece) => piece instanceof InlineImage)) return { text: pieces, ...props };
    return { stack: this.split(pieces, {}, true), ...props };
  }

  private displayMath(token: Token): PdfNode[] {
    const equation = this.resources.resolved.get(token);
    if (equation === null) return [];
    const text: PdfText[] = [{ text: (token as unknown as MathInlineToken).raw.trim(), ...MATH_SOURCE }];
    const numbers = equation ? equationNumbers(equation) : '';
    if (numbers) text.push(`    ${numbers}`);
    return [{ text, alignment: 'center', margin: [0, 4, 0, 10] }];
  }

  private image(token: Tokens.Image, block: boolean, width: number, link?: string): PdfNode {
    const href = token.href.trim();
    this.placed.add(href);
    const found = this.resources.images.get(href);
    if (found) {
      const fit: [number, number] = [Math.max(1, Math.min(PAGE.imageBox[0], width)), PAGE.imageBox[1]];
      // An SVG image arrives as its text, which pdfmake draws as vector shapes.
      const node: Record<string, unknown> = found.startsWith('<') ? { svg: found } : { image: found };
      Object.assign(node, { fit, alignment: 'center', margin: [0, 8, 0, 10] });
      if (link) node.link = link;
      return node;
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

  private inlinePieces(tokens: readonly Token[], width: number, style: Style = {}): InlinePiece[] {
    const with_ = (extra: Style) => ({ ...style, ...extra });
    const piece = (text: string, extra: Style = {}): PdfText => {
      const merged = with_(extra);
      return Object.keys(merged).length === 0 ? text : { text, ...merged };
    };
    return tokens.flatMap((token): InlinePiece[] => {
      switch (token.type) {
        case 'text':
        case 'escape': {
          const text = token as Tokens.Text;
          if (text.tokens && text.tokens.length > 0) return this.inlinePieces(text.tokens, width, style);
          return [piece(decodeEntities(text.text))];
        }
        case 'strong':
          return this.inlinePieces((token as Tokens.Strong).tokens, width, with_({ bold: true }));
        case 'em':
          return this.inlinePieces((token as Tokens.Em).tokens, width, with_({ italics: true }));
        case 'del':
          return this.inlinePieces((token as Tokens.Del).tokens, width, with_({ decoration: 'lineThrough' }));
        case 'codespan':
          return [piece(decodeEntities((token as Tokens.Codespan).text), CODE_INLINE)];
        case 'br':
          return [piece('\n')];
        case 'link': {
          const link = token as Tokens.Link;
          return this.inlinePieces(link.tokens, width, with_({ link: link.href, color: PDF_COLOURS.link, decoration: 'underline' }));
        }
        case 'image': {
          const link = typeof style.link === 'string' ? style.link : undefined;
          const node = this.image(token as Tokens.Image, false, width, link) as Record<string, unknown>;
          if (typeof node.text !== 'string') return [new InlineImage(node)];
          return [piece(node.text, { italics: true, color: PDF_COLOURS.faint })];
        }
        case 'citation':
          return [piece((token as unknown as CitationToken).text)];
        case 'mathInline':
        case 'mathBlock': {
          const math = token as unknown as MathInlineToken;
          const resolved = this.resources.resolved.get(token);
          if (resolved === null) return [];
          const reference = this.resources.references.get(token);
          if (reference !== undefined) return [piece(reference)];
          const source = piece(math.raw.trim(), MATH_SOURCE);
          if (!math.display) return [source];
          // A display equation inside running text stands on a line of its own.
          const numbers = resolved ? equationNumbers(resolved) : '';
          return [piece('\n'), source, ...(numbers ? [piece(`    ${numbers}`)] : []), piece('\n')];
        }
        case 'html':
        case 'tag':
          this.htmlImages((token as Tokens.Tag).text ?? '');
          return [];
        case 'checkbox':
          return [piece((token as Tokens.Checkbox).checked ? '[x] ' : '[ ] ')];
        default:
          return [piece(decodeEntities((token as { raw?: string }).raw ?? ''))];
      }
    });
  }
}

/** The pdfmake document definition of a Markdown document (see the module comment). */
export async function buildPdfDocument(markdown: string, options: PdfDocumentOptions = {}): Promise<PdfDocumentDefinition> {
  const title = options.title?.trim() || UNTITLED;
  const { tokens, resolved, references } = withParsedDocument(markdown, referencesMarkdown, (parsed) => {
    // Each math token keeps what it resolved to: an equation, a reference (printed as its
    // text) or a definitions block (null: printed as nothing).
    const found = new Map<Token, Equation | null>();
    const texts = new Map<Token, string>();
    visit(parsed.tokens, (token) => {
      if (!isMath(token)) return;
      const math = token as unknown as MathInlineToken;
      const result = parsed.analysis.equations.resolve({ tex: math.tex, display: math.display });
      if (result.kind === 'definitions') found.set(token, null);
      else if (result.kind === 'equation') found.set(token, result.equation);
      else texts.set(token, result.text);
    });
    return { tokens: parsed.tokens, resolved: found, references: texts };
  });

  const hrefs = new Set<string>();
  visit(tokens, (token) => {
    if (token.type === 'image') hrefs.add((token as Tokens.Image).href.trim());
  });

  const images = new Map<string, string>();
  const failed = new Set<string>();
  const resolveImage = options.resolveImage ?? (async () => null);
  await Promise.all(
    [...hrefs].map(async (href) => {
      try {
        const found = await resolveImage(href);
        if (found) images.set(href, found.dataUrl);
      } catch (error) {
        failed.add(href);
        options.onImageError?.({ href, message: error instanceof Error ? error.message : String(error) });
      }
    }),
  );

  const builder = new PdfBuilder({ images, resolved, references });
  const content = builder.blocks(tokens, PAGE.contentWidth);
  // No image leaves the document without a word: one that no block shows is named.
  for (const href of hrefs) {
    if (!builder.placed.has(href) && !failed.has(href)) {
      options.onImageError?.({ href, message: PDF_DOCUMENT_MESSAGES.notPlaced });
    }
  }
  for (const href of builder.inHtml) options.onImageError?.({ href, message: PDF_DOCUMENT_MESSAGES.inHtml });
  return {
    pageSize: PAGE.size,
    pageMargins: [...PAGE.margins],
    info: { title, author: PDF_AUTHOR, creator: PDF_AUTHOR },
    content,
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
