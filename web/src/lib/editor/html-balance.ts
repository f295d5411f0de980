// Whether a piece of HTML closes every element it opens, in the plain nesting that an HTML parser
// reads the same way alone as inside a longer page. The preview sanitizes its blocks one by one
// and keeps what it sanitized for the next render; a block of raw HTML that leaves an element open
// (a `<details>` around the following paragraphs, an unclosed `<b>`) changes how the blocks after
// it parse, so it is sanitized together with them.
//
// The scan is conservative: whatever it cannot vouch for (an end tag out of order, an unclosed
// comment or raw-text element, SVG or MathML, where other parsing rules apply) counts as open to
// the end of the page.

const VOID_ELEMENTS = new Set([
  'area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'image', 'img',
  'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr',
]);
// Elements whose content is text up to their own end tag.
const RAW_TEXT_ELEMENTS = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes']);
// Elements after which the scan cannot tell where parsing comes back to plain HTML.
const UNTRACKED_ELEMENTS = new Set(['svg', 'math', 'plaintext']);

const isLetter = (code: number) => (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
const isSpace = (code: number) => code === 32 || code === 9 || code === 10 || code === 12 || code === 13;

/** The index just past the `>` that ends the tag whose name ends at `from`, or -1. */
function tagEnd(html: string, from: number): number {
  for (let at = from; at < html.length; at++) {
    const c = html[at];
    if (c === '>') return at + 1;
    if (c !== '=') continue;
    let value = at + 1;
    while (isSpace(html.charCodeAt(value))) value++;
    const quote = html[value];
    if (quote === '"' || quote === "'") {
      const close = html.indexOf(quote, value + 1);
      if (close < 0) return -1;
      at = close;
    }
  }
  return -1;
}

function nameEnd(html: string, from: number): number {
  let at = from;
  while (at < html.length) {
    const code = html.charCodeAt(at);
    if (isSpace(code) || code === 47 /* / */ || code === 62 /* > */) break;
    at++;
  }
  return at;
}

/** Where the comment that starts at `from` ("<!--") ends, or -1 when it runs to the end. */
function commentEnd(html: string, from: number): number {
  if (html.startsWith('<!-->', from)) return from + 5;
  if (html.startsWith('<!--->', from)) return from + 6;
  const plain = html.indexOf('-->', from + 4);
  const bang = html.indexOf('--!>', from + 4);
  if (plain < 0) return bang < 0 ? -1 : bang + 4;
  return bang >= 0 && bang < plain ? bang + 4 : plain + 3;
}

/**
 * The elements left open after `html`, given those open before it (innermost last); null when the
 * scan cannot vouch for the nesting. Answers a new array.
 */
export function openElementsAfter(html: string, open: readonly string[] = []): string[] | null {
  const stack = [...open];
  let at = 0;
  for (;;) {
    const lt = html.indexOf('<', at);
    if (lt < 0) return stack;
    const next = html.charCodeAt(lt + 1);
    if (html.startsWith('<!--', lt)) {
      at = commentEnd(html, lt);
      if (at < 0) return null;
    } else if (next === 33 /* ! */ || next === 63 /* ? */ || (next === 47 /* / */ && !isLetter(html.charCodeAt(lt + 2)))) {
      // Declarations, processing instructions and broken end tags are read as comments up to ">".
      const close = html.indexOf('>', lt + 2);
      if (close < 0) return null;
      at = close + 1;
    } else if (next === 47) {
      const end = nameEnd(html, lt + 2);
      const name = html.slice(lt + 2, end).toLowerCase();
      at = tagEnd(html, end);
      if (at < 0 || stack[stack.length - 1] !== name) return null;
      stack.pop();
    } else if (isLetter(next)) {
      const end = nameEnd(html, lt + 1);
      const name = html.slice(lt + 1, end).toLowerCase();
      at = tagEnd(html, end);
      if (at < 0 || UNTRACKED_ELEMENTS.has(name)) return null;
      if (VOID_ELEMENTS.has(name)) continue;
      stack.push(name);
      if (RAW_TEXT_ELEMENTS.has(name)) {
        at = rawTextEnd(html, at, name);
        if (at < 0) return null;
      }
    } else {
      at = lt + 1;
    }
  }
}

/** Where the end tag of a raw-text element starts, searching from `from`; -1 when there is none. */
function rawTextEnd(html: string, from: number, name: string): number {
  const lower = html.toLowerCase();
  for (let at = lower.indexOf(`</${name}`, from); at >= 0; at = lower.indexOf(`</${name}`, at + 1)) {
    const after = lower.charCodeAt(at + 2 + name.length);
    if (isSpace(after) || after === 47 || after === 62) return at;
  }
  return -1;
}
