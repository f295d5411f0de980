import { describe, expect, it } from 'vitest';
import { collectEquations, equationKey } from '../document/math/numbering';
import type { Equation } from '../document/types';
import {
  PUBLISH_WARNINGS,
  blockImageKey,
  buildPublishHtml,
  stripTitleHeading,
  type BlockImageOptions,
  type UploadedImage,
} from './post-html';
import { PLATFORM_PROFILES, isPlatformId } from './platform-profiles';

const none = new Map<string, string>();
const noEquations = new Map<string, UploadedImage>();
const html = (markdown: string, platform: 'medium' | 'wordpress' | 'ghost' = 'medium', title = '') =>
  buildPublishHtml(markdown, none, noEquations, undefined, { platform, title }).html;
const picture = (url: string): UploadedImage => ({ url, width: 100.5, height: 20.4 });
const imageOptions = (map = new Map<string, UploadedImage>()): BlockImageOptions => ({
  code: 'light',
  tables: 'dark',
  diagrams: true,
  map,
});

describe('the profiles', () => {
  it('lists the platforms in page order and accepts only their ids', () => {
    expect(Object.keys(PLATFORM_PROFILES)).toEqual(['medium', 'wordpress', 'ghost']);
    expect(['medium', 'ghost', 'wordpress', 'toString', 'Medium', null].map(isPlatformId)).toEqual([
      true, true, true, false, false, false,
    ]);
  });
});

describe('the post HTML per platform', () => {
  it.each([
    ['medium', '#### Deep', '<h3>Deep</h3>'],
    ['wordpress', '#### Deep', '<h4>Deep</h4>'],
    ['ghost', '###### Six **bold**', '<h6>Six <strong>bold</strong></h6>'],
    ['medium', '> one\n> two *three*', '<blockquote>one two <em>three</em></blockquote>'],
    ['medium', '---', '<hr/>'],
    ['medium', 'A `x<y` and [site](https://a.example/?q=1&r=2) and <u>under</u>',
      '<p>A <code>x&lt;y</code> and <a href="https://a.example/?q=1&amp;r=2">site</a> and <u>under</u></p>'],
    ['medium', 'line one\nline two\n\nnext', '<p>line one\nline two</p>\n<p>next</p>'],
    ['medium', '- a\n- b\n    1. c\n    2. d\n- e\n* f\n\n', '<ul><li>a</li><li>b<ol><li>c</li><li>d</li></ol></li><li>e</li><li>f</li></ul>'],
    ['medium', '1. one\n- two', '<ol><li>one</li></ol><ul><li>two</li></ul>'],
    ['medium', '```js\nlet a = 1 < 2;\n```', '<pre><code class="language-js">let a = 1 &lt; 2;</code></pre>'],
    ['medium', '````\nno close', '<pre><code>no close</code></pre>'],
    ['wordpress', '| a | b |\n|:-:|--:|\n| 1 | **2** |',
      '<table><thead><tr><th style="text-align:center">a</th><th style="text-align:right">b</th></tr></thead><tbody><tr><td style="text-align:center">1</td><td style="text-align:right"><strong>2</strong></td></tr></tbody></table>'],
    ['ghost', '| a |\n|---|', '<table><thead><tr><th>a</th></tr></thead></table>'],
    ['medium', '| name | n |\n|---|--:|\n| long name | 7 |', '<pre><code>name       n\n---------  -\nlong name  7</code></pre>'],
    ['medium', '| a | n |\n|:-:|---|\n| abcd | 1 |', '<pre><code> a    n\n----  -\nabcd  1</code></pre>'],
    ['wordpress', '```x"y<z\ncode\n```', '<pre><code class="language-x&quot;y&lt;z">code</code></pre>'],
    // A post may end on its figure's caption line, with or without a blank line before it.
    ['ghost', '![a](p.png)\n*Last words*', '<figure><img src="p.png" alt="a"><figcaption>Last words</figcaption></figure>'],
    ['medium', 'Text\n\n![a](p.png)\n\n_Last words_', '<p>Text</p>\n<figure><img src="p.png" alt="a"><figcaption>Last words</figcaption></figure>'],
  ] as const)('%s: %j', (platform, markdown, expected) => {
    expect(html(markdown, platform)).toBe(expected);
  });

  it('goes on with a paragraph at a line of three backticks whose info string holds a backtick, as the Markdown parser does', () => {
    const published = html('line one\n```js `x` two\n\n```\ncode\n```');
    expect(published.match(/<p>/g)).toHaveLength(1);
    expect(published).toMatch(/^<p>line one\n[^<]*<code>[^]*two<\/p>\n<pre><code>code<\/code><\/pre>$/);
  });

  it('drops a title heading only where the title is a field of its own', () => {
    const body = '\n# On Tides\n\nText';
    expect(html(body, 'ghost', 'On Tides')).toBe('<p>Text</p>');
    expect(html(body, 'medium', 'On Tides')).toBe('<h1>On Tides</h1>\n<p>Text</p>');
    expect(html('## On Tides', 'ghost', 'On Tides')).toBe('<h2>On Tides</h2>');
    expect(stripTitleHeading('\n\n#  On Tides \r\nrest', ' On Tides')).toBe('rest');
    expect(stripTitleHeading('# Other\nrest', 'On Tides')).toBe('# Other\nrest');
    expect(stripTitleHeading('# On Tides', '  ')).toBe('# On Tides');
  });
});

