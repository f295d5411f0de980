// @vitest-environment jsdom
// The preview's Markdown is GFM: a document without math renders as stock marked renders it with
// the same options, apart from what the preview adds on purpose. The scientific extensions may
// only take over where their marker begins a line, so ordinary Markdown around their markers is
// never cut, moved or lost.
import { describe, expect, it } from 'vitest';
import { Marked } from 'marked';
import { MarkdownParser } from '../document/markdown';
import { PreviewRenderer } from './preview';
import { previewPlugins } from './preview-plugins';
import { Sanitizer } from './sanitize';

const renderPreviewHtml = (markdown: string) => new PreviewRenderer(previewPlugins()).render(markdown);
const sanitizePreviewHtml = new Sanitizer().previewHtml;
const parser = new MarkdownParser(previewPlugins());

const stock = new Marked({ gfm: true, breaks: false });

// Inline elements that the HTML parser reopens after a block when a tag was left open in it.
const FORMATTING = new Set(['A', 'B', 'BIG', 'CODE', 'EM', 'FONT', 'I', 'NOBR', 'S', 'SMALL', 'STRIKE', 'STRONG', 'TT', 'U']);

const BLOCKS = new Set(['BLOCKQUOTE', 'DIV', 'FIGURE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR', 'OL', 'P', 'PRE', 'TABLE', 'UL']);
const CONTAINERS = new Set([...BLOCKS, 'LI', 'TD', 'TH']);
const meetsBlock = (sibling: Node | null, parent: Node) =>
  sibling === null ? parent.parentNode === null || CONTAINERS.has(parent.nodeName) : BLOCKS.has(sibling.nodeName);

// Drops whitespace where it meets a block outside preformatted text, and the formatting elements
// that hold nothing but such whitespace between blocks.
function dropWhitespace(node: Node): void {
  for (const child of [...node.childNodes]) {
    if (child.nodeType === child.TEXT_NODE) {
      let text = child.textContent!;
      if (meetsBlock(child.previousSibling, node)) text = text.trimStart();
      if (meetsBlock(child.nextSibling, node)) text = text.trimEnd();
      if (text === '') child.remove();
      else child.textContent = text;
    } else if (child.nodeName !== 'PRE') {
      dropWhitespace(child);
      const element = child as Element;
      const between = meetsBlock(child.previousSibling, node) && meetsBlock(child.nextSibling, node);
      if (between && FORMATTING.has(element.tagName) && element.attributes.length === 0 && element.textContent!.trim() === '' && element.children.length === 0) {
        element.remove();
      }
    }
  }
}

/**
 * The HTML with the preview's intentional differences taken out: the source range of every block;
 * highlighted code (the preview colours known languages and names the language lower-cased); and
 * the whitespace between blocks, which the preview sanitizes block by block, so that a formatting
 * tag left open is not reopened around the line break after its block.
 */
function comparable(html: string): string {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  dropWhitespace(holder);
  for (const element of holder.querySelectorAll('[data-src-start]')) {
    element.removeAttribute('data-src-start');
    element.removeAttribute('data-src-end');
  }
  for (const code of holder.querySelectorAll('pre code')) {
    const language = [...code.classList].find((name) => name.startsWith('language-'));
    code.removeAttribute('class');
    if (language) code.setAttribute('class', language.toLowerCase());
    code.textContent = code.textContent;
  }
  return [...holder.childNodes].map((node) => (node as Element).outerHTML ?? node.textContent).join('\n');
}

/** The parser's own HTML, inside the document's scopes, as the exports and publishing get it. */
const parsed = (markdown: string) => parser.parse(markdown);

/**
 * Stock marked's HTML laid out as the preview lays out a document: each top-level block rendered
 * alone and the blocks joined with line breaks (which matters where a block leaves a tag open).
 */
function stockBlocks(markdown: string): string {
  const tokens = stock.lexer(markdown);
  return tokens
    .map((token) => (stock.parser(Object.assign([token], { links: tokens.links })) as string).trimEnd())
    .filter((html) => html !== '')
    .join('\n');
}

function expectStock(markdown: string, context = ''): void {
  expect(comparable(parsed(markdown)), `parser${context}\n${markdown}`).toBe(comparable(stock.parse(markdown) as string));
  expect(comparable(renderPreviewHtml(markdown)), `preview${context}\n${markdown}`).toBe(
    comparable(sanitizePreviewHtml(stockBlocks(markdown))),
  );
}

