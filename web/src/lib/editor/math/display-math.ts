// What opens display math: "$$...$$" with content, or a whole display environment. The math scan,
// the preview's Markdown extension and the reading of a document's blocks all recognise it here,
// so that they cut the text alike.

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

const DISPLAY_ENVIRONMENT_AT = new RegExp(displayEnvironmentPattern.source.slice(1), 'y');

/** The display math that starts at `at`: its end and its TeX, or null. */
export function displayMathAt(text: string, at: number): { end: number; tex: string } | null {
  if (text.charCodeAt(at) === 92) {
    DISPLAY_ENVIRONMENT_AT.lastIndex = at;
    const env = DISPLAY_ENVIRONMENT_AT.exec(text);
    if (!env) return null;
    const endMark = `\\end{${env[1]}${env[2]}}`;
    const close = text.indexOf(endMark, at + env[0].length);
    if (close < 0) return null;
    const end = close + endMark.length;
    return { end, tex: text.slice(at, end) };
  }
  if (!text.startsWith('$$', at)) return null;
  const close = text.indexOf('$$', at + 2);
  if (close < 0) return null;
  const tex = text.slice(at + 2, close).trim();
  return tex === '' ? null : { end: close + 2, tex };
}

/** The earliest index of any of the needles in the text, or undefined. */
export function earliest(text: string, needles: string[]): number | undefined {
  let best = -1;
  for (const needle of needles) {
    const at = text.indexOf(needle);
    if (at >= 0 && (best < 0 || at < best)) best = at;
  }
  return best < 0 ? undefined : best;
}

/**
 * The part of a block extension's `start` text worth searching: up to the first blank line.
 * The parser only asks where to cut the paragraph it is reading, and a paragraph never runs past
 * a blank line; searching the rest of the document for every paragraph would cost time that
 * grows with the square of its length.
 */
export function paragraphWindow(src: string): string {
  const blank = src.indexOf('\n\n');
  return blank < 0 ? src : src.slice(0, blank);
}

/**
 * Where the next display math block begins, for the parser to cut the paragraph before it. Only
 * a candidate that really is display math counts, so that "\begin{cases}" inside inline math
 * never cuts its paragraph in two.
 */
export function displayMathStart(src: string): number | undefined {
  const searched = paragraphWindow(src);
  for (let at = earliest(searched, ['$$', '\\begin{']); at !== undefined; ) {
    if (matchDisplayMath(src.slice(at))) return at;
    const next = earliest(searched.slice(at + 1), ['$$', '\\begin{']);
    at = next === undefined ? undefined : at + 1 + next;
  }
  return undefined;
}
