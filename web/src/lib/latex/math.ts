// Where math ends in LaTeX source: at its closing mark, or, when the writer left it open, at the
// first thing that math cannot hold. TeX refuses a paragraph break inside math ("$", "$$", "\(",
// "\[" and every display environment stop with an error at a blank line or \par); a section, a
// list item, an environment of text and another display cannot stand inside math either. So math
// that runs into one of them was left open there, even when a closing mark stands further on: that
// mark belongs to what follows it (a later opening's pair, or nothing).

import { indexAtOrAfter } from './reading';

/** What an environment is to math: a display or inline math itself, text, or neither (math may hold it). */
export type EnvironmentKind = 'math' | 'text' | null;

/** Where math ends, and what ended it. */
export interface MathEnd {
  /** Where the math's own text ends: at its closing mark, or where it was ended. */
  bodyEnd: number;
  /** Where the text goes on: after the closing mark, or at the place that ended it. */
  end: number;
  /**
   * Where math with no closing mark before that place was ended, in words ("at the end of its
   * paragraph", "before \section", "where the text that holds it ends"); null when a mark closed it.
   */
  stop: string | null;
}

// The things math cannot hold, by what they tell: the end of a paragraph; a paragraph of text
// beginning; another display; "$$"; "\(" (which only "\(" math cannot hold: text inside a display
// may hold it).
const PARAGRAPH = 0;
const TEXT = 1;
const DISPLAY = 2;
const DOLLARS = 3;
const PARENTHESIS = 4;
const KINDS = 5;
/** The stops of math by its opening: "$$" math closes at the next "$$", and only "\(" math stops at "\(". */
const STOPS_OF_MATH = [PARAGRAPH, TEXT, DISPLAY, DOLLARS];
const STOPS_OF_DOLLARS = [PARAGRAPH, TEXT, DISPLAY];
const STOPS_OF_PARENTHESIS = [...STOPS_OF_MATH, PARENTHESIS];
/** A group of displays holds blank lines and displays: only the start of text ends it. */
const STOPS_OF_GROUP = [TEXT];

