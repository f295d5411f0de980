// Code blocks and pipe tables drawn as self-contained SVG pictures: plain text and shapes with
// explicit fonts and colours, so that a picture looks the same wherever it is rasterised (for
// publishing, where a platform cannot show code or tables as HTML).
// Every picture is 680 pixels wide at most; both are built as strings, without DOM work.

import { escapeHtml } from '../document/html';
import {
  codePalettes,
  highlightCode,
  isKnownLanguage,
  languageDisplayName,
  scopeStyle,
  type CodeTheme,
} from '../document/highlight';
import type { SvgImage } from '../document/types';
import { maxOf } from '../arrays';

/** A pipe table as plain cell texts, with each column's alignment ("left" when missing). */
export interface TableInput {
  header: string[];
  rows: string[][];
  align: (('left' | 'center' | 'right') | null | undefined)[];
}

/** The colours of one theme's table pictures. */
export interface TablePalette {
  background: string;
  headerBackground: string;
  border: string;
  rule: string;
  text: string;
  headerText: string;
}

export const tablePalettes: Record<CodeTheme, TablePalette> = {
  light: {
    background: '#FFFFFF', headerBackground: '#F6F8FA', border: '#D0D7DE',
    rule: '#E1E4E8', text: '#24292E', headerText: '#1F2328',
  },
  dark: {
    background: '#0D1117', headerBackground: '#161B22', border: '#30363D',
    rule: '#21262D', text: '#C9D1D9', headerText: '#F0F6FC',
  },
};

/** Measures a text's width in pixels in the table font at the given weight. */
export type TextMeasure = (text: string, weight: 400 | 700) => number;

export const BLOCK_IMAGE_WIDTH = 680;

const CODE = {
  fontSize: 14,
  advance: 8.4,
  lineHeight: 22,
  margin: 24,
  tabStop: 4,
  columns: 75,
  firstBaseline: 35.2,
  radius: 8,
} as const;

const TABLE = {
  fontSize: 15,
  lineHeight: 22,
  padX: 14,
  padY: 10,
  baseline: 15.5,
  radius: 8,
  /** The narrowest column's text, in pixels: about one character of the table font. */
  narrowest: 10,
} as const;

export const TABLE_MESSAGES = {
  noCanvas: "No canvas to measure the table's text with.",
} as const;

/** A coordinate written with two decimals. */
const px = (value: number): string => value.toFixed(2);

interface Run {
  text: string;
  /** The highlight.js scope ("title.class"), or "" for uncoloured text. */
  scope: string;
}

const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#x27;': "'", '&#39;': "'" };

function decodeEntities(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#x27|#39);/g, (entity) => ENTITIES[entity]);
}

// The scope of a highlight.js span from its class list: "hljs-title class_" is "title.class".
function spanScope(classes: string, enclosing: string): string {
  const names = classes.split(/\s+/).filter(Boolean);
  const main = names.find((name) => name.startsWith('hljs-'));
  if (!main) return enclosing;
  const rest = names.filter((name) => name !== main).map((name) => name.replace(/_+$/, ''));
  return [main.slice('hljs-'.length), ...rest].join('.');
}

// The highlighted HTML cut into lines of runs, each run with the scope it was written in.
function htmlToLines(html: string): Run[][] {
  const lines: Run[][] = [[]];
  const scopes: string[] = [];
  const tag = /<span class="([^"]*)">|<\/span>/g;
  let at = 0;
  const addText = (raw: string) => {
    const scope = scopes[scopes.length - 1] ?? '';
    decodeEntities(raw)
      .split('\n')
      .forEach((part, i) => {
        if (i > 0) lines.push([]);
        if (part) lines[lines.length - 1].push({ text: part, scope });
      });
  };
  for (let match = tag.exec(html); match; match = tag.exec(html)) {
    addText(html.slice(at, match.index));
    if (match[1] !== undefined) scopes.push(spanScope(match[1], scopes[scopes.length - 1] ?? ''));
    else scopes.pop();
    at = tag.lastIndex;
  }
  addText(html.slice(at));
  return lines;
}