// [what, Markdown]: the extensions' markers standing anywhere but at the start of a line, and
// one or more cases for each part of GFM.
const cases: [string, string][] = [
  ['a reference entry marker after a letter', 'a[@k]: text'],
  ['an image inside emphasis', '*![a](b.png)*'],
  ['an image inside a code span', '`![a](b)`'],
  ['an image inside a link', '[![badge](b.svg)](https://x.org)'],
  ['an escaped image opener', '\\![x]'],
  ['a theorem marker mid-line', 'x:::theorem Foo\nbody\n:::'],
  ['a bibliography fence mid-line', 'a```bib\n@book{x,}\n```'],
  ['a labelled figure mid-line', 'see ![f](f.png){#fig:a} here'],
  ['a reference entry marker inside emphasis', '_[@k]: text_'],
  ['a figure marker in a list item', '- x![a](b.png){#fig:b}'],
  ['a theorem marker in a quote', '> a:::proof\n> b\n> :::'],
  ['an image first in a paragraph', '![a](b.png) and text'],
  ['an image after a soft break', 'text\n![a](b.png)'],
  ['tabs', '\tcode\n\n-\ttab item'],
  ['thematic breaks', '***\n---\n___\n\n * * *'],
  ['ATX headings', '# one\n## two ##\n###### six\n####### seven\n#no'],
  ['setext headings', 'Title\n=====\n\nSub\n---'],
  ['indented code', '    a\n      b\n\n    c'],
  ['fenced code with and without a language', '```\nplain < &\n```\n\n~~~ python extra\nx = 1\n~~~\n\n```NoSuchLanguage\nz\n```'],
  ['an unclosed fence', '```js\nlet a;\n'],
  ['HTML blocks', '<div>\n*not em*\n</div>\n\n<!-- comment -->\n\n<table><tr><td>\ncell\n</td></tr></table>'],
  ['link reference definitions', '[foo]: /url "title"\n\n[foo] and [Foo][] and [bar][foo]'],
  ['paragraphs and blank lines', 'aaa\nbbb\n\n\n  ccc'],
  ['a table', '| a | b |\n| :- | -: |\n| `|` | \\| |\n| x |'],
  ['a table that interrupts nothing', 'para\n| a |\n| - |'],
  ['block quotes', '> # h\n> text\nlazy\n\n> > nested\n>\n> back'],
  ['list items', '1. one\n\n   still one\n2) two\n\n- a\n  - b\n    - c\n\n* loose\n\n* list'],
  ['a task list', '- [ ] todo\n- [x] done'],
  ['backslash escapes', '\\*not em\\* \\# \\[x\\] \\` \\\\'],
  ['entity references', '&copy; &amp; &#35; &#x22; &nosuch;'],
  ['code spans', '`` a ` b `` and ` c ` and `unclosed'],
  ['emphasis', '*a* _b_ **c** __d__ ***e*** *a **b** c* foo*bar* _foo_bar'],
  ['strikethrough', '~~del~~ ~one~ ~~~three~~~'],
  ['links', '[a](/u "t") [b](<c d>) [e]() [f](g (h)) [i][j]\n\n[j]: /k'],
  ['images', '![a](/u "t") ![*b*](c) ![d][e]\n\n[e]: /f.png'],
  ['autolinks', '<https://a.org> <mailto:b@c.org> <d@e.org> <not a link>'],
  ['extended autolinks', 'www.x.org/a?b https://y.org/(z) f@g.org trailing.com.'],
  ['raw HTML', '<span class="x">a</span> <b>b <!-- c --> <?d?>'],
  ['raw HTML that GFM allows beside a tag it disallows', '<span>a</span> <b>x</b>'],
  ['hard line breaks', 'a  \nb\\\nc'],
  ['soft line breaks', 'a\nb \nc'],
];

describe('raw HTML that GFM disallows', () => {
  it.each([
    [
      'tags left open',
      '<strong> <title> <style> <em>\n\n<blockquote>\n  <xmp> is disallowed.  <XMP> is also disallowed.\n</blockquote>\n',
      '<p><strong> &lt;title> &lt;style> <em></p>\n<blockquote>\n  &lt;xmp> is disallowed.  &lt;XMP> is also disallowed.\n</blockquote>',
    ],
    ['tags closed', '<title>x</title> <textarea>y</textarea>', '&lt;title>x&lt;/title> &lt;textarea>y&lt;/textarea>'],
  ])('is shown as text, and every block keeps its source range: %s', (_, markdown, gfm) => {
    const html = renderPreviewHtml(markdown);
    expect(comparable(html)).toBe(comparable(sanitizePreviewHtml(gfm)));
    const holder = document.createElement('div');
    holder.innerHTML = html;
    expect(holder.textContent).not.toContain('data-src');
    expect(holder.querySelectorAll('[data-src-start]')).toHaveLength(holder.children.length);
  });
});

