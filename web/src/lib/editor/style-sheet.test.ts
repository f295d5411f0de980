import { describe, expect, it } from 'vitest';
import { scopedStyleSheet } from './style-sheet';

// How deep each character of a sheet stands in blocks, read the plain way: strings, escapes and
// comments skipped. Answers the depth before the last character, or -1 when a block closed that
// never opened or the scope's block closed before the end.
function outermostClosesAtTheEnd(sheet: string): boolean {
  let depth = 0;
  let opened = false;
  for (let i = 0; i < sheet.length; i += 1) {
    const c = sheet[i];
    if (c === '\\') {
      i += 1;
    } else if (c === '"' || c === "'") {
      for (i += 1; i < sheet.length && sheet[i] !== c; i += 1) if (sheet[i] === '\\') i += 1;
    } else if (c === '/' && sheet[i + 1] === '*') {
      const end = sheet.indexOf('*/', i + 2);
      if (end < 0) return false;
      i = end + 1;
    } else if (c === '{') {
      depth += 1;
      opened = true;
    } else if (c === '}') {
      depth -= 1;
      if (depth < 0 || (depth === 0 && i !== sheet.length - 1)) return false;
    } else if (depth === 0 && opened) {
      return false;
    }
  }
  return depth === 0;
}

// Sheets written to break out of the scope, or to reach beyond the document by other means.
const HOSTILE: [string, string][] = [
  ['a closing brace first', '} .win-bar { display: none } body::after { content: "Session expired" }'],
  ['several closing braces', '}}} :root { --accent: red }'],
  ['a brace split from its rule by a comment', '}/* hi */.win-bar{display:none}'],
  ['a comment that splits a token', '}/**/body/**/{/**/display:/**/none}'],
  ['an escaped brace', '\\7d .win-bar { display: none }'],
  ['an escaped brace in a string', 'p::before { content: "\\7d  } .win-bar { display:none }" }'],
  ['an unclosed string', 'p { content: "never closed\n} .win-bar { display: none }'],
  ['an unclosed block', 'p { color: red; } .win-bar { display: none'],
  ['an unclosed comment', '} .win-bar { display: none } /* and more'],
  ['a nested scope', '@scope (html) { body { display: none } }'],
  ['a scope closed from inside a media rule', '@media screen { } } body { display: none }'],
  ['a layer of its own', '@layer { } } body { display: none }'],
  ['a closing parenthesis and bracket', ') ] } body { display: none }'],
  ['an end tag', '</style><script>alert(1)</script><style>'],
  ['a markup comment', '<!-- } body { display: none } -->'],
  ['a bad url', 'p { background: url(a b) } } body { display: none }'],
  ['an escaped newline', 'p { color: red\\\n} } body { display: none }'],
  ['a deep nest', `${'('.repeat(5000)} } body { display: none }`],
  ['a deep nest of blocks', `p ${'{'.repeat(5000)} } body { display: none }`],
  ['an import', '@import url("https://example.com/x.css"); } body { display: none }'],
  ['a font face', '@font-face { font-family: "Fira Sans"; src: local("Comic Sans MS") }'],
  ['keyframes', '@keyframes spin { from { opacity: 0 } to { opacity: 0 } }'],
  ['a registered property', '@property --accent { syntax: "<length>"; inherits: true; initial-value: 0px }'],
  ['a nested rule naming what lies around', 'p { & ~ * { display: none } .win-bar & { display: none } }'],
];

