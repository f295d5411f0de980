import { Marked, type Token } from 'marked';
import { describe, expect, it } from 'vitest';
import {
  blankMathSpans,
  closingFencePattern,
  findMathSpans,
  hasMath,
  listMathSpans,
  mathEnvironmentPattern,
  matchDisplayMath,
  matchInlineMath,
  parseDisplayMath,
  parseInlineMath,
} from './spans';
import { isDefinitionsOnly, splitRows } from './tex';
import { analyzeDocument } from '../science/analysis';
import { charactersSearched } from '../testing/searched';

const spans = (text: string) => listMathSpans(text).map((s) => `${s.display ? 'D' : 'I'}:${s.tex}`);

describe('finding math spans', () => {
  it.each([
    ['Price: $5 and $6', []],
    ['$x$5', []],
    ['$x$, $y$', ['I:x', 'I:y']],
    ['$a\n\nb$', []],
    ['$a\n  \nb$', []],
    ['$a\nb$', ['I:a\nb']],
    ['$a $', []],
    ['$ a$', []],
    ['$$ $$', []],
    ['$$x', []],
    ['$$ x = 1 $$', ['D:x = 1']],
    ['text $$x$$ more', ['D:x']],
    ['a \\$x$ b', []],
    ['`$x$` and $y$', ['I:y']],
    ['``a ` $x$`` $y$', ['I:y']],
    ['` $x$', ['I:x']],
    ['`a\n$x$ b` $y$', ['I:y']],
    ['a ` b\n\n$x$\n\nc ` d $y$', ['I:x', 'I:y']],
    ['a ` b\n  \n$$x$$ c ` d', ['D:x']],
    ['```\n$x$\n```\n$y$', ['I:y']],
    ['~~~~\n$x$\n~~~\n$z$\n~~~~\n$y$', ['I:y']],
    ['```\n$x$\n$y$', []],
    ['$a\n```\nb$\n```\n$c$', ['I:c']],
    ['$$a\n```\n$$\n```\n$$b$$', ['D:b']],
    ['\\begin{equation}a\n~~~\n\\end{equation}\n~~~', []],
    ['$a$\n  ```js\n$x$\n  ```\n\n$b$\n', ['I:a', 'I:b']],
    ['$a$\n```', ['I:a']],
    // A backtick fence's info string holds no backtick: such a line is text, and the next fence line opens a block.
    ['```js `x` y\n$x$\n```\n$y$', ['I:x']],
    ['$\\$ x$', ['I:\\$ x']],
    ['$a\\$b$', ['I:a\\$b']],
    ['\\[x\\]', []],
    ['\\begin{equation}a\\end{equation}', ['D:\\begin{equation}a\\end{equation}']],
    ['\\begin{align*}a\\\\b\\end{align*} after', ['D:\\begin{align*}a\\\\b\\end{align*}']],
    ['\\begin{align}a\\end{align*}', []],
    ['\\begin{cases}a\\end{cases}', []],
    ['\\begin{equation}a\\begin{equation}b\\end{equation}c\\end{equation}', ['D:\\begin{equation}a\\begin{equation}b\\end{equation}']],
    ['$$a$$ and $b$', ['D:a', 'I:b']],
    // Inside a block quote a span's lines lose the quote's markers, as the lexer reads them.
    ['> $$\n> a\n> $$', ['D:a']],
    ['> $$\n> \\begin{equation}\n> a\n> \\end{equation}\n> $$', ['D:\\begin{equation}\na\n\\end{equation}']],
    ['> > \\begin{align}\n> > a \\\\\n> > > b\n> > \\end{align}', ['D:\\begin{align}\na \\\\\n> b\n\\end{align}']],
    ['- > $x\n  > y$', ['I:x\ny']],
    ['> - $$\n>   a\n>   $$', ['D:a']],
    ['> $$a\nlazy\n> b$$', ['D:a\nlazy\nb']],
    ['> $$\n>\n> $$', []],
    ['$$\na\n> b\n$$', ['D:a\n> b']],
    // An HTML comment hides what it holds, math too, as the lexer reads it: a comment that
    // begins a line runs through the line where it closes (or to the end), one inside a
    // paragraph only where it closes before a blank line.
    ['<!-- $$a$$ -->\n\n$$b$$', ['D:b']],
    ['<!--\n$$a$$\n\n$x$\n--> $y$\n\n$z$', ['I:z']],
    ['<!-- $$a$$', []],
    ['text <!-- $x$ --> and $y$', ['I:y']],
    ['text <!-- $x$\n\n$y$ -->', ['I:x', 'I:y']],
    ['text <!--> $x$', ['I:x']],
    ['text <!---> $x$ --> $y$', ['I:x', 'I:y']],
    ['`<!--` $x$ `-->`', ['I:x']],
    ['$a <!-- b$ -->', ['I:a <!-- b']],
    ['    <!-- $x$ -->', []],
    ['> <!-- $x$ -->\n> $y$', ['I:y']],
    ['text <!-- $$a$$ --> $y$', ['D:a', 'I:y']],
    // Raw HTML blocks show their text as it stands, math too; a blank line ends most of them.
    ['<div>\n$$a$$\n</div>\n\n$$b$$', ['D:b']],
    ['<div>$x$</div>\n\n$y$', ['I:y']],
    ['<div>\n\n$$a$$\n\n</div>', ['D:a']],
    ['<pre>\n$a$\n\n$b$\n</pre>\n$c$', ['I:c']],
    ['<span>$x$</span> and $y$', ['I:x', 'I:y']],
    ['a\n\n  <table><tr><td>$x$</td></tr></table>\n\n$y$', ['I:y']],
    // A reference entry is a block of its own in the preview, so four columns of indent after it
    // make code.
    ['[@a]: A\n    $$x$$\n\n$$y$$', ['D:y']],
    // Inline math ends where an HTML block cuts its paragraph short.
    ['Text $a\n<div>\nb$ and $c$', []],
    ['Text $a\n<span>\nb$ and $c$', ['I:a\n<span>\nb', 'I:c']],
  ])('%j', (text, expected) => {
    expect(spans(text)).toEqual(expected);
  });

  // Stock marked says what is code or raw HTML: the math written there shows as it stands, and
  // only the rest is math. Each formula is a different Greek letter, to be told apart.
  const GREEK = ['alpha', 'beta', 'gamma'];
  const letters = (text: string) => GREEK.filter((letter) => text.includes(`\\${letter}`));
  function shownByStockMarked(text: string): string[] {
    const stock = new Marked({ gfm: true, breaks: false });
    const raw: string[] = [];
    stock.walkTokens(stock.lexer(text), (token: Token) => {
      if (token.type === 'code' || token.type === 'html') raw.push(token.raw);
    });
    return letters(text).filter((letter) => !raw.some((code) => code.includes(`\\${letter}`)));
  }
  it.each([
    // Indented code: after a blank line, in a list item beyond its content's indent, in a quote.
    ['Intro.\n\n    $$\\alpha$$\n\n$$\\beta$$'],
    ['    \\begin{equation}\n    \\alpha\n    \\end{equation}\n\n\\begin{equation}\n\\beta\n\\end{equation}'],
    ['\t$$\\alpha$$\n\n$$\\beta$$'],
    ['- Step\n\n      $$\\alpha$$\n\n$$\\beta$$'],
    ['> Quote\n>\n>     $$\\alpha$$\n\n$$\\beta$$'],
    // Indent that is no code: the content of a list item, a paragraph's continuation line.
    ['1. Step\n\n    $$\\alpha$$\n\n$$\\beta$$'],
    ['Text\n    $$\\alpha$$\n\n$$\\beta$$'],
    // HTML blocks of kinds 1 to 6 cut a paragraph short; kind 7 does not, but starts a block
    // after any other block.
    ['Text\n<div>\n$$\\alpha$$\n</div>\n\n$$\\beta$$'],
    ['Text\n<pre>\n$$\\alpha$$\n</pre>\n$$\\beta$$'],
    ['Text\n<!--\n$$\\alpha$$\n-->\n$$\\beta$$'],
    ['Text\n<?x\n$$\\alpha$$\n?>\n$$\\beta$$'],
    ['Text\n<!X\n$$\\alpha$$\n>\n$$\\beta$$'],
    ['Text\n<![CDATA[\n$$\\alpha$$\n]]>\n$$\\beta$$'],
    ['Text\n<span>\n$$\\alpha$$\n</span>\n\n$$\\beta$$'],
    ['# Heading\n<span>\n$$\\alpha$$\n</span>\n\n$$\\beta$$'],
    ['- item\n<div>\n$$\\alpha$$\n</div>\n\n$$\\beta$$'],
    ['> Text\n> <div>\n> $$\\alpha$$\n\n$$\\beta$$'],
    ['- Text\n  <span>\n  $$\\alpha$$\n\n$$\\beta$$'],
    // A backtick shown as code or raw HTML pairs with none in the text around it.
    ['Intro.\n\n    a`\nText $\\alpha$ `b`\n\n$$\\beta$$'],
    ['Text\n<pre>`\n</pre>\nMore $\\alpha$ `b`'],
    ['Text `a\n<pre>\n</pre>\nMore $\\alpha$ `'],
    // An HTML block inside a list item ends with the item.
    ['- item\n\n  <div>\n$$\\alpha$$\n\n$$\\beta$$'],
    ['- item\n\n  <!--\n$$\\alpha$$\n-->\n\n$$\\beta$$'],
  ])('shows as math only what stock marked shows outside code and raw HTML: %j', (text) => {
    const expected = shownByStockMarked(text);
    expect(expected.length).toBeGreaterThan(0);
    expect(listMathSpans(text).map((span) => letters(span.tex).join())).toEqual(expected);
  });

  // Generated lines of fences, info strings with and without backticks, code spans, text and
  // formulas (each its own), read by stock marked and by the scan: a formula is math exactly
  // where marked shows it outside code. A backtick fence's info string holds no backtick, so a
  // line "``` a`b" is text, and a fence line after it opens a block.
  it('finds a fence where stock marked finds one, on generated lines', () => {
    let seed = 83;
    const next = (below: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % below;
    const pool = ['```', '````', '~~~', '~~~~', '```js', '``` a`b', '```python` code`', '````x ``', '~~~ a`b', '```\t`', 'text', '', 'a `b` c', '`'];
    const stock = new Marked({ gfm: true, breaks: false });
    for (let round = 0; round < 2000; round++) {
      let formulas = 0;
      const lines = Array.from({ length: 2 + next(10) }, () => (next(3) === 0 ? `$f_{${formulas++}}$` : pool[next(pool.length)]));
      const text = lines.join('\n');
      const code: string[] = [];
      stock.walkTokens(stock.lexer(text), (token: Token) => {
        if (token.type === 'code' || token.type === 'codespan' || token.type === 'html') code.push(token.raw);
      });
      const expected = Array.from({ length: formulas }, (_, k) => `f_{${k}}`).filter((tex) => !code.some((raw) => raw.includes(`$${tex}$`)));
      expect(listMathSpans(text).map((span) => span.tex), JSON.stringify(text)).toEqual(expected);
    }
  });

  it('replaces each span and leaves code and the rest of the text as written', () => {
    const text = 'A $x$ b\n```\n$y$\n```\n$$z$$ `$w$`';
    expect(findMathSpans(text, (s) => (s.display ? '[D]' : '[I]'))).toBe('A [I] b\n```\n$y$\n```\n[D] `$w$`');
    expect(findMathSpans('no math here', () => 'X')).toBe('no math here');
    const fenced = '```\n$y$\n```\n$x$\n~~~\n$z$\n~~~\n\n$$w$$\n';
    expect(findMathSpans(fenced, (s) => (s.display ? '[D]' : '[I]'))).toBe('```\n$y$\n```\n[I]\n~~~\n$z$\n~~~\n\n[D]\n');
  });

  it('numbers the equations after a paragraph that starts with three backticks and holds another', () => {
    const text = '```python` is how the snippet starts.\n\n$$ a \\label{e:a} $$\n\nSee $\\eqref{e:a}$.\n';
    const analysis = analyzeDocument(text);
    expect(analysis.problems).toEqual([]);
    expect(analysis.equations.labels.get('e:a')).toBe('(1)');
  });

  it('knows whether a text has math', () => {
    expect(hasMath('costs $5')).toBe(false);
    expect(hasMath('a $x$')).toBe(true);
    expect(hasMath('```\n$x$\n```')).toBe(false);
  });
});

// Many spans, code spans or comments on one long line: what the scan learns of each must come
// from the span itself, not from a search to the end of the line.
describe('the cost of a long line', () => {
  const LINES: [string, string, number][] = [
    ['inline math', '$a$ ', 4000],
    ['math and citations in one paragraph', 'As shown in [@k1] the value $x_1$ grows [@k2, p. 3] and $y$ too. ', 400],
    ['math in a block quote', '> $a$ ', 4000],
    ['math that runs onto the next line of a quote', '> $a\n> b$ ', 4000],
    ['code spans', '`` $a$ ', 4000],
    ['code runs without a partner of their length', '` `` $a$ ', 4000],
    ['HTML comments', 'x <!-- $a$ ', 4000],
  ];
  it.each(LINES)('%s: the math scan reads each character a few times', (_name, unit, count) => {
    const text = `${unit.repeat(count)}\n\n[@k1]: First.\n`;
    for (const scan of [listMathSpans, blankMathSpans]) {
      const { characters } = charactersSearched(() => scan(text));
      expect(characters).toBeLessThan(4 * text.length);
    }
  });
  it.each(LINES)('%s: the document analysis reads each character a few times', (_name, unit, count) => {
    const text = `${unit.repeat(count)}\n\n[@k1]: First.\n`;
    const { characters } = charactersSearched(() => analyzeDocument(text));
    expect(characters).toBeLessThan(32 * text.length);
  });
});

describe('matchers', () => {
  it('answer the raw text and the TeX', () => {
    expect(matchDisplayMath('$$ a $$ rest')).toEqual({ raw: '$$ a $$', tex: 'a' });
    expect(matchInlineMath('$a b$ rest')).toEqual({ raw: '$a b$', tex: 'a b' });
    expect(matchInlineMath('$$a$$')).toBeNull();
    expect(matchInlineMath('$a')).toBeNull();
    expect(parseDisplayMath).toBe(matchDisplayMath);
    expect(parseInlineMath).toBe(matchInlineMath);
  });

  it('recognise the display environments with their star', () => {
    expect(mathEnvironmentPattern.exec('\\begin{gather*} x')?.slice(1)).toEqual(['gather', '*']);
    expect(mathEnvironmentPattern.exec('\\begin{alignat}{2}')?.slice(1)).toEqual(['alignat', '']);
    expect(mathEnvironmentPattern.test('\\begin{matrix}')).toBe(false);
    expect(mathEnvironmentPattern.test(' \\begin{equation}')).toBe(false);
  });

  it.each([
    ['```', '```', true],
    ['```', '  ````  ', true],
    ['````', '```', false],
    ['```', '~~~', false],
    ['~~~', '~~~~', true],
    ['```', '``` x', false],
  ])('a fence %j is closed by %j: %s', (marker, line, closes) => {
    expect(closingFencePattern(marker).test(line)).toBe(closes);
  });
});

describe('splitting rows', () => {
  it.each([
    ['a \\\\ b', ['a ', ' b'], ['\\\\']],
    ['a \\\\* b', ['a ', ' b'], ['\\\\*']],
    ['a \\\\ [2pt] b', ['a ', ' b'], ['\\\\ [2pt]']],
    ['a \\\\*[1em]b', ['a ', 'b'], ['\\\\*[1em]']],
    ['{a \\\\ b} \\\\ c', ['{a \\\\ b} ', ' c'], ['\\\\']],
    ['\\begin{matrix}1\\\\2\\end{matrix}\\\\c', ['\\begin{matrix}1\\\\2\\end{matrix}', 'c'], ['\\\\']],
    ['a \\{ \\\\ b', ['a \\{ ', ' b'], ['\\\\']],
    ['a \\\\', ['a ', ''], ['\\\\']],
    ['a', ['a'], []],
  ])('%j', (body, rows, separators) => {
    expect(splitRows(body)).toEqual({ rows, separators });
  });
});

describe('definitions-only blocks', () => {
  it.each([
    ['\\newcommand{\\R}{\\mathbb{R}}', true],
    ['\\newcommand\\R{\\mathbb R}', true],
    ['\\renewcommand*{\\v}[1][x]{\\mathbf{#1}}', true],
    ['\\providecommand{\\a}[2]{#1+#2}', true],
    ['% vectors\n\\newcommand{\\v}[1]{\\mathbf{#1}} % bold\n\\DeclareMathOperator*{\\argmax}{arg\\,max}', true],
    ['\\def\\x#1#2{#1 #2}', true],
    ['\\def \\x {y}', true],
    ['\\newenvironment{pf}{\\text{Pf: }}{\\square}', true],
    ['\\newcommand{\\R}{\\mathbb{R}} x', false],
    ['\\newcommand{\\R}{\\mathbb{R}', false],
    ['\\newcommandx{\\R}{y}', false],
    ['', false],
    ['% only a comment', false],
    ['x = 1', false],
    ['\\def{x}{y}', false],
  ])('%j is definitions only: %s', (tex, expected) => {
    expect(isDefinitionsOnly(tex)).toBe(expected);
  });
});
