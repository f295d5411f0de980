// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { TokenizerAndRendererExtension } from 'marked';
import type { MarkdownPlugin } from '../document/markdown';
import { PreviewRenderer, type PreviewBlock, type PreviewOptions } from './preview';
import { Sanitizer } from './sanitize';
import { referenceDocument } from '../../../../bench/page/reference-document';

// Each render with nothing remembered: a renderer of its own, without plugins.
const renderPreviewHtml = (markdown: string, options?: PreviewOptions) => new PreviewRenderer().render(markdown, options);
const renderPreviewBlocks = (markdown: string) => new PreviewRenderer().renderBlocks(markdown);
const sanitizePreviewBlocks = (blocks: PreviewBlock[]) => new PreviewRenderer().sanitizeBlocks(blocks).html;
const { previewHtml: sanitizePreviewHtml, mathSvg: sanitizeMathSvg } = new Sanitizer();

function blocks(html: string): HTMLElement[] {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  return Array.from(holder.children) as HTMLElement[];
}

function range(element: Element): [number, number] {
  return [Number(element.getAttribute('data-src-start')), Number(element.getAttribute('data-src-end'))];
}

describe('renderPreviewHtml sanitizing', () => {
  it.each([
    ['a script', 'text\n\n<script>alert(1)</script>', '<script'],
    ['an event handler', '<img src="x.png" onerror="alert(1)">', 'onerror'],
    ['a javascript: link', '[go](javascript:alert(1))', 'javascript:'],
    ['a javascript: link in HTML', '<a href="JaVaScRiPt:alert(1)">go</a>', 'avascript'],
    ['an unknown scheme', '[go](vbscript:msgbox)', 'vbscript'],
  ])('removes %s', (_what, markdown, forbidden) => {
    expect(renderPreviewHtml(markdown).toLowerCase()).not.toContain(forbidden.toLowerCase());
  });

  // A popover, or a modal dialog a button opens, is drawn in the page's top layer: over the whole
  // window, whatever box holds the document.
  it('drops every attribute that opens a box over the window, and keeps the elements', () => {
    const html = renderPreviewHtml(
      '<div popover="manual" id="p">Session expired</div>\n\n' +
        '<button popovertarget="p" popovertargetaction="show">Open</button> ' +
        '<button command="show-modal" commandfor="d">Sign in</button> <button command="show-popover" commandfor="p">Again</button>\n\n' +
        '<dialog id="d">Paste your token</dialog>\n',
    );
    const elements = blocks(html).flatMap((block) => [block, ...Array.from(block.querySelectorAll('*'))]);
    const attributes = elements.flatMap((element) => element.getAttributeNames());
    for (const name of ['popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor']) expect(attributes).not.toContain(name);
    expect(elements.map((element) => [element.tagName, element.id])).toEqual([
      ['DIV', 'p'], ['P', ''], ['BUTTON', ''], ['BUTTON', ''], ['BUTTON', ''], ['DIALOG', 'd'],
    ]);
  });

  it('keeps blob images, https links and relative paths', () => {
    const html = renderPreviewHtml('![a](blob:sorvane://x/1) [b](https://e.org) ![c](assets/c.png)');
    expect(html).toContain('src="blob:sorvane://x/1"');
    expect(html).toContain('href="https://e.org"');
    expect(html).toContain('src="assets/c.png"');
  });
});

describe('source positions', () => {
  it('gives two identical paragraphs their own ranges', () => {
    const text = 'same\n\nsame\n';
    const [first, second] = blocks(renderPreviewHtml(text));
    expect(text.slice(...range(first)).trim()).toBe('same');
    expect(range(second)[0]).toBe(6);
  });

  it('points into the editor text even when an image is shown at a longer blob address', () => {
    const text = '![shot](assets/shot.png)\n\nAfter the image.\n';
    const blob = 'blob:sorvane://localhost/0f8fad5b-d9cb-469f-a165-70867728950e';
    const [image, after] = blocks(renderPreviewHtml(text, { imageSource: (t) => (t === 'assets/shot.png' ? blob : undefined) }));
    expect(image.querySelector('img')?.getAttribute('src')).toBe(blob);
    const [start, end] = range(after);
    expect(text.slice(start, end).trim()).toBe('After the image.');
    expect(start).toBe(text.indexOf('After'));
  });

  it('points into a text with CRLF line ends', () => {
    const text = 'First\r\nline\r\n\r\n- a\r\n- b\r\n\r\nLast\r\n';
    const ranges = blocks(renderPreviewHtml(text)).map((b) => text.slice(...range(b)).trim());
    expect(ranges).toEqual(['First\r\nline', '- a\r\n- b', 'Last']);
  });

  it('tags headings, lists, tables and code blocks', () => {
    const text = '# Title\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n```js\nlet a;\n```\n';
    const tags = blocks(renderPreviewHtml(text)).map((b) => [b.tagName, text.slice(...range(b)).trim().split('\n')[0]]);
    expect(tags).toEqual([
      ['H1', '# Title'],
      ['UL', '- a'],
      ['TABLE', '| x | y |'],
      ['PRE', '```js'],
    ]);
  });
});