// Tabs become spaces up to the next stop, counting columns across the runs of the line.
function expandTabs(line: Run[]): Run[] {
  let column = 0;
  return line.map((run) => {
    let text = '';
    for (const char of run.text) {
      if (char === '\t') {
        const spaces = CODE.tabStop - (column % CODE.tabStop);
        text += ' '.repeat(spaces);
        column += spaces;
      } else {
        text += char;
        column++;
      }
    }
    return { text, scope: run.scope };
  });
}

// One character per code point, each with its run's scope.
interface Cell {
  char: string;
  scope: string;
}

function merge(cells: Cell[]): Run[] {
  const runs: Run[] = [];
  for (const cell of cells) {
    const last = runs[runs.length - 1];
    if (last && last.scope === cell.scope) last.text += cell.char;
    else runs.push({ text: cell.char, scope: cell.scope });
  }
  return runs;
}

// Wraps a line longer than the code's width; continuation lines start with the line's own
// indent (at most 37 spaces) plus 2, as uncoloured spaces.
function wrapLine(line: Run[]): Run[][] {
  const cells: Cell[] = line.flatMap((run) => [...run.text].map((char) => ({ char, scope: run.scope })));
  if (cells.length <= CODE.columns) return [line];
  let leading = 0;
  while (leading < cells.length && cells[leading].char === ' ') leading++;
  const indent = Math.min(leading, 37) + 2;
  // The line is walked once: each piece is cut from where the last one ended.
  const pieces: Run[][] = [];
  let at = 0;
  let width: number = CODE.columns;
  while (cells.length - at > width) {
    let cut = width;
    for (let i = width - 1; i >= 0; i--) {
      if (cells[at + i].char === ' ') {
        if (i > width / 2) cut = i + 1;
        break;
      }
    }
    pieces.push(merge(cells.slice(at, at + cut)));
    at += cut;
    while (at < cells.length && cells[at].char === ' ') at++;
    width = CODE.columns - indent;
  }
  if (at < cells.length || pieces.length === 0) pieces.push(merge(cells.slice(at)));
  return pieces.map((piece, i) => (i === 0 ? piece : [{ text: ' '.repeat(indent), scope: '' }, ...piece]));
}

/** A code block as an SVG picture 680 px wide in the theme's colours; synchronous. */
export function codeBlockSvg(code: string, language: string, theme: CodeTheme): SvgImage {
  const palette = codePalettes[theme];
  const trimmed = code.replace(/[\r\n]+$/, '');
  const known = isKnownLanguage(language);
  const html = (known ? highlightCode(trimmed, language) : null) ?? escapeHtml(trimmed);
  const lines = htmlToLines(html).map(expandTabs).flatMap(wrapLine);
  const height = 40 + CODE.lineHeight * lines.length;

  const texts = lines.map((line, k) => {
    let column = 0;
    const spans: string[] = [];
    for (const run of line) {
      const length = [...run.text].length;
      const leading = run.text.length - run.text.trimStart().length;
      if (run.text.trim() !== '') {
        const style = run.scope ? scopeStyle(run.scope) : null;
        const x = CODE.margin + CODE.advance * (column + leading);
        const fill = style?.colour ? ` fill="${palette[style.colour]}"` : '';
        const weight = style?.bold ? ' font-weight="700"' : '';
        spans.push(`<tspan x="${px(x)}"${fill}${weight}>${escapeHtml(run.text.slice(leading))}</tspan>`);
      }
      column += length;
    }
    return `<text y="${px(CODE.firstBaseline + CODE.lineHeight * k)}" xml:space="preserve">${spans.join('')}</text>`;
  });

  const label = known
    ? `<text x="668.00" y="16.00" text-anchor="end" font-family="Fira Sans" font-size="10.5" fill="${palette.label}">` +
      `${escapeHtml(languageDisplayName(language))}</text>`
    : '';
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${BLOCK_IMAGE_WIDTH}" height="${height}" ` +
    `viewBox="0 0 ${BLOCK_IMAGE_WIDTH} ${height}">` +
    `<rect x="0.5" y="0.5" width="679" height="${height - 1}" rx="${CODE.radius}" fill="${palette.background}" stroke="${palette.border}"/>` +
    label +
    `<g font-family="Fira Mono" font-size="${CODE.fontSize}" fill="${palette.text}">${texts.join('')}</g></svg>`;
  return { svg, width: BLOCK_IMAGE_WIDTH, height };
}