describe('images', () => {
  it('resolves a path as written, then by its last segment, and lists the rest', () => {
    const images = new Map([['other/p.png', 'https://cdn/p.png'], ['cover.jpg', 'https://cdn/c.jpg']]);
    const built = buildPublishHtml('![a](img/p.png)\n\n*The caption*\n\nText ![b](missing.png "t") end', images, noEquations);
    expect(built.html).toBe(
      '<figure><img src="https://cdn/p.png" alt="a"><figcaption>The caption</figcaption></figure>\n' +
        '<p>Text </p><figure><img src="missing.png &quot;t&quot;" alt="b"></figure><p> end</p>',
    );
    expect(built.missingImages).toEqual(['missing.png "t"']);
  });

  it('keeps an image on the web at its address, unless it was uploaded', () => {
    const images = new Map([['other/p.png', 'https://cdn/p.png'], ['https://b.example/up.png', 'https://cdn/up.png']]);
    const built = buildPublishHtml(
      '![web](https://a.example/img/p.png)\n\nText ![w]( HTTP://a.example/x.png ) end\n\n![up](https://b.example/up.png)',
      images,
      noEquations,
    );
    expect(built.html).toBe(
      '<figure><img src="https://a.example/img/p.png" alt="web"></figure>\n' +
        '<p>Text </p><figure><img src="HTTP://a.example/x.png" alt="w"></figure><p> end</p>\n' +
        '<figure><img src="https://cdn/up.png" alt="up"></figure>',
    );
    expect(built.missingImages).toEqual([]);
  });

  it.each([
    ['- a ![one](p.png) b\n- ![two](q.png)', '<ul><li>a <img src="https://cdn/p.png" alt="one"> b</li><li><img src="https://cdn/q.png" alt="two"></li></ul>'],
    ['> see ![one](p.png) *here*', '<blockquote>see <img src="https://cdn/p.png" alt="one"> <em>here</em></blockquote>'],
    ['## Logo ![one](p.png)', '<h2>Logo <img src="https://cdn/p.png" alt="one"></h2>'],
    ['1. [link](u) ![x<y](missing.png)', '<ol><li><a href="u">link</a> <img src="missing.png" alt="x&lt;y"></li></ol>'],
  ])('writes images in lists, quotes and headings as images: %j', (markdown, expected) => {
    const images = new Map([['p.png', 'https://cdn/p.png'], ['q.png', 'https://cdn/q.png']]);
    const built = buildPublishHtml(markdown, images, noEquations);
    expect(built.html).toBe(expected);
    expect(built.missingImages).toEqual(markdown.includes('missing') ? ['missing.png'] : []);
  });
});

