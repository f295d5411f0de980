import { Marked } from 'marked';
import { describe, expect, it } from 'vitest';
import { EquationScope, mathExtensions } from './placeholders';

// A parser of its own for these tests: only the math extensions, nothing of the page's setup.
const scope = new EquationScope();
const parser = new Marked({ gfm: true, breaks: false }).use({ extensions: mathExtensions(scope) });
const withEquationScope = <T>(markdown: string, run: () => T): T => scope.run(markdown, run);
const equationPlaceholderHtml = scope.placeholderHtml;
const render = (markdown: string) => withEquationScope(markdown, () => parser.parse(markdown) as string);

describe('placeholders', () => {
  const doc = '$$ a \\label{a:1} $$\n\n\\begin{align} x \\\\ y \\notag \\label{n} \\\\ z \\label{z} \\end{align}\n\n$$\\newcommand{\\R}{1}$$';

  it.each([
    [
      { tex: 'a \\label{a:1}', display: true },
      '<span class="mjx-eq" id="eq-a:1" data-tex="a" data-display="true" data-number="(1)" data-preamble="\\newcommand{\\R}{1}" data-source="a \\label{a:1}" data-pending="true"></span>',
    ],
    [
      { tex: '\\begin{align} x \\\\ y \\notag \\label{n} \\\\ z \\label{z} \\end{align}', display: true },
      '<span class="mjx-eq" data-tex="\\begin{align} x \\\\ y   \\\\ z  \\end{align}" data-display="true" data-row-numbers="[&quot;(2)&quot;,null,&quot;(3)&quot;]" data-row-labels="[null,null,&quot;z&quot;]" data-preamble="\\newcommand{\\R}{1}" data-source="\\begin{align} x \\\\ y \\notag \\label{n} \\\\ z \\label{z} \\end{align}" data-pending="true"></span>',
    ],
    [
      { tex: '\\eqref{a:1}', display: false },
      '<a class="eq-ref" href="#eq-a:1" data-eq-ref="a:1" data-anchor="eq-a:1" data-source="\\eqref{a:1}" title="Equation (1)">(1)</a>',
    ],
    [
      { tex: '\\ref{no<pe}', display: false },
      '<a class="eq-ref" href="#eq-no&lt;pe" data-eq-ref="no&lt;pe" data-anchor="eq-no&lt;pe" data-missing="true" data-source="\\ref{no&lt;pe}" title="No equation is labeled &quot;no&lt;pe&quot;">??</a>',
    ],
    [{ tex: '\\newcommand{\\R}{1}', display: true }, '<span class="mjx-defs" data-source="\\newcommand{\\R}{1}"></span>'],
  ])('of %j', (span, html) => {
    expect(withEquationScope(doc, () => equationPlaceholderHtml(span))).toBe(html);
  });

  it('write unnumbered equations from the TeX as written outside a scope', () => {
    expect(equationPlaceholderHtml({ tex: 'a \\label{x}', display: false })).toBe(
      '<span class="mjx-eq" data-tex="a \\label{x}" data-display="false" data-source="a \\label{x}" data-pending="true"></span>',
    );
  });

  it('restore the outer scope after an inner one, also on a throw', () => {
    const outer = '$$a \\label{x}$$';
    const inner = '$$b$$\n$$a \\label{x}$$';
    withEquationScope(outer, () => {
      expect(() => withEquationScope(inner, () => { throw new Error('boom'); })).toThrow('boom');
      expect(equationPlaceholderHtml({ tex: 'a \\label{x}', display: true })).toContain('data-number="(1)"');
    });
  });
});

describe('the math extensions', () => {
  it.each([
    ['$$\nx\n$$\n\ntext', /^<span class="mjx-eq"[^>]* data-display="true"[^>]*><\/span><p>text<\/p>/],
    ['Costs $5 and $6.', /^<p>Costs \$5 and \$6.<\/p>/],
    ['An $x$ in text and `$y$`.', /<p>An <span class="mjx-eq" data-tex="x" data-display="false"[^>]*><\/span> in text and <code>\$y\$<\/code>.<\/p>/],
    ['Escaped \\$x$ stays', /<p>Escaped \$x\$ stays<\/p>/],
    ['- item $$y$$ more', /<li>item <span class="mjx-eq" data-tex="y" data-display="true"/],
    ['Let $f = \\begin{cases} 1 \\end{cases}$ here.', /^<p>Let <span class="mjx-eq" data-tex="f = \\begin\{cases\} 1 \\end\{cases\}" data-display="false"/],
    ['\\begin{equation}\na\n\\end{equation}', /^<span class="mjx-eq" data-tex="\\begin\{equation\}\na\n\\end\{equation\}" data-display="true" data-number="\(1\)"/],
  ])('render %j', (markdown, pattern) => {
    expect(render(markdown)).toMatch(pattern);
  });

  it('make tokens with the TeX and the display flag', () => {
    const tokens = parser.lexer('$$a$$\n\nb $c$');
    expect(tokens[0]).toMatchObject({ type: 'mathBlock', raw: '$$a$$', tex: 'a', display: true });
    const inline = (tokens.find((t) => t.type === 'paragraph') as { tokens: object[] }).tokens;
    expect(inline).toContainEqual(expect.objectContaining({ type: 'mathInline', raw: '$c$', tex: 'c', display: false }));
  });
});
