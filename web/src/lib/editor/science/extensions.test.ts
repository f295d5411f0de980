// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { MarkdownParser } from '../../document/markdown';
import { PreviewRenderer } from '../preview';
import { previewPlugins } from '../preview-plugins';

const parser = new MarkdownParser(previewPlugins());
const renderPreviewHtml = (markdown: string) => new PreviewRenderer(previewPlugins()).render(markdown);
// The parser's own HTML, before source positions and sanitizing.
const render = (markdown: string) => parser.parse(markdown);
const doc = (...lines: string[]) => lines.join('\n');

describe('theorem blocks', () => {
  it('put the heading into the first paragraph and the end mark into the last', () => {
    const html = render(doc(':::lemma Bounds [@a] {#lem:b}', 'First *para*.', '', 'Second.', ':::', '', '[@a]: Alpha.'));
    expect(html).toContain(
      '<div class="theorem" id="thm-lem:b" data-kind="lemma"><p><span class="thm-head" data-source=":::lemma Bounds [@a] {#lem:b}">' +
        '<strong>Lemma 1</strong> (Bounds <a class="cite" href="#ref-a" data-anchor="ref-a" data-source="[@a]">[1]</a>).</span> First <em>para</em>.</p>\n' +
        '<p>Second.<span class="thm-end" data-source=":::"></span></p></div>',
    );
  });

  it('write a proof heading in italics and give a body that does not start or end with a paragraph its own', () => {
    expect(render(doc(':::proof', '- item', ':::'))).toBe(
      '<div class="theorem" data-kind="proof"><p><span class="thm-head" data-source=":::proof"><em>Proof.</em></span></p>\n' +
        '<ul>\n<li>item</li>\n</ul>\n<p><span class="thm-end" data-source=":::"></span></p></div>\n',
    );
    expect(render(doc(':::proof of *it*', 'Done.', ':::'))).toContain('<em>of <em>it</em>.</em></span> Done.');
  });

  it('leave an unknown kind or an unclosed block as text', () => {
    expect(render(doc(':::conjecture Big', 'text', ':::'))).toContain('<p>:::conjecture Big\ntext\n:::</p>');
    expect(render(doc(':::theorem', 'text'))).toContain('<p>:::theorem\ntext</p>');
  });

  it('number the blocks as the analysis does, one after another', () => {
    const html = render(doc(':::lemma', 'a', ':::', '', ':::lemma', 'b', ':::', '', ':::theorem', 'c', ':::'));
    expect([...html.matchAll(/<strong>([^<]+)<\/strong>/g)].map((m) => m[1])).toEqual(['Lemma 1', 'Lemma 2', 'Theorem 1']);
  });
});

describe('theorems and figures inside list items and quotes', () => {
  it('are numbered in document order with the others, and cited by their numbers', () => {
    const html = renderPreviewHtml(
      doc(
        '- :::lemma Key {#l1}',
        '  Body.',
        '  :::',
        '- ![Cat](c.png){#f1}',
        '',
        '> :::lemma Quoted {#l2}',
        '> Body.',
        '> :::',
        '',
        ':::lemma Last {#l3}',
        'Body.',
        ':::',
        '',
        '![Dog](d.png){#f2}',
        '',
        'See [@l1], [@l2], [@l3], [@f1] and [@f2].',
      ),
    );
    const holder = document.createElement('div');
    holder.innerHTML = html;
    const heading = (id: string) => holder.querySelector(`#${id} .thm-head strong`)?.textContent;
    const caption = (id: string) => holder.querySelector(`#${id} .fig-num`)?.textContent;
    expect([heading('thm-l1'), heading('thm-l2'), heading('thm-l3')]).toEqual(['Lemma 1', 'Lemma 2', 'Lemma 3']);
    expect([caption('fig-f1'), caption('fig-f2')]).toEqual(['Figure 1:', 'Figure 2:']);
    expect([...holder.querySelectorAll('.cite')].map((cite) => cite.textContent)).toEqual(['Lemma 1', 'Lemma 2', 'Lemma 3', 'Figure 1', 'Figure 2']);
  });
});

describe('the constructs the preview shows inside list items and quotes', () => {
  // Whatever the preview shows as a theorem, a figure or a captioned table carries a number, and
  // the numbers of each kind run 1, 2, 3 in document order.
  it.each([
    ['a theorem whose closing line continues its item lazily', doc('- a', '  :::lemma X', '  body', ':::', '', ':::lemma Y', ':::')],
    ['a caption that continues a quote lazily', doc('> Text', 'Table: Sizes {#t1}', '> | a |', '> |---|', '', 'Table: More {#t2}', '', '| b |', '|---|')],
    ['a caption whose table continues a quote lazily', doc('> Table: Sizes {#t1}', '| a | b |', '|---|---|', '| 1 | 2 |', '', 'Table: More {#t2}', '', '| b |', '|---|')],
    ['figures in a quote inside a list item', doc('- > ![A](a.png){#f1}', '  > ![B](b.png){#f2}', '', '![C](c.png){#f3}')],
  ])('%s', (_what, markdown) => {
    const holder = document.createElement('div');
    holder.innerHTML = renderPreviewHtml(`${markdown}\n\n[@a]: A`);
    const numbers = (selector: string) => [...holder.querySelectorAll(selector)].map((element) => element.textContent?.replace(/:$/, '') ?? '');
    const shown = { theorems: holder.querySelectorAll('.theorem:not([data-kind="proof"])').length, figures: holder.querySelectorAll('figure[id^="fig-"]').length, tables: holder.querySelectorAll('figure.table-figure').length };
    expect(numbers('.thm-head strong')).toEqual(Array.from({ length: shown.theorems }, (_, i) => `Lemma ${i + 1}`));
    expect(numbers('.fig-num')).toEqual(Array.from({ length: shown.figures }, (_, i) => `Figure ${i + 1}`));
    expect(numbers('.tbl-num')).toEqual(Array.from({ length: shown.tables }, (_, i) => `Table ${i + 1}`));
    expect(shown.theorems + shown.figures + shown.tables).toBeGreaterThan(0);
  });
});

