// What opens display math: "$$...$$" with content, or a whole display environment. The math scan,
// the preview's Markdown extension and the reading of a document's blocks all recognise it here,
// so that they cut the text alike.

import { indexInLexed, lexedCharBefore } from '../lexed-text';
import type { MathMatch } from '../types';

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

/**
 * The display math at the start of `text`: a whole display environment through its first
 * "\end" of the same name and star, or "$$...$$" with non-blank content; null otherwise.
 */
export function matchDisplayMath(text: string): MathMatch | null {
  const match = displayMathAt(text, 0);
  return match ? { raw: text.slice(0, match.end), tex: match.tex } : null;
}

/** `matchDisplayMath` for the text that the lexer hands a tokenizer (see `indexInLexed`). */
export function matchLexedDisplayMath(src: string): MathMatch | null {
  const match = displayMathAt(src, 0, (needle, from) => indexInLexed(src, needle, from));
  return match ? { raw: src.slice(0, match.end), tex: match.tex } : null;
}

const DISPLAY_ENVIRONMENT_AT = new RegExp(displayEnvironmentPattern.source.slice(1), 'y');

/**
 * The display math that starts at `at`: its end and its TeX, or null. `find` searches the text
 * for its closing mark (a search that remembers, for a scan that asks at many places).
 */
export function displayMathAt(
  text: string,
  at: number,
  find: (needle: string, from: number) => number = (needle, from) => text.indexOf(needle, from),
): { end: number; tex: string } | null {
  if (text.charCodeAt(at) === 92) {
    DISPLAY_ENVIRONMENT_AT.lastIndex = at;
    const env = DISPLAY_ENVIRONMENT_AT.exec(text);
    if (!env) return null;
    const endMark = `\\end{${env[1]}${env[2]}}`;
    const close = find(endMark, at + env[0].length);
    if (close < 0) return null;
    const end = close + endMark.length;
    return { end, tex: text.slice(at, end) };
  }
  if (!text.startsWith('$$', at)) return null;
  const close = find('$$', at + 2);
  if (close < 0) return null;
  const tex = text.slice(at + 2, close).trim();
  return tex === '' ? null : { end: close + 2, tex };
}

/**
 * The part of a block extension's `start` text worth searching: up to the first blank line.
 * The parser only asks where to cut the paragraph it is reading, and a paragraph never runs past
 * a blank line; searching the rest of the document for every paragraph would cost time that
 * grows with the square of its length.
 */
export function paragraphWindow(src: string): string {
  const blank = indexInLexed(src, '\n\n');
  return blank < 0 ? src : src.slice(0, blank);
}

/**
 * Where the next display math block begins, for the parser to cut the paragraph before it. Only
 * a candidate that really is display math counts, so that "\begin{cases}" inside inline math
 * never cuts its paragraph in two.
 */
export function displayMathStart(src: string): number | undefined {
  let window = indexInLexed(src, '\n\n');
  if (window < 0) window = src.length;
  const next = (from: number): number => {
    const dollars = indexInLexed(src, '$$', from);
    const begin = indexInLexed(src, '\\begin{', from);
    const at = dollars < 0 ? begin : begin < 0 ? dollars : Math.min(dollars, begin);
    return at < window ? at : -1;
  };
  // Inline code is never math: a candidate inside a code span of the paragraph does not cut it.
  // The paragraph's first character stands before `src`, and may open a code span too.
  let codeFrom = 0;
  let codeRun = '';
  if (lexedCharBefore(src) === '`') {
    while (src.charCodeAt(codeFrom) === 96) codeFrom++;
    codeRun = '`'.repeat(codeFrom + 1);
  }
  let codeEnd = -1;
  const skipCode = (upTo: number): number => {
    for (;;) {
      if (codeRun === '') {
        const tick = indexInLexed(src, '`', codeFrom);
        if (tick < 0 || tick >= upTo) return -1;
        let runEnd = tick;
        while (src.charCodeAt(runEnd) === 96) runEnd++;
        codeRun = src.slice(tick, runEnd);
        codeFrom = runEnd;
      }
      const close = indexInLexed(src, codeRun, codeFrom);
      const run = codeRun;
      codeRun = '';
      if (close < 0 || close >= window) continue;
      codeFrom = close + run.length;
      if (close >= upTo) return codeFrom;
    }
  };
  for (let at = next(0); at >= 0; at = next(at + 1)) {
    if (at < codeEnd) continue;
    codeEnd = skipCode(at);
    if (codeEnd > at) continue;
    if (matchLexedDisplayMath(src.slice(at))) return at;
  }
  return undefined;
}
