// How the preview's parser reads the lines of a document where that differs from the lines as
// written: which lines it shows as code or as raw HTML (math, citations and theorem lines there
// are text, not constructs), and what a line inside a list item or a block quote holds once the
// item's indent or the quote's markers are taken off (a theorem or a figure there is one as much
// as at the top). The math scan and the document analysis read lines line by line; where a line
// may read otherwise they ask here, so that they number exactly what the preview shows.
//
// The reading comes from marked itself: the block lexer, with the extensions that decide where
// a block may begin (display math, theorem blocks, figures, captioned tables and reference
// entries, as the preview's parser has them).

import { Marked, Lexer, type Token, type Tokens, type TokenizerExtension } from 'marked';
import { commonEnds } from '../common-ends';
import { changedBlocks, keepsTheBlocksAfter, lastAtOrBefore } from './changed-blocks';
import { displayMathStart, matchLexedDisplayMath } from './math/display-math';
import { markedRuleGuards } from './rule-guards';
import { blockLineStart, captionedTableAt, captionedTableStart, readFigureLine, referenceEntryKey, theoremBlockAt } from './science/blocks';

/** A block of the scientific constructs that the parser finds inside a list item or block quote. */
export type NestedBlock = { kind: 'theorem' | 'figure' | 'referenceEntry' } | { kind: 'table'; caption: string; label: string };

/** What the parser shows of each line of one document. */
export interface BlockReading {
  /** Whether the line (by index) is shown as code or as raw HTML, whatever it holds. */
  hidden(line: number): boolean;
  /** The line as the blocks of the list item or block quote it stands in read it; undefined outside them. */
  inner(line: number): string | undefined;
  /**
   * Which list item or block quote (the innermost) the line stands in, as a number of its own;
   * 0 outside them.
   */
  container(line: number): number;
  /** The theorem, figure, reference entry or captioned table that begins on the line inside a list item or block quote. */
  nested(line: number): NestedBlock | undefined;
  /** The index of the line that holds the character at `offset`. */
  lineAt(offset: number): number;
  /**
   * Where the lines shown as code or raw HTML that hold the character at `offset` end (the end
   * of the last of them, before its line break), or -1 when its line is not one of them.
   */
  hiddenEnd(offset: number): number;
}

// A block of one line, the text's first, when `test` holds for it.
function lineBlock(type: string, src: string, test: (line: string) => boolean): { type: string; raw: string } | undefined {
  const eol = src.indexOf('\n');
  const line = eol < 0 ? src : src.slice(0, eol);
  return test(line) ? { type, raw: eol < 0 ? src : src.slice(0, eol + 1) } : undefined;
}