describe('figures and captioned tables', () => {
  it('render a numbered figure', () => {
    expect(render('![A *cat*](cat.png){#fig:cat}')).toBe(
      '<figure id="fig-fig:cat"><img src="cat.png" alt="A cat"><figcaption><span class="fig-num" data-source="{#fig:cat}">Figure 1:</span> A <em>cat</em></figcaption></figure>\n',
    );
    expect(render('![](x.png){#f}')).toContain('<figcaption><span class="fig-num" data-source="{#f}">Figure 1</span></figcaption>');
  });

  it.each([
    ['above', doc('Text before.', 'Table: Results {#tbl:r}', '| a | b |', '|---|---|', '| 1 | 2 |')],
    ['one blank line above', doc('Table: Results {#tbl:r}', '', '| a | b |', '|---|---|', '| 1 | 2 |')],
    ['one blank line below', doc('| a | b |', '|---|---|', '| 1 | 2 |', '', 'Table: Results {#tbl:r}', '', 'After.')],
  ])('render a table with its caption %s', (_where, markdown) => {
    const html = render(markdown);
    expect(html).toContain(
      '<figure class="table-figure" id="tbl-tbl:r"><figcaption><span class="tbl-num" data-source="{#tbl:r}">Table 1:</span> Results</figcaption><table>',
    );
    expect(html.match(/<table>/g)).toHaveLength(1);
    expect(html).not.toContain('{#tbl:r}</p>');
  });

  // The parser asks every block extension where a block starts in what follows the paragraph's
  // first letter: for a one-letter paragraph at the end, that is the empty text.
  it.each([['a'], ['Text.\n\nb'], ['| a |\n\nb']])('leave a one-letter last paragraph a paragraph: %j', (markdown) => {
    expect(render(markdown)).toMatch(/<p>[ab]<\/p>\n$/);
  });
});

describe('references and citations', () => {
  const text = doc(
    'As [@a] and [@a, p. 2; @b] and [@fig] and [@nope] show, see $\\eqref{e}$.',
    '',
    '$$x \\label{e}$$',
    '',
    '![F](f.png){#fig}',
    '',
    '[@a]: Alpha *A*.',
    '',
    '```bibtex',
    '@misc{b, title={Beta}}',
    '```',
  );

  it('print citations and hide the entries and bibliography blocks', () => {
    const html = render(text);
    expect(html).toContain('<a class="cite" href="#ref-a" data-anchor="ref-a" data-source="[@a]">[1]</a>');
    expect(html).toContain('<span class="cite" data-source="[@a, p. 2; @b]">[1, p. 2; 2]</span>');
    expect(html).toContain('<a class="cite" href="#fig-fig" data-anchor="fig-fig" data-source="[@fig]">Figure 1</a>');
    expect(html).toContain(
      '<span class="cite" data-source="[@nope]" data-missing="true" title="Nothing has this label or reference key">[?]</span>',
    );
    expect(html).toContain('<div class="ref-entry" data-source="[@a]: Alpha *A*."></div>');
    expect(html).toContain('<div class="ref-entry bib-block" data-source="```bibtex\n@misc{b, title={Beta}}\n```"></div>');
  });

  it('end the preview with the numbered references', () => {
    const html = renderPreviewHtml(text);
    expect(html).toMatch(
      /<section class="references" data-source=""><h2>References<\/h2><ol><li id="ref-a" value="1">Alpha <em>A<\/em>.<\/li><li id="ref-b" value="2">Beta.<\/li><\/ol><\/section>$/,
    );
    expect(html).toContain('id="fig-fig"');
    expect(html).toContain('data-eq-ref="e"');
  });

  it('renumber the references when a citation is put into a comment as the writer types', () => {
    const preview = new PreviewRenderer(previewPlugins());
    const references = (markdown: string) => /<section class="references".*<\/section>$/.exec(preview.render(markdown))?.[0] ?? '';
    const written = (citation: string) => doc(`Text ${citation} and [@b].`, '', '[@a]: Alpha.', '[@b]: Beta.');
    expect(references(written('[@a]'))).toContain('<li id="ref-a" value="1">Alpha.</li><li id="ref-b" value="2">Beta.</li>');
    expect(references(written('<!-- [@a] -->'))).toBe(
      '<section class="references" data-source=""><h2>References</h2><ol><li id="ref-b" value="1">Beta.</li></ol></section>',
    );
  });

  it('cite nothing outside a document scope', () => {
    expect(parser.renderInline('[@a]')).toBe(
      '<span class="cite" data-source="[@a]" data-missing="true" title="Nothing has this label or reference key">[?]</span>',
    );
  });

  it('leave links and code alone', () => {
    expect(render('[@a](x) `[@a]`')).toBe('<p><a href="x">@a</a> <code>[@a]</code></p>\n');
  });

  it('make tokens the exports can read', () => {
    const tokens = parser.withScopes(text, () => parser.lex(text));
    expect(tokens.map((t) => t.type).filter((t) => t !== 'space')).toEqual([
      'paragraph',
      'mathBlock',
      'figure',
      'referenceEntry',
      'bibliography',
    ]);
  });
});
