// Searches from the texts the Markdown lexer hands to tokenizers and `start` functions. The lexer
// hands each of them the rest of the text it is reading, from the place it has reached, once per
// token: a search from there to the next "\end{equation}", "$" or "[@" that is far away, or
// absent, would read most of the text again at every token, and a long text with many tokens
// would cost the square of its length. Here every text being lexed (the whole text, a list
// item's or a quote's, an inline run) remembers where each needle was found (or found nowhere)
// from where, so that a later search from a place those searches passed answers from memory.

import { Lexer } from 'marked';

/** Answers `text.indexOf(needle, from)`, remembering per needle what its searches found. */
export class TextSearch {
  // Per needle, what searches found, in the text's order: no occurrence starts from `from` up to
  // `at`, where one does (or up to the end, when `at` is -1, which only the last entry can be).
  // Searches from many places of one line (the first line of each block it holds, and the lines
  // after it) each keep their answer.
  private readonly found = new Map<string, { from: number; at: number }[]>();

  constructor(readonly text: string) {}

  indexOf(needle: string, from = 0): number {
    let known = this.found.get(needle);
    if (!known) this.found.set(needle, (known = []));
    // The first entry that reaches `from`.
    let low = 0;
    let high = known.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      const at = known[middle].at;
      if (at >= 0 && at < from) low = middle + 1;
      else high = middle;
    }
    const next = known[low];
    if (next && next.from <= from) return next.at;
    const at = this.text.indexOf(needle, from);
    // The answer is that entry's (found from further back), or one before it.
    if (next && next.at === at) next.from = from;
    else known.splice(low, 0, { from, at });
    return at;
  }
}

// The texts being lexed, the innermost last.
const lexing: TextSearch[] = [];

type Lexes = (this: Lexer, src: string, ...rest: never[]) => unknown;
function reading(method: 'blockTokens' | 'inlineTokens'): void {
  const prototype = Lexer.prototype as unknown as Record<string, Lexes>;
  const original = prototype[method];
  if ((original as { reads?: boolean }).reads) return;
  const wrapped: Lexes = function (this: Lexer, src: string, ...rest: never[]) {
    lexing.push(new TextSearch(src));
    try {
      return original.call(this, src, ...rest);
    } finally {
      lexing.pop();
    }
  };
  (wrapped as { reads?: boolean }).reads = true;
  prototype[method] = wrapped;
}
reading('blockTokens');
reading('inlineTokens');

/**
 * `src.indexOf(needle, from)` for the `src` that the lexer handed a tokenizer or a `start`
 * function: the end of the text it is lexing (`start` functions get it from its second
 * character). Any other text is searched as is.
 */
export function indexInLexed(src: string, needle: string, from = 0): number {
  const search = lexing.at(-1);
  const offset = search ? search.text.length - src.length : -1;
  // A cheap check that `src` is the end of the text being lexed.
  if (!search || offset < 0 || (src.length > 0 && (search.text.charCodeAt(offset) !== src.charCodeAt(0) || search.text.charCodeAt(search.text.length - 1) !== src.charCodeAt(src.length - 1)))) {
    return src.indexOf(needle, from);
  }
  const at = search.indexOf(needle, offset + from);
  return at < 0 ? -1 : at - offset;
}

/** The character before the `src` that the lexer handed a `start` function, or "" when unknown. */
export function lexedCharBefore(src: string): string {
  const search = lexing.at(-1);
  if (!search) return '';
  const offset = search.text.length - src.length;
  const suffix = src === '' || (search.text.charCodeAt(offset) === src.charCodeAt(0) && search.text.charCodeAt(search.text.length - 1) === src.charCodeAt(src.length - 1));
  return offset > 0 && suffix ? search.text.charAt(offset - 1) : '';
}