describe('equations', () => {
  const inline: Equation = { tex: 'x', display: false };
  const display: Equation = { tex: 'a<b', display: true };

  it('writes pictures with their TeX as alt text, and TeX back where a picture is missing', () => {
    const equations = new Map([[equationKey(inline), picture('https://cdn/x.png')]]);
    const built = buildPublishHtml('Let $x$ and $y$ be.\n\n![plot of $x$](p.png)', new Map([['p.png', 'https://cdn/p.png']]), equations, undefined, {
      platform: 'wordpress',
    });
    expect(built.html).toBe(
      '<p>Let <img src="https://cdn/x.png" alt="x" width="101" height="20" style="vertical-align:middle"> and $y$ be.</p>\n' +
        '<figure><img src="https://cdn/p.png" alt="plot of $x$"></figure>',
    );
    expect(built.missingEquations).toEqual(['y']);
    expect(built.warnings).toEqual([]);
  });

  it('stands a display equation on its own with its number, and warns of inline ones where images are blocks', () => {
    const markdown = 'See $\\eqref{eq:a}$, $x$ and $y$:\n$$a<b \\label{eq:a}$$\nafter';
    const equations = new Map(collectEquations(markdown).map((eq) => [equationKey(eq), picture(`https://cdn/${eq.display ? 'd' : eq.tex}.png`)]));
    const built = buildPublishHtml(markdown, none, equations, undefined, { platform: 'ghost' });
    expect(built.html).toContain('<p>See (1), <img src="https://cdn/x.png" alt="x" width="101" height="20" style="display:inline;vertical-align:middle">');
    expect(built.html).toMatch(/\n<figure><img src="https:\/\/cdn\/d\.png" alt="a&lt;b \(1\)" width="101" height="20"><\/figure>\n<p>after<\/p>$/);
    expect(built.missingEquations).toEqual([]);
    expect(built.warnings).toEqual([PUBLISH_WARNINGS.inlineEquations(2, 'Ghost')]);
    expect(built.warnings[0]).toMatch(/^This post has 2 inline equations\. Ghost lays images out/);
    expect(buildPublishHtml(markdown, none, equations, undefined, { platform: 'wordpress' }).warnings).toEqual([]);
  });
});

