// Cheap guards in front of four of marked's block rules. marked tries every block rule on the
// whole rest of the document at every block. The web view's regular-expression engine cannot
// compile these four rules (counted repeats of groups, a back-reference under case folding,
// look-aheads inside a lazy repeat) and interprets them, trying every start position although
// the rule is anchored: each attempt costs time in proportion to the rest of the document, and a
// whole parse grows with the square of its length (seconds for a long article).
//
// Each guard answers "no match" when the rule plainly cannot match at the start, and otherwise
// runs marked's own rule, on only the text the match can reach where that is known. The tokens
// are exactly marked's own.

import { Tokenizer, type Tokens, type TokenizerObject } from 'marked';

/** Whether `src` starts with up to three spaces and then one of `markers`. */
function startsWithMarker(src: string, markers: string): boolean {
  let at = 0;
  while (at < 3 && src.charCodeAt(at) === 32) at++;
  return at < src.length && markers.includes(src[at]);
}

/** The end of the line that starts at `from`, with the line breaks that follow it. */
function lineWithBreaksEnd(src: string, from: number): number {
  let end = src.indexOf('\n', from);
  if (end < 0) return src.length;
  while (src.charCodeAt(end) === 10) end++;
  return end;
}

const SETEXT_UNDERLINE = /^ {0,3}(?:=+|-+)[ \t]*$/;
const BLANK = /^[ \t]*$/;

/**
 * Where a setext heading that starts at the beginning of `src` could end: after its first
 * underline line and the line breaks that follow. The heading's text cannot run past a blank
 * line, so there is none when a blank line comes first (answers -1).
 */
export function setextHeadingReach(src: string): number {
  let lineStart = src.indexOf('\n') + 1;
  if (lineStart === 0) return -1;
  while (lineStart < src.length) {
    const newline = src.indexOf('\n', lineStart);
    const lineEnd = newline < 0 ? src.length : newline;
    const line = src.slice(lineStart, lineEnd);
    if (SETEXT_UNDERLINE.test(line)) return lineWithBreaksEnd(src, lineStart);
    if (newline >= 0 && BLANK.test(line)) return -1;
    lineStart = lineEnd + 1;
  }
  return -1;
}

// A tokenizer override answers `undefined` for "no token here" and `false` for "ask marked's own
// rule with the same text"; the narrowed calls go to marked's own rules directly.
const builtIn = Tokenizer.prototype;

/** The tokenizer overrides to `use` on a marked instance. */
export const blockRuleGuards: TokenizerObject = {
  hr(this: Tokenizer, src: string): Tokens.Hr | undefined {
    // A thematic break is one line; the match can take only the line breaks after it.
    if (!startsWithMarker(src, '-_*')) return undefined;
    return builtIn.hr.call(this, src.slice(0, lineWithBreaksEnd(src, 0)));
  },
  blockquote(src: string): false | undefined {
    return startsWithMarker(src, '>') ? false : undefined;
  },
  html(src: string): false | undefined {
    return startsWithMarker(src, '<') ? false : undefined;
  },
  lheading(this: Tokenizer, src: string): Tokens.Heading | undefined {
    const reach = setextHeadingReach(src);
    if (reach < 0) return undefined;
    return builtIn.lheading.call(this, src.slice(0, reach));
  },
};
