// Where the mathematics of a Markdown document is: code (fenced, indented or inline), raw HTML and
// escaped dollars are never math; "$$...$$" and the display environments are display math;
// "$...$" is inline math under the rules that keep prices ("$5 and $6") and shell text out.
// Every consumer (the preview's Markdown extensions, the numbering, the exports, publishing)
// finds math through these few functions, so they all agree on what is an equation.

import { mayHideMath, readBlocks } from '../block-reading';
import type { MathMatch, MathSpan } from '../types';
import { TextSearch } from '../lexed-text';
import { displayEnvironmentPattern, displayMathAt, matchDisplayMath } from './display-math';

export { DISPLAY_ENVIRONMENTS, displayEnvironmentPattern, matchDisplayMath } from './display-math';

/** The same pattern, under the name the git and grammar areas use. */
export const mathEnvironmentPattern = displayEnvironmentPattern;

// Whether any line of a text opens a fenced code block.
const ANY_FENCE = /^\s*(?:`{3,}|~{3,})/m;

/** Whether the character at `at` is one of /\s/, without running a regular expression per character. */
export function isWhitespaceAt(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  if (code < 128) return code === 32 || (code >= 9 && code <= 13);
  return at < text.length && /\s/.test(text[at]);
}

// The fence marker that opens a fenced block on the line text[from, to), or null; reads the
// document in place, without cutting the line out of it. As the Markdown parser reads a fence,
// the info string after a backtick fence holds no backtick: "```a`b" is a line of text, whose
// backticks may pair with others as code spans.
function fenceOpeningAt(text: string, from: number, to: number): string | null {
  let i = from;
  while (i < to && isWhitespaceAt(text, i)) i++;
  const c = text.charCodeAt(i);
  if (c !== 96 && c !== 126) return null;
  let end = i;
  while (end < to && text.charCodeAt(end) === c) end++;
  if (end - i < 3) return null;
  if (c === 96) {
    for (let k = end; k < to; k++) if (text.charCodeAt(k) === 96) return null;
  }
  return text.slice(i, end);
}

/** The marker ("```", "~~~~") when the line opens a fenced code block, else null. */
export function fenceOpening(line: string): string | null {
  return fenceOpeningAt(line, 0, line.length);
}

/**
 * The test for the line that closes a fence opened with `marker`: optional whitespace, the
 * marker's character at least as often as in the marker, optional whitespace, nothing else.
 */
export function closingFencePattern(marker: string): RegExp {
  const char = marker[0] === '~' ? '~' : '`';
  return new RegExp(`^\\s*${char}{${marker.length},}\\s*$`);
}

/** One run of lines of a document: outside code, or a fenced block with its fence lines. */
export interface LineRun {
  fenced: boolean;
  /** Index of the run's first line. */
  start: number;
  lines: string[];
}

/**
 * Cuts the lines into runs outside fenced code and fenced blocks (opening line, content and
 * closing line; an unclosed fence runs to the end). Runs come in document order.
 */
export function fenceRuns(lines: string[]): LineRun[] {
  const runs: LineRun[] = [];
  let plainStart = 0;
  let i = 0;
  while (i < lines.length) {
    const marker = fenceOpening(lines[i]);
    if (marker === null) {
      i++;
      continue;
    }
    if (i > plainStart) runs.push({ fenced: false, start: plainStart, lines: lines.slice(plainStart, i) });
    const closing = closingFencePattern(marker);
    let end = i + 1;
    while (end < lines.length && !closing.test(lines[end])) end++;
    end = Math.min(end + 1, lines.length);
    runs.push({ fenced: true, start: i, lines: lines.slice(i, end) });
    plainStart = i = end;
  }
  if (plainStart < lines.length || runs.length === 0) {
    runs.push({ fenced: false, start: plainStart, lines: lines.slice(plainStart) });
  }
  return runs;
}

/**
 * Where the inline code span that starts with the backtick run at `at` ends (the index after
 * its closing run), or -1 when the run has no partner and is plain text. A code span lies inside
 * one paragraph: a partner beyond a blank line is none.
 */
export function inlineCodeEnd(text: string, at: number, search?: TextSearch): number {
  let runEnd = at;
  while (text.charCodeAt(runEnd) === 96) runEnd++;
  const run = text.slice(at, runEnd);
  const close = search ? search.indexOf(run, runEnd) : text.indexOf(run, runEnd);
  if (close < 0 || blankLineWithin(text, runEnd, close)) return -1;
  return close + (runEnd - at);
}

// Whether a line break between `from` and `to` is followed by a blank line. Reads only that
// stretch: a search for the next line break from each of many code spans or comments on one long
// line would read the rest of the line every time.
function blankLineWithin(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    if (text.charCodeAt(i) === 10 && startsBlankLine(text, i)) return true;
  }
  return false;
}