describe('figures from captions', () => {
  it('makes an image paragraph followed by an italic paragraph a figure', () => {
    const text = 'Intro\n\n![plot](p.png)\n\n*The plot.*\n\nEnd\n';
    const [, figure, end] = blocks(renderPreviewHtml(text));
    expect(figure.tagName).toBe('FIGURE');
    expect(figure.querySelector('figcaption')?.innerHTML).toBe('The plot.');
    expect(text.slice(...range(figure)).trim()).toBe('![plot](p.png)\n\n*The plot.*');
    expect(end.textContent).toBe('End');
  });

  it('leaves an image followed by a normal paragraph alone', () => {
    const [image, next] = blocks(renderPreviewHtml('![plot](p.png)\n\nSome *text*.\n'));
    expect(image.tagName).toBe('P');
    expect(next.tagName).toBe('P');
  });
});

describe('code blocks', () => {
  it('highlights a known language and leaves an unknown one to the parser', () => {
    const [known, unknown] = blocks(renderPreviewHtml('```Python\nx = 1\n```\n\n```nope\n<b>\n```\n'));
    expect(known.querySelector('code')?.className).toBe('hljs language-python');
    expect(unknown.querySelector('code')?.textContent).toBe('<b>\n');
  });

  it('leaves a pending diagram placeholder for a mermaid fence, whatever its case', () => {
    const [diagram] = blocks(renderPreviewHtml('```MERMAID with more words\ngraph TD; A-->B\n```\n'));
    expect(diagram.className).toBe('diagram');
    expect(diagram.dataset.diagram).toBe('mermaid');
    expect(diagram.dataset.pending).toBe('true');
    expect(diagram.textContent).toBe('graph TD; A-->B');
  });
});

describe('plugins', () => {
  const shout: TokenizerAndRendererExtension = {
    name: 'shout',
    level: 'inline',
    start: (src: string) => src.indexOf('!!'),
    tokenizer(src: string) {
      const match = /^!!(\w+)!!/.exec(src);
      return match ? { type: 'shout', raw: match[0], word: match[1] } : undefined;
    },
    renderer: (token) => `<strong class="shout">${(token as unknown as { word: string }).word.toUpperCase()}</strong>`,
  };

  it('renders with registered extensions, scopes nested math outermost, and the appendix last', () => {
    const order: string[] = [];
    const scoped = (name: string): MarkdownPlugin['withScope'] => (markdown, run) => {
      order.push(`${name}:${markdown.length}`);
      try {
        return run();
      } finally {
        order.push(`/${name}`);
      }
    };
    const renderer = new PreviewRenderer({
      scientific: {
        extensions: [],
        withScope: scoped('scientific'),
        appendix: (_md, inline) => `<section class="references">${inline('*refs*')}</section>`,
      },
      math: { extensions: [shout], withScope: scoped('math') },
    });
    const html = renderer.render('say !!hi!!\n');
    expect(html).toContain('<strong class="shout">HI</strong>');
    expect(html).toMatch(/<\/p>\n<section class="references"><em>refs<\/em><\/section>$/);
    expect(order).toEqual(['math:11', 'scientific:11', '/scientific', '/math']);
  });
});