describe('the preview renders GFM as stock marked does', () => {
  it.each(cases)('%s', (_what, markdown) => {
    expectStock(markdown);
  });

  it('cuts a paragraph where a marker begins a line, as its extension asks', () => {
    // The one place the extensions differ from GFM on purpose: a line that begins with a marker.
    expect(parsed('para\n[@k]: text')).toContain('<div class="ref-entry"');
    expect(parsed('para\n![f](f.png){#fig:a}')).toContain('<figure id="fig-fig:a">');
  });
});

// A small deterministic generator, so a failing document can be replayed from its seed.
function seeded(seed: number): (n: number) => number {
  let state = seed >>> 0;
  return (n) => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

// Pieces of inline Markdown: constructs, halves of constructs, and the extensions' markers.
const INLINE = [
  '*em*', '_em_', '**strong**', '__strong__', '~~del~~', '~one~', '*', '_', '**', '~~',
  '`code`', '``co`de``', '`', '[link](https://x.org)', '[link](<a b> "t")', '[ref]', '[ref][]',
  '![img](i.png)', '![img](i.png "t")', '[![b](b.svg)](https://x.org)', '<https://auto.org>',
  'www.example.com', 'https://bare.org/x', 'a@b.org', '<span>h</span>', '<b>', '</b>', '&amp;',
  '&copy;', '&#35;', '\\*', '\\![x]', '\\[', '[', ']', '(', ')', '!', '<', '>', '|', '#', '{#x}',
  '[@k]:', ':::', ':::theorem T', ':::proof', '```bib', '~~~bib', '![f](f.png){#fig:g}', '[@k]: x',
];
const WORDS = ['alpha', 'beta', 'gamma', 'x', 'word.', 'two words'];

function inlineLine(random: (n: number) => number): string {
  // A line starts with a word, so every marker stands mid-line.
  let line = WORDS[random(WORDS.length)];
  for (let n = random(5); n >= 0; n--) {
    line += ['', ' ', ' '][random(3)] + INLINE[random(INLINE.length)];
    if (random(3) === 0) line += ' ' + WORDS[random(WORDS.length)];
  }
  if (random(8) === 0) line += '  ';
  return line;
}

function paragraph(random: (n: number) => number): string[] {
  return Array.from({ length: 1 + random(3) }, () => inlineLine(random));
}

function block(random: (n: number) => number, depth = 0): string[] {
  const kind = random(depth > 1 ? 4 : 12);
  switch (kind) {
    case 0:
    case 1:
    case 2:
      return paragraph(random);
    case 3:
      return [`${'#'.repeat(1 + random(3))} ${inlineLine(random)}`];
    case 4:
      return block(random, depth + 1).map((line) => (random(6) === 0 ? line : `> ${line}`));
    case 5: {
      const ordered = random(2) === 0;
      return Array.from({ length: 1 + random(3) }, (_, i) => {
        const marker = ordered ? `${i + 1}. ` : '- ';
        const [first, ...rest] = block(random, depth + 1);
        return [marker + first, ...rest.map((line) => ' '.repeat(marker.length) + line)];
      }).flat();
    }
    case 6:
      return [['```js', '```', '~~~', '```python'][random(4)], inlineLine(random), 'if (a < b) { return "x"; }', random(2) ? '```' : '~~~'];
    case 7:
      return ['<div>', inlineLine(random), '</div>'];
    case 8:
      return ['| a | b |', '| --- | :-: |', `| ${inlineLine(random)} | x |`];
    case 9:
      return [['***', '---', '- - -'][random(3)]];
    case 10:
      return [`[ref]: https://ref.org/${random(9)}`];
    default:
      return ['    indented ' + inlineLine(random)];
  }
}

function document_(random: (n: number) => number): string {
  const blocks = Array.from({ length: 1 + random(6) }, () => block(random).join('\n'));
  return blocks.reduce((text, next) => text + ['\n\n', '\n', '\n\n\n'][random(3)] + next);
}

describe('generated documents without math render as stock marked renders them', () => {
  // Each seed makes 100 documents; a failure names its seed and document.
  it.each([20261215, 7, 314159])('holds for the documents of seed %i', (seed) => {
    const random = seeded(seed);
    for (let n = 0; n < 100; n++) {
      const markdown = document_(random);
      expect(markdown).not.toContain('$');
      expectStock(markdown, ` (seed ${seed}, document ${n})`);
    }
  }, 120_000);
});