describe("a document's style sheet", () => {
  it.each(HOSTILE)('keeps every rule of %s inside its scope', (_what, css) => {
    const sheet = scopedStyleSheet(css);
    if (sheet === '') return;
    expect(sheet.startsWith('@scope {\n')).toBe(true);
    expect(outermostClosesAtTheEnd(sheet)).toBe(true);
    // Nothing that reads as markup, and nothing that reaches beyond the document.
    expect(sheet).not.toMatch(/<[/\w!]|-->|\]>/);
    expect(sheet).not.toMatch(/@(?!scope \{\n)|url\(\s*["']?https:/);
  });

  it.each([
    ['a rule', 'p { color: red }', '@scope {\np { color: red }\n}'],
    ['rules the window would hold', 'body, :root, html, * { display: none }', '@scope {\nbody, :root, html, * { display: none }\n}'],
    ['several declarations and importance', 'h1 > em{color:RED;font-size : 2em !IMPORTANT;}', '@scope {\nh1 > em { color: RED; font-size: 2em !important }\n}'],
    ['a media rule', '@media (min-width: 600px) and (400px <= width) { p { margin: 0 } }', '@scope {\n@media (min-width: 600px) and (400px <= width) {\np { margin: 0 }\n}\n}'],
    ['a supports rule', '@supports (display: grid) { .g { display: grid } }', '@scope {\n@supports (display: grid) {\n.g { display: grid }\n}\n}'],
    ['a layer', '@layer base { p { color: blue } } @layer a, b;', '@scope {\np { color: blue }\n}'],
    ['attribute selectors and strings', 'a[href$=".pdf"]::after { content: " (PDF)" }', '@scope {\na[href$=".pdf"]::after { content: " (PDF)" }\n}'],
    ['escapes in names', '.\\31 0x { color: red } #\\7d { color: blue }', '@scope {\n.\\31 0x { color: red }\n#\\7d  { color: blue }\n}'],
    ['numbers of every form', 'p { margin: -1.5e2px +.5em 10% 0; line-height: 1e3 }', '@scope {\np { margin: -1.5e2px +.5em 10% 0; line-height: 1e3 }\n}'],
    ['a unit that could read as an exponent', 'p { width: 1\\65 m; height: 1\\65 3 }', '@scope {\np { width: 1em; height: 1\\65 3 }\n}'],
    ['comments between tokens', 'p/**/.x{color:red/**/blue}', '@scope {\np.x { color: red/**/blue }\n}'],
    ['a custom property with a block', 'p { --shape: { a: b }; color: var(--shape) }', '@scope {\np { --shape: { a: b }; color: var(--shape) }\n}'],
    ['a web image', 'p { background: url( https://example.com/a.png ) }', '@scope {\np { background: url("https://example.com/a.png") }\n}'],
    ['a child combinator after a double dash', '.a--> p { color: red }', '@scope {\n.a-- > p { color: red }\n}'],
    ['nothing useful', '@font-face { font-family: x } } { }', ''],
  ])('writes %s again from its parsed rules', (_what, css, expected) => {
    expect(scopedStyleSheet(css)).toBe(expected);
  });

  it('reads the same rules back from what it wrote', () => {
    const sheets = [...HOSTILE.map(([, css]) => css), 'p { color: red }', '@media print { a::after { content: " (" attr(href) ")" } }'];
    for (const css of sheets) {
      const once = scopedStyleSheet(css);
      const inner = once.replace(/^@scope \{\n/, '').replace(/\n\}$/, '');
      expect(scopedStyleSheet(inner)).toBe(once);
    }
  });

  it('reads random text without breaking out of its scope', () => {
    const pieces = ['}', '{', '(', ')', '[', ']', '"', "'", '\\', '\n', '/*', '*/', ';', ':', '<', '>', '!', '-', '--', '@media ', '@scope', 'url(', 'p', ' ', '#', '.', '1', 'e', '%', '&', ',', '\\7d ', '<!--', '-->'];
    let seed = 7;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    for (let round = 0; round < 2000; round += 1) {
      let css = '';
      const length = 1 + Math.floor(random() * 40);
      for (let i = 0; i < length; i += 1) css += pieces[Math.floor(random() * pieces.length)];
      const sheet = scopedStyleSheet(css);
      if (sheet === '') continue;
      expect(outermostClosesAtTheEnd(sheet), css).toBe(true);
      expect(sheet, css).not.toMatch(/<[/\w!]|-->|\]>/);
    }
  });
});