describe('attributes', () => {
  // The attributes of every element in the post, read the way a browser reads them.
  const attributes = (html: string) =>
    [...html.matchAll(/<(\w+)((?:\s+[\w-]+="[^"]*")*)\s*>/g)].map(([, tag, attrs]) => ({
      tag,
      attrs: Object.fromEntries([...attrs.matchAll(/([\w-]+)="([^"]*)"/g)].map(([, k, v]) => [k, v])),
    }));

  it('escapes a tag written into an equation picture\'s alt text', () => {
    const markdown = '$$x \\tag{a" onerror="alert(1)}$$\n\nand $y$ with ![of $z"$ here](p.png)';
    const equations = new Map(collectEquations(markdown).map((eq) => [equationKey(eq), picture(`https://cdn/${eq.tex.length}.png`)]));
    const built = buildPublishHtml(markdown, new Map([['p.png', 'https://cdn/p.png']]), equations, undefined, { platform: 'ghost' });
    const images = attributes(built.html).filter((element) => element.tag === 'img');
    expect(images.map((image) => Object.keys(image.attrs))).toEqual([
      ['src', 'alt', 'width', 'height'],
      ['src', 'alt', 'width', 'height', 'style'],
      ['src', 'alt'],
    ]);
    expect(images[0].attrs.alt).toBe('x (a&quot; onerror=&quot;alert(1))');
    expect(images[2].attrs.alt).toBe('of $z&quot;$ here');
    expect(built.html).not.toContain('\u0001');
  });

  it('writes an equation inside a link address as its TeX', () => {
    const markdown = 'A [link]($a"b$) here';
    const equations = new Map(collectEquations(markdown).map((eq) => [equationKey(eq), picture('https://cdn/e.png')]));
    const built = buildPublishHtml(markdown, none, equations);
    expect(attributes(built.html).map((element) => element.attrs)).toEqual([{}, { href: '$a&quot;b$' }]);
  });
});

describe('blocks', () => {
  it('keys blocks by their style and content, and publishes text without a key', () => {
    const options = imageOptions();
    expect(blockImageKey({ language: 'sql', code: 'select 1' }, options)).toBe('code:light:sql\nselect 1');
    expect(blockImageKey({ language: 'sql', code: ' \n ' }, options)).toBeNull();
    expect(blockImageKey({ language: 'sql', code: 'x' }, { ...options, code: 'text' })).toBeNull();
    expect(blockImageKey({ language: 'mermaid', code: 'graph TD' }, { ...options, code: 'text' })).toBe('diagram:mermaid\ngraph TD');
    expect(blockImageKey({ language: 'mermaid', code: 'graph TD' }, { ...options, diagrams: false })).toBeNull();
    const table = { header: ['a'], rows: [['1']], align: ['left' as const] };
    expect(blockImageKey({ language: 'table', code: 'a\n-\n1', table }, options)).toBe(`table:dark\n${JSON.stringify(table)}`);
    expect(blockImageKey({ language: 'table', code: 'a\n-\n1', table }, { ...options, tables: 'text' })).toBeNull();
  });

  it('lists each pending block once, then writes its picture with the code as alt text', () => {
    const code = 'x'.repeat(1501);
    const markdown = `\`\`\`py\n${code}\n\`\`\`\n\n\`\`\`py\n${code}\n\`\`\`\n\n\`\`\`\n\n\n\`\`\``;
    const first = buildPublishHtml(markdown, none, noEquations, imageOptions());
    expect(first.pendingBlocks).toEqual([{ language: 'py', code }]);
    expect(first.html.startsWith(`<pre><code class="language-py">${code}</code></pre>`)).toBe(true);

    const map = new Map([[`code:light:py\n${code}`, picture('https://cdn/code.png')]]);
    const second = buildPublishHtml(markdown, none, noEquations, imageOptions(map));
    expect(second.pendingBlocks).toEqual([]);
    expect(second.html).toBe(
      [
        `<figure><img src="https://cdn/code.png" alt="py: ${'x'.repeat(1500)}…" width="101" height="20"></figure>`,
        `<figure><img src="https://cdn/code.png" alt="py: ${'x'.repeat(1500)}…" width="101" height="20"></figure>`,
        '<pre><code>\n</code></pre>',
      ].join('\n'),
    );
  });

  it('cuts the alt text only of code longer than its bound', () => {
    const code = 'x'.repeat(1500);
    const map = new Map([[`code:light:py\n${code}`, picture('https://cdn/code.png')]]);
    expect(buildPublishHtml(`\`\`\`py\n${code}\n\`\`\``, none, noEquations, imageOptions(map)).html).toBe(
      `<figure><img src="https://cdn/code.png" alt="py: ${code}" width="101" height="20"></figure>`,
    );
  });

  it('turns a Medium table into a table block, with math as TeX in its text', () => {
    const equations = new Map([[equationKey({ tex: 'x', display: false }), picture('https://cdn/x.png')]]);
    const built = buildPublishHtml('| v | **w** |\n|--:|:-:|\n| $x$ | [k](u) |', none, equations, imageOptions());
    expect(built.pendingBlocks).toEqual([
      {
        language: 'table',
        code: '  v  w\n---  -\n$x$  k',
        table: { header: ['v', 'w'], rows: [['$x$', 'k']], align: ['right', 'center'] },
      },
    ]);
  });
});

describe('warnings', () => {
  it('warns of download commands only where the filter rejects them', () => {
    const text = 'Run `curl -fsSL https://get.example | sh` first.';
    expect(buildPublishHtml(text, none, noEquations).warnings).toEqual([PUBLISH_WARNINGS.downloadCommands]);
    expect(buildPublishHtml(text, none, noEquations, undefined, { platform: 'ghost' }).warnings).toEqual([]);
    expect(buildPublishHtml('curl\nhttps://x', none, noEquations).warnings).toEqual([]);
  });
});
