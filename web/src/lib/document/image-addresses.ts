// Object addresses ("blob:", an origin, "/" and a UUID) as the sources of a document's images.
// The page shows a pasted image from such an address until it is stored beside the document;
// the address dies with the page, so a file should not keep it where it is an image's source.
// The same address written in code, inside a longer address or in a sentence is the writer's
// text and stays as written: only what the Markdown lexer reads as an inline image's source (in
// LaTeX, the argument of `\includegraphics`) is one.

import { Lexer, type Token } from 'marked';
import { MarkdownParser } from './markdown';

const UUID = '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}';
// What may stand between an inline image's "(" and its source: blanks, one line break, "<".
const OPENS_INLINE_SOURCE = /\([ \t]*(?:\r?\n[ \t]*)?<?$/;
// A source is looked for this far back from an address.
const LOOK_BACK = 256;
const OPENS_GRAPHICS_ARGUMENT = /\\includegraphics\s*(?:\[[^\]]*\]\s*)?\{\s*$/;
const CLOSES_GRAPHICS_ARGUMENT = /^\s*\}/;

// The last text asked about, with its answer: a save tried again asks the same question.
let last: { text: string; prefix: string; latex: boolean; out: string } | null = null;

/**
 * The text with every address `prefix` + a UUID left out where it is the whole source of one of
 * the document's images: an inline image as the Markdown lexer reads the text (`latex` false), or
 * the argument of `\includegraphics` (`latex` true). The text is otherwise as it was.
 */
export function withoutImageAddresses(text: string, prefix: string, latex: boolean): string {
  if (!text.includes(prefix)) return text;
  if (last && last.text === text && last.prefix === prefix && last.latex === latex) return last.out;
  const out = leftOut(text, prefix, latex);
  last = { text, prefix, latex, out };
  return out;
}

function leftOut(text: string, prefix: string, latex: boolean): string {
  const found = [...text.matchAll(new RegExp(`${escapeForPattern(prefix)}${UUID}`, 'g'))].map((match) => ({
    start: match.index,
    end: match.index + match[0].length,
  }));
  const before = (at: number) => text.slice(Math.max(0, at - LOOK_BACK), at);
  const sources = latex
    ? found.filter(({ start, end }) => OPENS_GRAPHICS_ARGUMENT.test(before(start)) && CLOSES_GRAPHICS_ARGUMENT.test(text.slice(end, end + LOOK_BACK)))
    : inlineImageSources(text, prefix, found);
  let out = '';
  let copied = 0;
  for (const { start, end } of sources) {
    // A title after a Markdown source would be read as the source once it is gone: "<>" keeps
    // the source, empty, in its place.
    const stays = latex || text[start - 1] === '<' || text[end] === ')';
    out += text.slice(copied, start) + (stays ? '' : '<>');
    copied = end;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/**
 * Of the addresses found, those the Markdown lexer reads as an inline image's source. Each one is
 * lexed in a copy of the text as a stand-in of the same shape with a number of its own, so the
 * lexer reads the text as written and each image source it finds names the place it came from.
 * The blocks of the whole text are read, as they decide what is code; their inline runs only
 * where a stand-in stands, so a long document costs its block reading.
 */
function inlineImageSources(text: string, prefix: string, found: readonly { start: number; end: number }[]) {
  const opensSource = ({ start }: { start: number }) => OPENS_INLINE_SOURCE.test(text.slice(Math.max(0, start - LOOK_BACK), start));
  if (!found.some(opensSource)) return [];
  const standIn = (index: number) => `${prefix}00000000-0000-4000-8000-${index.toString(16).padStart(12, '0')}`;
  let copy = '';
  let copied = 0;
  found.forEach(({ start, end }, index) => {
    copy += text.slice(copied, start) + standIn(index);
    copied = end;
  });
  copy += text.slice(copied);
  const parser = new MarkdownParser();
  // As the lexer's own `lex` does, with the inline runs that hold no stand-in left unread.
  const lexer = new Lexer(parser.marked.defaults);
  lexer.blockTokens(copy.includes('\r') ? copy.replace(/\r\n?/g, '\n') : copy, lexer.tokens);
  const shown = new Set<string>();
  for (const run of lexer.inlineQueue) {
    if (!run.src.includes(prefix)) continue;
    lexer.state.inRawBlock = false;
    parser.marked.walkTokens(lexer.inlineTokens(run.src, run.tokens), (token: Token) => {
      if (token.type === 'image') shown.add(token.href.trim());
    });
  }
  return found.filter((address, index) => shown.has(standIn(index)) && opensSource(address));
}

const escapeForPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