// A blank line (each of its line breaks, so that a search from inside a run of them finds one);
// "$$" (each "$" followed by another); \par, a section, \item or \maketitle (group 1); an
// environment's \begin or \end (its name in group 2); "\[" or "\(" (group 3).
const STOP =
  /\n(?=[ \t]*\n)|\$(?=\$)|\\(?:(par(?![a-zA-Z@])|(?:part|chapter|section|subsection|subsubsection|paragraph|subparagraph|item|maketitle)(?![a-zA-Z@])\*?)|(?:begin|end)\s*\{\s*([^{}\s]*)\s*\}|([[(]))/g;
const STOP_AT = new RegExp(STOP.source, 'y');

/** Whether the character at `at` follows an odd run of backslashes, which escapes it. */
export function escaped(text: string, at: number): boolean {
  let backslashes = 0;
  while (at - backslashes - 1 >= 0 && text.charCodeAt(at - backslashes - 1) === 92 /* \ */) backslashes++;
  return backslashes % 2 === 1;
}

/**
 * Where math ends, in the texts of one conversion. Each text's stops are read once, in one pass,
 * the first time math in it asks; every later question is answered from them, and a search for a
 * closing mark reads no further than the first stop. So however many math openings a text holds,
 * and wherever their closing marks stand, the work stays linear in the text. Owned by one
 * conversion and dropped with it.
 */
export class MathEnds {
  private readonly stops = new Map<string, Int32Array[]>();

  /** `kindOf` answers for an environment's name as `\begin` or `\end` writes it (with its star). */
  constructor(private readonly kindOf: (environment: string) => EnvironmentKind) {}

  /**
   * Where math opened by `opening` ("$", "$$", "\(", "\[" or `\begin{name}`) just before `from`
   * ends: at its closing mark when one stands before the first thing the math cannot hold, or at
   * that very place; else at that thing; else where the text ends.
   */
  end(text: string, from: number, opening: string): MathEnd {
    const stop = this.firstStop(text, from, opening === '$$' ? STOPS_OF_DOLLARS : opening === '\\(' ? STOPS_OF_PARENTHESIS : STOPS_OF_MATH);
    const limit = stop < 0 ? text.length : stop;
    const close = closingMark(text, from, opening, limit);
    if (close) return { bodyEnd: close.at, end: close.end, stop: null };
    return { bodyEnd: limit, end: limit, stop: stop < 0 ? 'where the text that holds it ends' : describe(text, stop) };
  }

  /**
   * Where a group of displays (subequations) that was never closed ends: before the first section,
   * list item or environment of text; unlike math, it holds blank lines and displays.
   */
  groupEnd(text: string, from: number): MathEnd {
    const stop = this.firstStop(text, from, STOPS_OF_GROUP);
    if (stop < 0) return { bodyEnd: text.length, end: text.length, stop: 'where the text that holds it ends' };
    return { bodyEnd: stop, end: stop, stop: describe(text, stop) };
  }

  /** The first place at or after `from` that holds one of the kinds of stop, or -1. */
  private firstStop(text: string, from: number, kinds: readonly number[]): number {
    let lists = this.stops.get(text);
    if (!lists) this.stops.set(text, (lists = this.read(text)));
    let first = -1;
    for (const kind of kinds) {
      const at = firstFrom(lists[kind], from);
      if (at >= 0 && (first < 0 || at < first)) first = at;
    }
    return first;
  }

  /** The positions of the text's stops, in order, one list per kind. */
  private read(text: string): Int32Array[] {
    const lists: number[][] = Array.from({ length: KINDS }, () => []);
    STOP.lastIndex = 0;
    for (let match = STOP.exec(text); match; match = STOP.exec(text)) {
      const at = match.index;
      const c = text.charCodeAt(at);
      // A backslash or a dollar that a backslash before it escapes ("\\[2pt]" is a row break) starts nothing.
      if (c !== 10 /* \n */ && escaped(text, at)) continue;
      let kind: number;
      if (c === 10 || match[1] === 'par') kind = PARAGRAPH;
      else if (c === 36 /* $ */) kind = DOLLARS;
      else if (match[1] !== undefined) kind = TEXT;
      else if (match[2] !== undefined) {
        const environment = this.kindOf(match[2]);
        if (environment === null) continue;
        kind = environment === 'math' ? DISPLAY : TEXT;
      } else kind = match[3] === '[' ? DISPLAY : PARENTHESIS;
      lists[kind].push(at);
    }
    return lists.map((list) => Int32Array.from(list));
  }
}

/** The first position in an ascending list at or after `from`, or -1. */
function firstFrom(list: Int32Array, from: number): number {
  const at = indexAtOrAfter(list, from);
  return at < list.length ? list[at] : -1;
}

/** A stop in words, as a warning says where math was ended. */
function describe(text: string, at: number): string {
  if (text.charCodeAt(at) === 10) return 'at the end of its paragraph';
  if (text.charCodeAt(at) === 36) return 'before $$';
  STOP_AT.lastIndex = at;
  const match = STOP_AT.exec(text)!;
  if (match[0] === '\\par') return 'at the end of its paragraph';
  return `before ${match[0].replace(/\s+/g, '')}`;
}

/**
 * The closing mark of math opened by `opening`, searched from `from`: the first one not escaped
 * that starts at `limit` or before it (a closing mark at the place that would end the math closes
 * it: "$a$$b$" is two inline spans). The search reads no further than that.
 */
function closingMark(text: string, from: number, opening: string, limit: number): { at: number; end: number } | null {
  if (opening === '$' || opening === '$$') {
    const double = opening === '$$';
    // Walked a character at a time, a backslash taking the next one with it, as TeX reads.
    for (let i = from; i <= limit && i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 92 /* \ */) i++;
      else if (c === 36 /* $ */ && (!double || text.charCodeAt(i + 1) === 36)) return { at: i, end: i + opening.length };
    }
    return null;
  }
  const mark = opening === '\\[' ? '\\]' : opening === '\\(' ? '\\)' : `\\end{${opening.slice('\\begin{'.length, -1)}}`;
  const region = text.slice(0, Math.min(text.length, limit + mark.length));
  for (let at = region.indexOf(mark, from); at >= 0; at = region.indexOf(mark, at + 1)) {
    if (!escaped(text, at)) return { at, end: at + mark.length };
  }
  return null;
}
