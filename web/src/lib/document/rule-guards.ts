// Cheap stand-ins and guards for those of marked's rules that the web view's regular-expression
// engine runs slowly. That engine cannot compile some rules (counted repeats of groups,
// look-behinds, a back-reference under case folding, look-aheads inside a lazy repeat) and
// interprets them; an interpreted anchored rule is still tried at every start position, so it
// costs time in proportion to the rest of the text however early it fails. marked tries every
// block rule on the rest of the document at every block, and the inline rules on the rest of the
// paragraph at every inline token: a long article took seconds to parse.
//
// A guard answers "no match" where the rule plainly cannot match at the start and otherwise runs
// marked's own rule, on only the text that the match can reach where that is known. The one
// stand-in, for plain inline text, finds the same end as marked's rule. The tokens are exactly
// marked's own.

import { Tokenizer, type Tokens, type TokenizerObject } from 'marked';
import { indexInLexed } from './lexed-text';
import { matchLexedDisplayMath } from './math/display-math';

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
  // The first line's end from the lexer's memory: a line that holds many blocks is asked at each.
  let lineStart = indexInLexed(src, '\n') + 1;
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

// Character classes of the ASCII range, as bit flags: the scans below read character codes only,
// since reading characters as strings costs an allocation each in the web view's engine.
const LETTER = 1;
const DIGIT = 2;
const LOCAL_PART_START = 4; // [A-Za-z0-9.+-]: the text rule's address local part
const AUTOLINK_LOCAL_PART = 8; // [A-Za-z0-9._+-]: the bare-address rule's
const EMAIL = 16; // [a-zA-Z0-9.!#$%&'*+/=?_`{|}~-]
const TEXT_STOP = 32; // characters that may open another inline construct
const WWW_AFTER = 64; // [*_~(], before "www." besides whitespace
const CLASSES = new Uint8Array(128);
const mark = (characters: string, flag: number) => {
  for (const character of characters) CLASSES[character.charCodeAt(0)] |= flag;
};
const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
mark(LETTERS, LETTER | LOCAL_PART_START | AUTOLINK_LOCAL_PART | EMAIL);
mark('0123456789', DIGIT | LOCAL_PART_START | AUTOLINK_LOCAL_PART | EMAIL);
mark('.+-', LOCAL_PART_START);
mark('._+-', AUTOLINK_LOCAL_PART);
mark(".!#$%&'*+/=?_`{|}~-", EMAIL);
mark('\\<![`*~_', TEXT_STOP);
mark('*_~(', WWW_AFTER);