// Whether a line break at `at` is followed by a blank line (inline math never crosses one).
function startsBlankLine(text: string, at: number): boolean {
  for (let i = at + 1; i < text.length; i++) {
    if (text.charCodeAt(i) === 10) return true;
    if (!isWhitespaceAt(text, i)) return false;
  }
  return false;
}

// Where the inline math that opens with the "$" at `at` ends (the index after its closing "$"),
// or -1; the rules of `matchInlineMath`.
function inlineMathEnd(text: string, at: number): number {
  if (text.charCodeAt(at + 1) === 36 || at + 1 >= text.length || isWhitespaceAt(text, at + 1)) return -1;
  for (let i = at + 1; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) {
      i++;
    } else if (c === 10) {
      if (startsBlankLine(text, i)) return -1;
    } else if (c === 36 /* $ */) {
      const next = text.charCodeAt(i + 1);
      if (i === at + 1 || isWhitespaceAt(text, i - 1) || (next >= 48 && next <= 57)) return -1;
      return i + 1;
    }
  }
  return -1;
}

/**
 * The inline math "$...$" at the start of `text`, or null. The opening "$" must not be followed
 * by whitespace, the content must not end in whitespace, and no digit may follow the closing
 * "$"; a backslash escapes the next character and a blank line ends the search.
 */
export function matchInlineMath(text: string): MathMatch | null {
  if (text[0] !== '$') return null;
  const end = inlineMathEnd(text, 0);
  return end < 0 ? null : { raw: text.slice(0, end), tex: text.slice(1, end - 1) };
}

/** The display matcher, under the name the git and grammar areas use. */
export const parseDisplayMath = matchDisplayMath;
/** The inline matcher, under the name the git and grammar areas use. */
export const parseInlineMath = matchInlineMath;

// The container markers that may open a line before its text: block quote markers and list item
// markers, with the blanks between them.
const CONTAINER_PREFIX = /^(?:[ \t]*(?:>|[-+*](?=[ \t])|\d{1,9}[.)](?=[ \t])))*/;
const QUOTE_MARKER = /^[ \t]*>[ \t]?/;

/**
 * A span's text as written, its lines after the first without the block-quote markers that the
 * span's first line stands in: the text the Markdown lexer hands to the math inside the quote.
 * Null when the span stands in no quote or holds one line.
 */
function spanWithoutQuoteMarkers(text: string, start: number, end: number): string | null {
  // Only the span's own text is read: on a long line of many spans, a search for the next line
  // break from each span would read the rest of the line every time.
  let firstBreak = start;
  while (firstBreak < end && text.charCodeAt(firstBreak) !== 10) firstBreak++;
  if (firstBreak >= end) return null;
  const lineStart = text.lastIndexOf('\n', start - 1) + 1;
  const prefix = CONTAINER_PREFIX.exec(text.slice(lineStart, start))![0];
  let depth = 0;
  for (const c of prefix) if (c === '>') depth++;
  if (depth === 0) return null;
  return text
    .slice(start, end)
    .split('\n')
    .map((line, i) => {
      for (let level = 0; i > 0 && level < depth; level++) {
        const marker = QUOTE_MARKER.exec(line);
        if (!marker) break;
        line = line.slice(marker[0].length);
      }
      return line;
    })
    .join('\n');
}