describe('sanitizing block by block', () => {
  // The whole page sanitized at once, as the preview would be without the per-block memory.
  const sanitizedWhole = (blocks: PreviewBlock[]) =>
    sanitizePreviewHtml(
      blocks
        .map((b) => (b.start === undefined ? b.html : b.html.replace(/^(\s*<[A-Za-z][\w-]*)/, `$1 data-src-start="${b.start}" data-src-end="${b.end}"`)))
        .join('\n'),
    );

  it.each([
    ['raw HTML around Markdown', '<details>\n<summary>More</summary>\n\nInside *here*.\n\n</details>\n\nAfter.\n'],
    ['an unclosed inline element', 'a <b>bold\n\nnext\n\nlast\n'],
    ['an unclosed block element', '<div class="note">\n\nnote\n'],
    ['a stray end tag', 'a\n\n</div>\n\nb\n'],
    ['a comment over blocks', 'a\n\n<!-- hidden\n\nstill hidden -->\n\nb\n'],
    ['script and style blocks', '<script>\nalert(1)\n</script>\n\n<style>p { color: red }</style>\n\ntext\n'],
    ['a table in HTML', '<table><tr><td>1</td></tr></table>\n\n| a |\n|---|\n| b |\n'],
    ['inline SVG', '<svg><circle r="1"/></svg>\n\nafter\n'],
  ])('gives the same page as sanitizing it whole, with %s', (_what, text) => {
    const blocks = renderPreviewBlocks(text);
    expect(sanitizePreviewBlocks(blocks)).toBe(sanitizedWhole(blocks));
  });

  it('gives the same page as sanitizing it whole for the reference document, twice', () => {
    const blocks = renderPreviewBlocks(referenceDocument());
    const whole = sanitizedWhole(blocks);
    expect(sanitizePreviewBlocks(blocks)).toBe(whole);
    expect(sanitizePreviewBlocks(blocks)).toBe(whole);
  });

  it('keeps a clean block from the last render and still cleans a changed one', () => {
    const first = renderPreviewHtml('safe\n\n<img src="x.png" onerror="alert(1)">\n');
    const second = renderPreviewHtml('safe!\n\n<img src="x.png" onerror="alert(2)">\n');
    expect(first + second).not.toContain('onerror');
    expect(blocks(second).map((b) => b.textContent)).toEqual(['safe!', '']);
  });

  it('puts the source range on what remains of a block whose first element is removed', () => {
    const text = '<script>x</script><p>kept</p>\n';
    const [kept] = blocks(renderPreviewHtml(text));
    expect(kept.tagName).toBe('P');
    expect(text.slice(...range(kept)).trim()).toBe(text.trim());
  });
});

describe("a document's style sheet", () => {
  const sheetsOf = (html: string) =>
    [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('style')].map((s) => s.textContent ?? '');

  // Whether every block of the sheet lies inside its first one, read the plain way (strings,
  // escapes and comments skipped): a rule after the scope's end would style the whole window.
  const confined = (sheet: string) => {
    const plain = sheet.replace(/\\[\s\S]|"(?:[^"\\]|\\[\s\S])*"|'(?:[^'\\]|\\[\s\S])*'|\/\*[\s\S]*?\*\//g, '');
    let depth = 0;
    for (let i = 0; i < plain.length; i += 1) {
      if (plain[i] === '{') depth += 1;
      if (plain[i] === '}' && (--depth < 0 || (depth === 0 && plain.slice(i + 1).trim() !== ''))) return false;
    }
    return plain.trim() === '' || (plain.startsWith('@scope {') && depth === 0);
  };

  it('is confined to the element that holds it, whatever it names', () => {
    const html = renderPreviewHtml('<style>body { display: none }</style>\n\n<svg><style>circle { fill: red }</style></svg>\n\ntext\n');
    expect(sheetsOf(html)).toEqual(['@scope {\nbody { display: none }\n}', '@scope {\ncircle { fill: red }\n}']);
  });

  it.each([
    ['a sheet that begins with a brace', '<style>} .win-bar { display: none }</style>'],
    ['an SVG sheet that begins with a brace', '<svg><style>} .win-bar { display: none }</style></svg>'],
    ['a brace split off by a comment', '<style>}/**/.win-bar/**/{display:none}</style>'],
    ['a brace behind an at-rule', '<style>@media all { p { color: red } } } .win-bar { display: none }</style>'],
    ['a nested scope', '<style>@scope (html) { } } .win-bar { display: none }</style>'],
    ['an escaped brace', '<style>p { color: red } \\7d } .win-bar { display: none }</style>'],
    ['an unclosed string', '<style>p::after { content: "x\n} .win-bar { display: none }</style>'],
    ['an end tag in a string', '<style>p::after { content: "</style><style>} .win-bar { display: none }" }</style>'],
  ])('keeps every rule of %s inside its scope', (_what, markdown) => {
    const sheets = sheetsOf(renderPreviewHtml(`${markdown}\n\ntext\n`));
    for (const sheet of sheets) expect(confined(sheet), sheet).toBe(true);
  });

  it('confines an SVG sheet in an equation or diagram picture too', () => {
    const clean = sanitizeMathSvg('<svg xmlns="http://www.w3.org/2000/svg"><style>} .win-bar { display: none } rect { fill: red }</style><rect/></svg>');
    const sheets = [...new DOMParser().parseFromString(clean, 'image/svg+xml').querySelectorAll('style')].map((s) => s.textContent ?? '');
    expect(sheets).toEqual(['@scope {\nrect { fill: red }\n}']);
  });
});

describe('sanitizeMathSvg', () => {
  it('keeps local use references and drops others', () => {
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">' +
      '<defs><path id="MJX-1" d="M0 0"/></defs><use xlink:href="#MJX-1"/><use href="https://e.org/x.svg#a"/>' +
      '<script>alert(1)</script></svg>';
    const clean = sanitizeMathSvg(svg);
    expect(clean).toContain('#MJX-1');
    expect(clean).not.toContain('e.org');
    expect(clean).not.toContain('script');
  });
});