const has = (c: number, flag: number) => c < 128 && (CLASSES[c] & flag) !== 0;
const isAlphanumeric = (c: number) => has(c, LETTER | DIGIT);
const URL_START = /^(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\//;
const WHITESPACE = /\s/;

/** Whether characters of class `flag` from `from` on, at least one, are followed by "@". */
function addressAhead(src: string, from: number, flag: number): boolean {
  let at = from;
  while (at < src.length && has(src.charCodeAt(at), flag)) at++;
  return at > from && src.charCodeAt(at) === 64;
}

/** Whether two or more spaces and a line break start at `from`. */
function hardBreakAhead(src: string, from: number): boolean {
  let at = from;
  while (src.charCodeAt(at) === 32) at++;
  return at - from >= 2 && src.charCodeAt(at) === 10;
}

const schemeAhead = (src: string, from: number) => src.startsWith('mailto:', from) || src.startsWith('xmpp:', from);

/** Whether plain text stops before `at`: another inline construct may start there. */
function textStopsAt(src: string, at: number): boolean {
  const c = src.charCodeAt(at);
  if (has(c, TEXT_STOP)) return true;
  // h, H, f, F: an address with a scheme, unless glued to a word.
  if (c === 104 || c === 72 || c === 102 || c === 70) {
    return !has(src.charCodeAt(at - 1), LETTER) && URL_START.test(src.slice(at, at + 9));
  }
  if (c === 119 && src.startsWith('www.', at)) {
    const before = src.charCodeAt(at - 1);
    return at === 0 || has(before, WWW_AFTER) || WHITESPACE.test(src[at - 1]);
  }
  return false;
}

/**
 * The length of the plain text at the start of `src` by marked's GFM text rule (for a text that
 * is not empty): up to where an address, a hard break or another inline construct may begin.
 */
export function inlineTextLength(src: string): number {
  const n = src.length;
  let run = 0;
  while (run < n && has(src.charCodeAt(run), LOCAL_PART_START)) run++;
  if (run > 0 && src.charCodeAt(run) === 64) return run;
  if (!isAlphanumeric(src.charCodeAt(0)) && schemeAhead(src, 1)) return 1;
  // A run of backticks or tildes goes whole; any other first character alone.
  const lead = src.charCodeAt(0);
  let first = 1;
  if (lead === 96 || lead === 126) while (src.charCodeAt(first) === lead) first++;
  const next = src.charCodeAt(first);
  if (next === 96 || next === 126) return first;
  if (hardBreakAhead(src, first) || addressAhead(src, first, EMAIL)) return first;
  for (let at = first; at < n; at++) {
    if (textStopsAt(src, at)) return at;
    const c = src.charCodeAt(at);
    if (c !== 32 && hardBreakAhead(src, at + 1)) return at + 1;
    if (!isAlphanumeric(c) && schemeAhead(src, at + 1)) return at + 1;
    if (!has(c, EMAIL) && addressAhead(src, at + 1, EMAIL)) return at + 1;
  }
  return n;
}

/** Whether marked's bare-address rule may match at the start of `src`. */
function urlMayStart(src: string): boolean {
  return (
    schemeAhead(src, 0) ||
    URL_START.test(src.slice(0, 9)) ||
    src.startsWith('www.') ||
    addressAhead(src, 0, AUTOLINK_LOCAL_PART)
  );
}

// A tokenizer override answers `undefined` for "no token here" and `false` for "ask marked's own
// rule with the same text"; the narrowed calls go to marked's own rules directly.
const builtIn = Tokenizer.prototype;

const DELIMITER_ROW = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/**
 * Where the delimiter row on the second line of `src` ends (its line break, or -1 at the end of the
 * text), or -2 when the second line is no delimiter row and no table starts here. The line breaks
 * come from the lexer's memory: the first line may hold many blocks, each of which asks.
 */
function delimiterRowEnd(src: string): number {
  const second = indexInLexed(src, '\n');
  if (second < 0) return -2;
  const third = indexInLexed(src, '\n', second + 1);
  return DELIMITER_ROW.test(src.slice(second + 1, third < 0 ? src.length : third)) ? third : -2;
}

/**
 * Where, in a table that starts at the beginning of `src`, a row line begins display math, or -1:
 * the table ends before it, as the math scan ends it, instead of taking the equation's lines as
 * rows. Only the lines after the header and its delimiter row up to a blank line are looked at.
 */
export function displayMathRow(src: string): number {
  let lineStart = delimiterRowEnd(src);
  while (lineStart >= 0) {
    const at = lineStart + 1;
    let end = src.indexOf('\n', at);
    if (end < 0) end = src.length;
    let content = at;
    while (content < at + 3 && src.charCodeAt(content) === 32) content++;
    if (BLANK.test(src.slice(at, end))) return -1;
    if ((src.startsWith('$$', content) || src.startsWith('\\begin{', content)) && matchLexedDisplayMath(src.slice(content))) return at;
    lineStart = end < src.length ? end : -1;
  }
  return -1;
}

/** The tokenizer overrides to `use` on a marked instance. */
export const markedRuleGuards: TokenizerObject = {
  hr(this: Tokenizer, src: string): Tokens.Hr | undefined {
    // A thematic break is one line; the match can take only the line breaks after it.
    if (!startsWithMarker(src, '-_*')) return undefined;
    return builtIn.hr.call(this, src.slice(0, lineWithBreaksEnd(src, 0)));
  },
  table(this: Tokenizer, src: string): Tokens.Table | false | undefined {
    // Without a delimiter row on the second line no table starts here; marked's rule would read
    // the whole first line to find that out.
    if (delimiterRowEnd(src) === -2) return undefined;
    const cut = displayMathRow(src);
    return cut < 0 ? false : builtIn.table.call(this, src.slice(0, cut));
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
  url(src: string): false | undefined {
    return urlMayStart(src) ? false : undefined;
  },
  inlineText(this: Tokenizer, src: string): Tokens.Text | false | undefined {
    if (src === '') return undefined;
    const raw = src.slice(0, inlineTextLength(src));
    // marked decodes numeric character references in text; leave any "&" to its own rule.
    if (raw.includes('&')) return false;
    const escaped = this.lexer.state.inRawBlock;
    return { type: 'text', raw, text: raw, escaped };
  },
};