// The characters where math, an escape, a code span or raw HTML may start; all others are passed
// over.
const SPAN_START = /[$\\`<]/g;

/**
 * Where the HTML comment that opens with the "<!--" at `at` ends, as the Markdown lexer reads one
 * inside a paragraph (or a heading, or a table cell), or -1 when it is not one there. Everything
 * inside one is hidden from the reader, so it holds no math. A comment is taken only where it
 * closes before a blank line and holds no display math, which starts a block of its own there. A
 * comment that begins a block is an HTML block, which the parser's reading of the blocks hides.
 */
function inlineCommentEnd(text: string, at: number, search?: TextSearch): number {
  if (!text.startsWith('<!--', at)) return -1;
  const bodyFrom = at + 4;
  const find = (needle: string, from: number) => (search ? search.indexOf(needle, from) : text.indexOf(needle, from));
  const close = text.startsWith('>', bodyFrom) ? bodyFrom + 1 : text.startsWith('->', bodyFrom) ? bodyFrom + 2 : find('-->', bodyFrom) + 3;
  if (close < 3 || blankLineWithin(text, at, close)) return -1;
  // Display math cuts the paragraph it stands in, comment or not.
  const dollars = find('$$', bodyFrom);
  const begin = find('\\begin{', bodyFrom);
  if ((dollars >= 0 && dollars + 2 <= close) || (begin >= 0 && begin + 7 <= close)) return -1;
  return close;
}

/** What the parser's reading of the blocks says of a run of text, in the run's own offsets. */
interface RunReading {
  /** Whether the text from `start` to `end` is shown as Markdown (on no line shown as code or raw HTML). */
  shown(start: number, end: number): boolean;
  /** Where the lines shown as code or raw HTML that hold `at` end, or -1 when its line is shown as Markdown. */
  hiddenEnd(at: number): number;
}

/**
 * Visits each math span of one run of text outside fenced code, with where it stands. `reading`,
 * when given, says which lines the parser shows as code or raw HTML: they hold no span, and no
 * span, code span or comment reaches into them from a line shown as Markdown. `passed` is told of
 * each HTML comment passed over.
 */
function visitSpansInText(
  text: string,
  visit: (span: MathSpan, start: number, end: number) => void,
  reading?: RunReading,
  passed?: (start: number, end: number) => void,
): void {
  // `end`, where a span, a code span or a comment that starts at `start` ends, or -1 when it is
  // none or reaches into lines shown as code or raw HTML.
  const within = (start: number, end: number): number => (end < 0 || !reading || reading.shown(start, end) ? end : -1);
  // Closing marks searched from many places of the text: each found once.
  const search = new TextSearch(text);
  let i = 0;
  while (i < text.length) {
    SPAN_START.lastIndex = i;
    if (!SPAN_START.test(text)) return;
    i = SPAN_START.lastIndex - 1;
    const hiddenEnd = reading ? reading.hiddenEnd(i) : -1;
    if (hiddenEnd >= 0) {
      i = hiddenEnd;
      continue;
    }
    const c = text.charCodeAt(i);
    if (c === 36 /* $ */ || (c === 92 /* \ */ && text.startsWith('\\begin{', i))) {
      const display = displayMathAt(text, i, (needle, from) => search.indexOf(needle, from));
      const end = within(i, display ? display.end : c === 36 ? inlineMathEnd(text, i) : -1);
      if (end >= 0) {
        const quoted = spanWithoutQuoteMarkers(text, i, end);
        let tex: string;
        if (!display) tex = quoted === null ? text.slice(i + 1, end - 1) : quoted.slice(1, -1);
        else if (quoted === null) tex = display.tex;
        else tex = c === 92 ? quoted : quoted.slice(2, -2).trim();
        // Quote markers alone between the dollars make no math inside the quote.
        if (tex !== '') {
          visit({ tex, display: display !== null }, i, end);
          i = end;
          continue;
        }
      }
    }
    if (c === 92) {
      i += 2;
    } else if (c === 60 /* < */) {
      const end = within(i, inlineCommentEnd(text, i, search));
      if (end >= 0) passed?.(i, end);
      i = end >= 0 ? end : i + 1;
    } else if (c === 96 /* ` */) {
      const end = within(i, inlineCodeEnd(text, i, search));
      if (end >= 0) {
        i = end;
      } else {
        while (text.charCodeAt(i) === 96) i++;
      }
    } else {
      i++;
    }
  }
}

/**
 * The parser's reading of the blocks for a run of the document that starts at `offset`, when it
 * may show some of the run's math as code (an indented code block) or as raw HTML (an HTML block,
 * which may also cut a paragraph short); undefined when it cannot.
 */
