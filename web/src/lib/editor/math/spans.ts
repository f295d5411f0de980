// Where the mathematics of a Markdown document is: fenced code, inline code and escaped dollars
// are never math; "$$...$$" and the display environments are display math; "$...$" is inline
// math under the rules that keep prices ("$5 and $6") and shell text out. Every consumer (the
// preview's Markdown extensions, the numbering, the exports, publishing) finds math through these
// few functions, so they all agree on what is an equation.

import type { MathMatch, MathSpan } from '../types';

/** The display environments that may open display math, each also starred. */
export const DISPLAY_ENVIRONMENTS = [
  'equation',
  'align',
  'gather',
  'multline',
  'flalign',
  'alignat',
  'subequations',
] as const;

/**
 * Recognises "\begin{env}" or "\begin{env*}" of a display environment at the start of a text;
 * group 1 is the name and group 2 the star (or "").
 */
export const displayEnvironmentPattern = new RegExp(`^\\\\begin\\{(${DISPLAY_ENVIRONMENTS.join('|')})(\\*?)\\}`);
/** The same pattern, under the name the git and grammar areas use. */
export const mathEnvironmentPattern = displayEnvironmentPattern;

// Whether any line of a text opens a fenced code block.
const ANY_FENCE = /^\s*(?:`{3,}|~{3,})/m;
// A line that opens a fenced code block: its marker is group 1.
const FENCE_OPENING = /^\s*(`{3,}|~{3,})/;

/** The marker ("```", "~~~~") when the line opens a fenced code block, else null. */
export function fenceOpening(line: string): string | null {
  if (!line.includes('```') && !line.includes('~~~')) return null;
  const match = FENCE_OPENING.exec(line);
  return match ? match[1] : null;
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
 * its closing run), or -1 when the run has no partner and is plain text.
 */
export function inlineCodeEnd(text: string, at: number): number {
  let runEnd = at;
  while (text.charCodeAt(runEnd) === 96) runEnd++;
  const close = text.indexOf(text.slice(at, runEnd), runEnd);
  return close < 0 ? -1 : close + (runEnd - at);
}

/**
 * The display math at the start of `text`: a whole display environment through its first
 * "\end" of the same name and star, or "$$...$$" with non-blank content; null otherwise.
 */
export function matchDisplayMath(text: string): MathMatch | null {
  if (text.startsWith('\\begin{')) {
    const env = displayEnvironmentPattern.exec(text);
    if (!env) return null;
    const end = `\\end{${env[1]}${env[2]}}`;
    const close = text.indexOf(end, env[0].length);
    if (close < 0) return null;
    const raw = text.slice(0, close + end.length);
    return { raw, tex: raw };
  }
  if (!text.startsWith('$$')) return null;
  const close = text.indexOf('$$', 2);
  if (close < 0) return null;
  const tex = text.slice(2, close).trim();
  return tex === '' ? null : { raw: text.slice(0, close + 2), tex };
}

function isWhitespace(char: string | undefined): boolean {
  return char !== undefined && /\s/.test(char);
}

// Whether a line break at `at` is followed by a blank line (inline math never crosses one).
function startsBlankLine(text: string, at: number): boolean {
  for (let i = at + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\n') return true;
    if (!isWhitespace(c)) return false;
  }
  return false;
}

/**
 * The inline math "$...$" at the start of `text`, or null. The opening "$" must not be followed
 * by whitespace, the content must not end in whitespace, and no digit may follow the closing
 * "$"; a backslash escapes the next character and a blank line ends the search.
 */
export function matchInlineMath(text: string): MathMatch | null {
  if (text[0] !== '$' || text[1] === '$' || text.length < 2 || isWhitespace(text[1])) return null;
  for (let i = 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') {
      i++;
    } else if (c === '\n') {
      if (startsBlankLine(text, i)) return null;
    } else if (c === '$') {
      const tex = text.slice(1, i);
      if (tex === '' || isWhitespace(tex[tex.length - 1]) || /[0-9]/.test(text[i + 1] ?? '')) return null;
      return { raw: text.slice(0, i + 1), tex };
    }
  }
  return null;
}

/** The display matcher, under the name the git and grammar areas use. */
export const parseDisplayMath = matchDisplayMath;
/** The inline matcher, under the name the git and grammar areas use. */
export const parseInlineMath = matchInlineMath;

// Scans one run of text outside fenced code, replacing each math span.
function replaceSpansInText(text: string, replace: (span: MathSpan) => string): string {
  let out = '';
  let copied = 0;
  let i = 0;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c === 36 /* $ */ || (c === 92 /* \ */ && text.startsWith('\\begin{', i))) {
      const rest = text.slice(i);
      const display = matchDisplayMath(rest);
      const match = display ?? matchInlineMath(rest);
      if (match) {
        out += text.slice(copied, i) + replace({ tex: match.tex, display: display !== null });
        i += match.raw.length;
        copied = i;
        continue;
      }
    }
    if (c === 92) {
      i += 2;
    } else if (c === 96 /* ` */) {
      const end = inlineCodeEnd(text, i);
      if (end >= 0) {
        i = end;
      } else {
        while (text.charCodeAt(i) === 96) i++;
      }
    } else {
      i++;
    }
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/**
 * The text with every math span replaced by what `replace` answers for it ("" deletes it),
 * visiting spans in document order; code and fenced blocks pass through unchanged.
 */
export function findMathSpans(markdown: string, replace: (span: MathSpan) => string): string {
  if (!markdown.includes('$') && !markdown.includes('\\begin{')) return markdown;
  if (!ANY_FENCE.test(markdown)) return replaceSpansInText(markdown, replace);
  return fenceRuns(markdown.split('\n'))
    .map((run) => (run.fenced ? run.lines.join('\n') : replaceSpansInText(run.lines.join('\n'), replace)))
    .join('\n');
}

/** Every math span of the text, in document order. */
export function listMathSpans(markdown: string): MathSpan[] {
  const spans: MathSpan[] = [];
  findMathSpans(markdown, (span) => {
    spans.push(span);
    return '';
  });
  return spans;
}

/** Whether the text holds at least one math span. */
export function hasMath(markdown: string): boolean {
  if (!markdown.includes('$') && !markdown.includes('\\begin{')) return false;
  return listMathSpans(markdown).length > 0;
}