// Words longer than the width are broken character by character, each piece as long as fits.
function wrapCell(text: string, width: number, weight: 400 | 700, measure: TextMeasure): string[] {
  const words = text.split(/\s+/).filter(Boolean);
  const lines: string[] = [];
  let line = '';
  for (const word of words) {
    if (line && measure(`${line} ${word}`, weight) <= width) {
      line = `${line} ${word}`;
      continue;
    }
    if (line) lines.push(line);
    line = '';
    if (measure(word, weight) <= width) {
      line = word;
      continue;
    }
    let piece = '';
    for (const char of word) {
      if (piece && measure(piece + char, weight) > width) {
        lines.push(piece);
        piece = '';
      }
      piece += char;
    }
    line = piece;
  }
  if (line || lines.length === 0) lines.push(line);
  return lines;
}

/** A table as an SVG picture at most 680 px wide, its text measured with `measure`. */
export function tableImageSvg(table: TableInput, theme: CodeTheme, measure: TextMeasure): SvgImage {
  const palette = tablePalettes[theme];
  const grid = [table.header, ...table.rows];
  const columns = maxOf(grid.map((row) => row.length), 1);
  const cells = grid.map((row) => Array.from({ length: columns }, (_, c) => row[c] ?? ''));
  const space = BLOCK_IMAGE_WIDTH - 2 * TABLE.padX * columns;

  const natural: number[] = [];
  const minimum: number[] = [];
  for (let c = 0; c < columns; c++) {
    let wide = 0;
    let word = 0;
    cells.forEach((row, r) => {
      const weight = r === 0 ? 700 : 400;
      wide = Math.max(wide, measure(row[c], weight));
      for (const part of row[c].split(/\s+/).filter(Boolean)) word = Math.max(word, measure(part, weight));
    });
    natural.push(wide);
    minimum.push(word);
  }
  const sum = (list: number[]) => list.reduce((a, b) => a + b, 0);
  let widths: number[];
  if (space < columns * TABLE.narrowest) {
    // More columns than 680 pixels hold with their padding (25 and more): each column is as
    // narrow as allowed, and the whole picture is drawn smaller to stay 680 pixels wide.
    widths = natural.map(() => TABLE.narrowest);
  } else if (sum(natural) <= space) {
    widths = natural.map(Math.ceil);
  } else if (sum(minimum) > space) {
    widths = minimum.map((w) => Math.floor((w * space) / sum(minimum)));
  } else {
    const spare = space - sum(minimum);
    const stretch = sum(natural.map((n, c) => n - minimum[c]));
    widths = minimum.map((m, c) => Math.floor(m + (stretch > 0 ? (spare * (natural[c] - m)) / stretch : 0)));
  }
  // No column is left without room, negative or undefined (a share of nothing among empty
  // columns): an empty column is one character wide.
  widths = widths.map((w) => (Number.isFinite(w) && w >= 1 ? w : TABLE.narrowest));
  const starts: number[] = [];
  let x = 0;
  for (const w of widths) {
    starts.push(x);
    x += w + 2 * TABLE.padX;
  }
  const width = x;

  const rules: number[] = [];
  const texts: string[] = [];
  let top = 0;
  let headerHeight = 0;
  cells.forEach((row, r) => {
    const weight = r === 0 ? 700 : 400;
    const wrapped = row.map((cell, c) => wrapCell(cell, widths[c], weight, measure));
    const height = 2 * TABLE.padY + TABLE.lineHeight * maxOf(wrapped.map((lines) => lines.length));
    wrapped.forEach((lines, c) => {
      const align = table.align[c] ?? 'left';
      let tx = starts[c] + TABLE.padX;
      if (align === 'right') tx += widths[c];
      if (align === 'center') tx += widths[c] / 2;
      const anchor = align === 'right' ? ' text-anchor="end"' : align === 'center' ? ' text-anchor="middle"' : '';
      const head = r === 0 ? ` font-weight="700" fill="${palette.headerText}"` : '';
      lines.forEach((line, t) => {
        const y = top + TABLE.padY + TABLE.lineHeight * t + TABLE.baseline;
        texts.push(`<text x="${px(tx)}" y="${px(y)}"${anchor}${head}>${escapeHtml(line)}</text>`);
      });
    });
    top += height;
    if (r === 0) headerHeight = top;
    else if (r < cells.length - 1) rules.push(top);
  });
  const height = top;

  const line = (x1: number, y1: number, x2: number, y2: number, colour: string) =>
    `<line x1="${px(x1)}" y1="${px(y1)}" x2="${px(x2)}" y2="${px(y2)}" stroke="${colour}" stroke-width="1"/>`;
  const shapes = [
    `<rect width="${width}" height="${height}" fill="${palette.background}"/>`,
    `<rect width="${width}" height="${headerHeight}" fill="${palette.headerBackground}"/>`,
    ...rules.map((y) => line(0, y + 0.5, width, y + 0.5, palette.rule)),
    ...starts.slice(1).map((sx) => line(sx + 0.5, 0, sx + 0.5, height, palette.rule)),
    line(0, headerHeight + 0.5, width, headerHeight + 0.5, palette.border),
  ];
  // A picture laid out wider than 680 pixels is drawn at 680.
  const scale = width > BLOCK_IMAGE_WIDTH ? BLOCK_IMAGE_WIDTH / width : 1;
  const shown = { width: Math.round(width * scale * 100) / 100, height: Math.round(height * scale * 100) / 100 };
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${shown.width}" height="${shown.height}" viewBox="0 0 ${width} ${height}">` +
    `<defs><clipPath id="plate"><rect width="${width}" height="${height}" rx="${TABLE.radius}"/></clipPath></defs>` +
    `<g clip-path="url(#plate)">${shapes.join('')}</g>` +
    `<rect x="0.5" y="0.5" width="${width - 1}" height="${height - 1}" rx="${TABLE.radius}" fill="none" stroke="${palette.border}"/>` +
    `<g font-family="Fira Sans" font-size="${TABLE.fontSize}" fill="${palette.text}" xml:space="preserve">${texts.join('')}</g></svg>`;
  return { svg, ...shown };
}

let measuringContext: CanvasRenderingContext2D | null = null;

/** A table picture measured with the page's canvas once the Fira Sans faces are loaded. */
export async function renderTableImage(table: TableInput, theme: CodeTheme): Promise<SvgImage> {
  const fonts = (globalThis.document as Document | undefined)?.fonts;
  if (fonts) {
    await Promise.all([fonts.load(`400 ${TABLE.fontSize}px "Fira Sans"`), fonts.load(`700 ${TABLE.fontSize}px "Fira Sans"`)]);
  }
  if (!measuringContext) {
    const canvas = globalThis.document?.createElement('canvas');
    measuringContext = canvas?.getContext('2d') ?? null;
    if (!measuringContext) throw new Error(TABLE_MESSAGES.noCanvas);
  }
  const context = measuringContext;
  return tableImageSvg(table, theme, (text, weight) => {
    context.font = `${weight} ${TABLE.fontSize}px "Fira Sans"`;
    return context.measureText(text).width;
  });
}