function runReading(markdown: string, run: string, offset: number): RunReading | undefined {
  if (!mayHideMath(run)) return undefined;
  const reading = readBlocks(markdown);
  return {
    shown(start, end) {
      const last = reading.lineAt(offset + end - 1);
      for (let line = reading.lineAt(offset + start); line <= last; line++) if (reading.hidden(line)) return false;
      return true;
    },
    hiddenEnd(at) {
      const end = reading.hiddenEnd(offset + at);
      return end < 0 ? -1 : Math.min(end, offset + run.length) - offset;
    },
  };
}

/**
 * The text with its HTML comments turned into spaces, line breaks kept, as the math scan passes
 * them over in a paragraph (a comment that begins a block is an HTML block, which the parser's
 * reading of the blocks gives). Inline code and math hold none.
 */
export function blankHtmlComments(text: string): string {
  if (!text.includes('<!--')) return text;
  let out = '';
  let copied = 0;
  visitSpansInText(text, () => undefined, undefined, (start, end) => {
    out += text.slice(copied, start) + text.slice(start, end).replace(/[^\n]/g, ' ');
    copied = end;
  });
  return copied === 0 ? text : out + text.slice(copied);
}

/**
 * Visits every math span of the document in order, with its start and end offsets; the lines of
 * fenced blocks are skipped and no span reaches into or across one. Reads the text in place:
 * the preview and the analysis run this on every change of long documents.
 */
function visitMathSpans(markdown: string, visit: (span: MathSpan, start: number, end: number) => void): void {
  if (!markdown.includes('$') && !markdown.includes('\\begin{')) return;
  if (!ANY_FENCE.test(markdown)) {
    visitSpansInText(markdown, visit, runReading(markdown, markdown, 0));
    return;
  }
  // `plainStart` is where the current run outside fences starts; `line` where the line starts.
  let plainStart = 0;
  let line = 0;
  const visitPlain = (to: number) => {
    const text = markdown.slice(plainStart, to);
    const offset = plainStart;
    visitSpansInText(text, (span, start, end) => visit(span, offset + start, offset + end), runReading(markdown, text, offset));
  };
  while (line <= markdown.length) {
    let lineEnd = markdown.indexOf('\n', line);
    if (lineEnd < 0) lineEnd = markdown.length;
    const marker = fenceOpeningAt(markdown, line, lineEnd);
    if (marker === null) {
      line = lineEnd + 1;
      continue;
    }
    if (line > plainStart) visitPlain(line - 1);
    const closing = closingFencePattern(marker);
    // The block runs through its closing line, or to the end when it is never closed.
    let next = lineEnd + 1;
    while (next <= markdown.length) {
      let end = markdown.indexOf('\n', next);
      if (end < 0) end = markdown.length;
      const closes = closing.test(markdown.slice(next, end));
      next = end + 1;
      if (closes) break;
    }
    plainStart = line = next;
  }
  if (plainStart <= markdown.length) visitPlain(markdown.length);
}

/**
 * The text with every math span replaced by what `replace` answers for it ("" deletes it),
 * visiting spans in document order; code and fenced blocks pass through unchanged.
 */
export function findMathSpans(markdown: string, replace: (span: MathSpan) => string): string {
  let out = '';
  let copied = 0;
  visitMathSpans(markdown, (span, start, end) => {
    out += markdown.slice(copied, start) + replace(span);
    copied = end;
  });
  return copied === 0 ? markdown : out + markdown.slice(copied);
}

/**
 * The text with every math span turned into spaces, its line breaks kept: what stands outside
 * math, at the same places.
 */
export function blankMathSpans(markdown: string): string {
  let out = '';
  let copied = 0;
  visitMathSpans(markdown, (_span, start, end) => {
    out += markdown.slice(copied, start) + markdown.slice(start, end).replace(/[^\n]/g, ' ');
    copied = end;
  });
  return copied === 0 ? markdown : out + markdown.slice(copied);
}

/** Every math span of the text, in document order. */
export function listMathSpans(markdown: string): MathSpan[] {
  const spans: MathSpan[] = [];
  visitMathSpans(markdown, (span) => spans.push(span));
  return spans;
}

/** Whether the text holds at least one math span. */
export function hasMath(markdown: string): boolean {
  if (!markdown.includes('$') && !markdown.includes('\\begin{')) return false;
  return listMathSpans(markdown).length > 0;
}