// The block extensions of the preview's parser that decide where blocks begin, reduced to finding
// their blocks: each cuts the paragraph before it, and a theorem's body is blocks of its own.
const structureExtensions: TokenizerExtension[] = [
  {
    name: 'mathBlock',
    level: 'block',
    start: displayMathStart,
    tokenizer(src: string) {
      const match = matchLexedDisplayMath(src);
      return match ? { type: 'mathBlock', raw: match.raw } : undefined;
    },
  },
  {
    name: 'theorem',
    level: 'block',
    start: (src: string) => blockLineStart(src, /\n:::/),
    tokenizer(this: { lexer: Lexer }, src: string) {
      const block = theoremBlockAt(src);
      if (!block) return undefined;
      return { type: 'theorem', raw: block.raw, body: block.body, tokens: this.lexer.blockTokens(block.body, []) };
    },
  },
  {
    name: 'figure',
    level: 'block',
    start: (src: string) => blockLineStart(src, /\n!\[/),
    tokenizer: (src: string) => lineBlock('figure', src, (line) => readFigureLine(line) !== null),
  },
  {
    name: 'tableFigure',
    level: 'block',
    start: captionedTableStart,
    tokenizer(this: { lexer: Lexer }, src: string) {
      const block = captionedTableAt(src, (text) => {
        const tables = this.lexer.blockTokens(text, []).filter((token) => token.type !== 'space');
        return tables.length === 1 && tables[0].type === 'table' ? tables[0] : null;
      });
      return block ? { type: 'tableFigure', raw: block.raw, caption: block.caption, label: block.label } : undefined;
    },
  },
  {
    name: 'referenceEntry',
    level: 'block',
    start: (src: string) => blockLineStart(src, /\n\[@/),
    tokenizer: (src: string) => lineBlock('referenceEntry', src, (line) => referenceEntryKey(line) !== null),
  },
];

let structure: Marked | null = null;
function structureParser(): Marked {
  if (!structure) {
    structure = new Marked({ gfm: true, breaks: false });
    structure.use({ tokenizer: markedRuleGuards });
    structure.use({ extensions: structureExtensions });
  }
  return structure;
}

/**
 * Whether the parser may read a line of the document otherwise than as written: a line whose
 * content starts, after any list or quote markers, with "<" or after four columns of indent; or a
 * theorem, figure, caption, table or reference entry line with markers or indent before it, or
 * right after such a line (where it may go on with a list item or a quote).
 */
export function mayReadDifferently(lines: readonly string[]): boolean {
  let afterContained = false;
  return lines.some((line) => {
    const content = lineContent(line, 0, line.length);
    if (!content) {
      afterContained = false;
      return false;
    }
    const { at, indented } = content;
    const c = line.charCodeAt(at);
    if (c === 60 /* < */ || indented) return true;
    const construct =
      c === 58 /* : */ || c === 124 /* | */ || line.startsWith('![', at) || line.startsWith('[@', at) || line.startsWith('Table:', at) || line.startsWith('table:', at);
    if (construct && (at > 0 || afterContained)) return true;
    afterContained = at > 0;
    return false;
  });
}

/**
 * Whether the parser may show as code or raw HTML some of what the math scan reads in the text:
 * a line's content starts, after any list or quote markers, with "<", or a line holds "$",
 * "\begin{" or a backtick (which could pair with one around it) after four columns of indent.
 */
export function mayHideMath(text: string): boolean {
  for (let start = 0; start < text.length; ) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const content = lineContent(text, start, end);
    if (content) {
      const { at } = content;
      if (text.charCodeAt(at) === 60) return true;
      if (content.indented) {
        const line = text.slice(at, end);
        if (line.includes('$') || line.includes('`') || line.includes('\\begin{')) return true;
      }
    }
    start = end + 1;
  }
  return false;
}

/**
 * Where the content of the line text[start, end) starts after list and quote markers and blanks,
 * and whether four columns of indent or a tab stand before it or before one of its markers; null
 * for a line without content. Reads the text in place.
 */
function lineContent(text: string, start: number, end: number): { at: number; indented: boolean } | null {
  let at = start;
  let indent = 0;
  let tab = false;
  let indented = false;
  while (at < end) {
    const c = text.charCodeAt(at);
    if (c === 32) {
      indent++;
      at++;
      continue;
    }
    if (c === 9) {
      tab = true;
      at++;
      continue;
    }
    let marker = 0;
    if (c === 62 /* > */) {
      marker = 1;
    } else if (c === 45 || c === 43 || c === 42 /* - + * */) {
      marker = 1;
    } else {
      while (marker < 9 && isDigit(text.charCodeAt(at + marker))) marker++;
      const close = text.charCodeAt(at + marker);
      marker = marker > 0 && (close === 46 || close === 41) /* . ) */ ? marker + 1 : 0;
    }
    // A list marker needs a blank or the line's end after it; a quote marker needs nothing.
    const after = text.charCodeAt(at + marker);
    if (marker === 0 || (c !== 62 && at + marker < end && after !== 32 && after !== 9)) break;
    at += marker;
    indented ||= indent >= 4 || tab;
    indent = 0;
    tab = false;
  }
  return at < end ? { at, indented: indented || indent >= 4 || tab } : null;
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

function countBreaks(text: string, from: number, to: number): number {
  let count = 0;
  for (let i = text.indexOf('\n', from); i >= 0 && i < to; i = text.indexOf('\n', i + 1)) count++;
  return count;
}

/** A run of blocks: its text, which document line each of its lines is, and whether it stands in a list item or block quote. */
interface Frame {
  text: string;
  line: (local: number) => number;
  contained: boolean;
}

class Reader {
  readonly hiddenLines = new Set<number>();
  readonly innerLines = new Map<number, string>();
  readonly containerLines = new Map<number, number>();
  readonly nestedBlocks = new Map<number, NestedBlock>();

  constructor(private readonly lines: string[]) {}

  walk(tokens: Token[], frame: Frame): void {
    // Where the last token placed began, and on which of the frame's lines.
    let offset = 0;
    let line = 0;
    const lineOf = (at: number): number => {
      line += countBreaks(frame.text, offset, at);
      offset = at;
      return line;
    };
    let cursor = 0;
    for (const token of tokens) {
      const at = frame.text.indexOf(token.raw, cursor);
      if (at < 0 || token.raw === '') continue;
      cursor = at + token.raw.length;
      const first = lineOf(at);
      switch (token.type) {
        case 'figure':
        case 'referenceEntry':
          if (frame.contained) this.nestedBlocks.set(frame.line(first), { kind: token.type });
          break;
        case 'tableFigure':
          if (frame.contained) {
            const { caption, label } = token as unknown as { caption: string; label: string };
            this.nestedBlocks.set(frame.line(first), { kind: 'table', caption, label });
          }
          break;
        case 'code':
        case 'html': {
          const last = first + countBreaks(token.raw.replace(/\n+$/, ''), 0, token.raw.length);
          for (let local = first; local <= last; local++) this.hiddenLines.add(frame.line(local));
          break;
        }
        case 'list': {
          let itemCursor = at;
          for (const item of (token as Tokens.List).items) {
            const itemAt = frame.text.indexOf(item.raw, itemCursor);
            if (itemAt < 0 || item.raw === '') continue;
            itemCursor = itemAt + item.raw.length;
            this.container(item.text, item.tokens, frame, lineOf(itemAt));
          }
          break;
        }
        case 'blockquote': {
          const quote = token as Tokens.Blockquote;
          this.container(quote.text, quote.tokens, frame, first);
          break;
        }
        case 'theorem': {
          if (frame.contained) this.nestedBlocks.set(frame.line(first), { kind: 'theorem' });
          const theorem = token as unknown as { body: string; tokens: Token[] };
          this.walk(theorem.tokens, { ...frame, text: theorem.body, line: (local) => frame.line(first + 1 + local) });
          break;
        }
      }
    }
  }

  // A list item's or block quote's lines are the lines of the source from `first` on, each
  // without the marker or indent that the container took off; one that is not is left alone.
  private container(text: string, tokens: Token[], frame: Frame, first: number): void {
    const innerLines = text.split('\n');
    const line = (local: number) => frame.line(first + local);
    const sameLines = innerLines.every((inner, local) => {
      const source = this.lines[line(local)];
      return source !== undefined && source.endsWith(inner.trimStart());
    });
    if (!sameLines) return;
    // Numbered apart from every other container read so far, in this block or any other, so
    // that the blocks of one text may be read at different times.
    const container = ++containerCount;
    innerLines.forEach((inner, local) => {
      this.innerLines.set(line(local), inner);
      this.containerLines.set(line(local), container);
    });
    this.walk(tokens, { text, line, contained: true });
  }
}

// How many list items and block quotes have been read: each gets the next number.
let containerCount = 0;

/** How the parser reads one top-level block, its lines counted from the block's first. */
interface BlockPiece {
  /** The block's source. */
  raw: string;
  /** How many line breaks the source holds. */
  breaks: number;
  reader: Reader | null;
  /** Where each of the block's lines starts in its source; made when asked. */
  starts: number[] | null;
}

// A block without list items, quotes, code, HTML or theorems reads as written: it needs no reader.
const READ_AS_WRITTEN = new Set(['paragraph', 'heading', 'space', 'hr', 'mathBlock', 'figure', 'referenceEntry', 'tableFigure', 'table', 'def']);

function readPiece(token: Token): BlockPiece {
  const raw = token.raw;
  const piece: BlockPiece = { raw, breaks: countBreaks(raw, 0, raw.length), reader: null, starts: null };
  if (READ_AS_WRITTEN.has(token.type)) return piece;
  const reader = new Reader(raw.split('\n'));
  reader.walk([token], { text: raw, line: (local) => local, contained: false });
  const empty = reader.hiddenLines.size === 0 && reader.innerLines.size === 0 && reader.nestedBlocks.size === 0;
  piece.reader = empty ? null : reader;
  return piece;
}

// Where each line of a block's source starts in it.
function pieceStarts(piece: BlockPiece): number[] {
  if (!piece.starts) {
    const starts = [0];
    for (let i = piece.raw.indexOf('\n'); i >= 0; i = piece.raw.indexOf('\n', i + 1)) starts.push(i + 1);
    piece.starts = starts;
  }
  return piece.starts;
}

/** The reading of one text: its top-level blocks, each read on its own. */
interface TextReading {
  text: string;
  tokens: Token[];
  pieces: BlockPiece[];
  /** Whether no block holds an opener that may close far beyond it (see `FAR_OPENERS`). */
  closed: boolean;
  /** How many readings in a row were made from this one's blocks. */
  reused: number;
  reading: BlockReading;
}

// Openers of blocks that reach as far as their closing mark, however far that is; a block that is
// not such a block and holds one may become one when that mark is written anywhere after it.
const FAR_OPENERS = /\\begin\{|\$\$|(?:^|\n) {0,3}(?:<|```|~~~)|:::/;
// A theorem block ends at its own closing line, whatever follows.
const CLOSED_BLOCKS = new Set(['mathBlock', 'code', 'html', 'space', 'hr', 'theorem']);
const holdsOpener = (token: Token): boolean => !CLOSED_BLOCKS.has(token.type) && FAR_OPENERS.test(token.raw);

function structureLexer(): Lexer {
  return new Lexer(structureParser().defaults);
}

/** The reading of a text whose blocks are `tokens` (which tile it) and `pieces`. */
function textReading(text: string, tokens: Token[], pieces: BlockPiece[], reused: number, closed = !tokens.some(holdsOpener)): TextReading {
  // Where each block begins: its offset and its first line.
  const offsets: number[] = [];
  const firstLines: number[] = [];
  let offset = 0;
  let line = 0;
  for (const piece of pieces) {
    offsets.push(offset);
    firstLines.push(line);
    offset += piece.raw.length;
    line += piece.breaks;
  }
  const lineCount = line + 1;
  const pieceOfLine = (at: number): number => lastAtOrBefore(firstLines, at);
  // The readers of the blocks that hold a part of the line: the block that begins on it and those
  // before it that end on it (a block may end without its line break, which the next one holds).
  const readers = (at: number): { reader: Reader; local: number }[] => {
    const found: { reader: Reader; local: number }[] = [];
    if (pieces.length === 0 || at < 0 || at >= lineCount) return found;
    for (let index = pieceOfLine(at); index >= 0 && firstLines[index] + pieces[index].breaks >= at; index--) {
      const reader = pieces[index].reader;
      if (reader) found.push({ reader, local: at - firstLines[index] });
      if (firstLines[index] < at) break;
    }
    return found;
  };
  const reader = <T>(at: number, read: (reader: Reader, local: number) => T | undefined): T | undefined => {
    for (const found of readers(at)) {
      const answer = read(found.reader, found.local);
      if (answer !== undefined) return answer;
    }
    return undefined;
  };
  const hidden = (at: number): boolean => reader(at, (found, local) => (found.hiddenLines.has(local) ? true : undefined)) ?? false;
  const lineAt = (at: number): number => {
    if (pieces.length === 0) return 0;
    const index = lastAtOrBefore(offsets, at);
    return firstLines[index] + lastAtOrBefore(pieceStarts(pieces[index]), at - offsets[index]);
  };
  const lineStart = (at: number): number => {
    let index = pieceOfLine(at);
    // A block that begins inside the line (after one that ended without its line break) does not hold its start.
    while (index > 0 && at === firstLines[index] && !pieces[index - 1].raw.endsWith('\n')) index--;
    return offsets[index] + pieceStarts(pieces[index])[at - firstLines[index]];
  };
  const reading: BlockReading = {
    hidden,
    inner: (at) => reader(at, (found, local) => found.innerLines.get(local)),
    container: (at) => reader(at, (found, local) => found.containerLines.get(local)) ?? 0,
    nested: (at) => reader(at, (found, local) => found.nestedBlocks.get(local)),
    lineAt,
    hiddenEnd(at) {
      let line = lineAt(at);
      if (!hidden(line)) return -1;
      while (hidden(line + 1)) line++;
      return line + 1 < lineCount ? lineStart(line + 1) - 1 : text.length;
    },
  };
  return { text, tokens, pieces, closed, reused, reading };
}

/** How the parser reads the blocks of `markdown`, every block read anew, nothing kept. */
export function readAllBlocks(markdown: string): BlockReading {
  return readBlocksNow(markdown).reading;
}

function readBlocksNow(markdown: string): TextReading {
  const tokens = structureLexer().blockTokens(markdown, []);
  return textReading(markdown, tokens, tokens.map(readPiece), 0);
}

/**
 * The reading of `text` made from that of an earlier text, `last`: the top-level blocks around
 * what changed, from a block after a blank line to a blank line after the change, are read
 * again, and the others are the earlier text's. Null where that cannot be known to give what a
 * reading of the whole text gives: a block before or in the stretch reaches beyond it, or the
 * blocks after it do not come out as they were.
 */
function readChange(last: TextReading, text: string): TextReading | null {
  const { tokens, pieces } = last;
  const count = tokens.length;
  if (!last.closed || count === 0 || last.reused >= 1000) return null;
  const starts: number[] = [];
  let offset = 0;
  for (const token of tokens) {
    starts.push(offset);
    offset += token.raw.length;
  }
  // The blocks must tile the text for a change to be found among them.
  if (offset !== last.text.length) return null;
  const changed = changedBlocks(tokens, starts, last.text.length, text.length, commonEnds(last.text, text));
  if (!changed) return null;
  const { first, last: lastIndex, from, to } = changed;
  const stretch = text.slice(from, to);
  const relexed = structureLexer().blockTokens(stretch, []);
  if (relexed.length === 0 || relexed.some(holdsOpener)) return null;
  if (relexed.reduce((sum, token) => sum + token.raw.length, 0) !== stretch.length) return null;
  if (!keepsTheBlocksAfter(tokens, relexed, changed)) return null;
  const nextTokens = [...tokens.slice(0, first), ...relexed, ...tokens.slice(lastIndex + 1)];
  const nextPieces = [...pieces.slice(0, first), ...relexed.map(readPiece), ...pieces.slice(lastIndex + 1)];
  // The earlier text's blocks held no opener, and neither do the ones read again.
  return textReading(text, nextTokens, nextPieces, last.reused + 1, true);
}

// The readings of the last texts read: the numbering and the analysis of one text both ask, and
// an edit asks of the text before it and of the one after. The newest is last.
const READINGS_KEPT = 2;
const readings: TextReading[] = [];

/**
 * How the parser reads the blocks of `markdown`. The readings of the last few texts are kept,
 * and a text that differs from the last one read in a few blocks is read only there.
 */
export function readBlocks(markdown: string): BlockReading {
  const index = readings.findIndex((kept) => kept.text === markdown);
  let found: TextReading | null = index >= 0 ? readings.splice(index, 1)[0] : null;
  if (!found) {
    const newest = readings.at(-1);
    found = (newest && readChange(newest, markdown)) ?? readBlocksNow(markdown);
    if (readings.length >= READINGS_KEPT) readings.shift();
  }
  readings.push(found);
  return found.reading;
}
