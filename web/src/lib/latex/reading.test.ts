import { describe, expect, it } from 'vitest';
import {
  bracedAt,
  bracketAt,
  BracketClosings,
  codeFence,
  codeSpan,
  environmentEnd,
  EnvironmentEnds,
  plain,
  skipArgumentSpace,
  splitTopLevel,
  tidy,
} from './reading';

describe('argument readers', () => {
  it.each([
    ['{a{b}c}d', { content: 'a{b}c', end: 7 }],
    ['{a\\}b}c', { content: 'a\\}b', end: 6 }],
    ['{unbalanced {x}', { content: 'unbalanced {x}', end: 15 }],
    ['x{a}', null],
  ])('braced %j', (text, expected) => {
    expect(bracedAt(text, 0)).toEqual(expected);
  });

  it.each([
    ['[a]b', { content: 'a', end: 3 }],
    ['[{a]b}c]d', { content: '{a]b}c', end: 8 }],
    ['[a\\]b]', { content: 'a\\]b', end: 6 }],
    ['[never closed', null],
  ])('bracket %j', (text, expected) => {
    expect(bracketAt(text, 0)).toEqual(expected);
  });

  it.each([
    '[a]b [c] [never',
    '[{a]b}c]d [x\\]y] [',
    '[ {unclosed [a] ]',
    '[}] {[}] [\\{] [\\\\]',
    '\\cite[x \\cite[p. 5]{a} \\cite[y {z} \\\\[2pt]',
    'a\\[b] \\',
  ])('bracket after a failed search in %j as without one', (text) => {
    const closings = new BracketClosings();
    closings.learn(text);
    for (let at = 0; at < text.length; at++) expect(bracketAt(text, at, closings), `at ${at}`).toEqual(bracketAt(text, at));
  });

  it('learns a text from its first failed search', () => {
    const text = '\\cite[x \\cite[y';
    const closings = new BracketClosings();
    expect(closings.closingAfter(text, 6)).toBeUndefined();
    expect(bracketAt(text, 5, closings)).toBeNull();
    expect(closings.closingAfter(text, 14)).toBe(-1);
  });

  it('skips a single line break before an argument but never a blank line', () => {
    expect(skipArgumentSpace(' \t\n  {x}', 0)).toBe(5);
    expect(skipArgumentSpace(' \n \n{x}', 0)).toBe(1);
  });
});

describe('environmentEnd', () => {
  it.each([
    ['body\\end{x}after', 'x', { bodyEnd: 4, end: 11, closed: true }],
    ['a\\begin{x}b\\end{x}c\\end{x}d', 'x', { bodyEnd: 19, end: 26, closed: true }],
    ['a\\begin{y}b\\end{x}', 'x', { bodyEnd: 11, end: 18, closed: true }],
    ['never \\begin{x} closed', 'x', { bodyEnd: 22, end: 22, closed: false }],
  ])('%j', (text, name, expected) => {
    expect(environmentEnd(text, 0, name)).toEqual(expected);
  });

  it('answers as before for every environment of a text where one was left open, remembering where none closes', () => {
    // Seeded texts of \begin{x}, \end{x} and other text; every environment opened in them, in order.
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let round = 0; round < 200; round++) {
      const pieces = Array.from({ length: 30 }, () => ['\\begin{x}', '\\end{x}', 'a', '\\begin{y}'][Math.floor(next() * 4)]);
      const text = pieces.join('');
      const ends = new EnvironmentEnds();
      for (const match of text.matchAll(/\\begin\{x\}/g)) {
        const from = match.index + match[0].length;
        expect(ends.end(text, from, 'x'), `${text} at ${from}`).toEqual(environmentEnd(text, from, 'x'));
      }
    }
  });

  // Environments nested deep, every one closed: once the searches have read the text's length,
  // the answers come from the text's marks, asked from any place and in any order.
  it('answers as before for environments nested deep and closed, asked from any place in any order', () => {
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let round = 0; round < 100; round++) {
      const depth = 1 + Math.floor(next() * 12);
      // Every other round also closes some early, so that the answers cross closed and open ones.
      const filler = () => ['', 'a', '\\begin{y}', '\\end{y}', '\\end{x}'][Math.floor(next() * (round % 2 === 0 ? 4 : 5))];
      const text =
        Array.from({ length: depth }, () => `\\begin{x}${filler()}`).join('') + Array.from({ length: depth }, () => `${filler()}\\end{x}`).join('') + filler();
      const ends = new EnvironmentEnds();
      for (let k = 0; k < 4 * text.length; k++) {
        const from = Math.floor(next() * (text.length + 2));
        expect(ends.end(text, from, 'x'), `${text} at ${from}`).toEqual(environmentEnd(text, from, 'x'));
      }
    }
  });
});

describe('splitTopLevel', () => {
  const ampersand = (text: string, at: number) => (text[at] === '&' ? 1 : 0);
  it.each([
    ['a & b & c', ['a ', ' b ', ' c']],
    ['{a & b} & c', ['{a & b} ', ' c']],
    ['$a & b$ & c', ['$a & b$ ', ' c']],
    ['\\begin{m}a & b\\end{m} & c', ['\\begin{m}a & b\\end{m} ', ' c']],
    ['a \\& b & c', ['a \\& b ', ' c']],
    ['a } & b', ['a } ', ' b']],
    ['$a\n\nb & c$ & d', ['$a\n\nb ', ' c$ & d']],
    ['$a\n \t\nb & c', ['$a\n \t\nb ', ' c']],
    ['$a\nb & c$ & d', ['$a\nb & c$ ', ' d']],
  ])('%j', (text, parts) => {
    expect(splitTopLevel(text, ampersand).parts).toEqual(parts);
  });

  it.each([
    ['a \\begin{m} x & b & c', ['a \\begin{m} x ', ' b ', ' c']],
    ['a \\begin{m*} x & b', ['a \\begin{m*} x ', ' b']],
    ['\\begin{m}x\\end{m} & b', ['\\begin{m}x\\end{m} ', ' b']],
    ['\\begin{k} \\begin{m} x & b \\end{k} & c', ['\\begin{k} \\begin{m} x & b \\end{k} ', ' c']],
    ['\\begin{m} \\begin{k} x & b \\end{k} & c', ['\\begin{m} \\begin{k} x & b \\end{k} ', ' c']],
  ])('%j, cut where an environment that cannot hold the separator was left open', (text, parts) => {
    expect(splitTopLevel(text, ampersand, new Set(['m'])).parts).toEqual(parts);
  });

  it.each([
    ['$a & b$ & c', ['$a ', ' b$ ', ' c']],
    ['$a & b', ['$a ', ' b']],
    ['{$a & b$} & c', ['{$a & b$} ', ' c']],
  ])('%j, cut where "$" math that cannot hold the separator was left open', (text, parts) => {
    expect(splitTopLevel(text, ampersand, new Set(['$'])).parts).toEqual(parts);
  });
});

describe('Markdown pieces', () => {
  it.each([
    ['x', '`x`'],
    ['a`b', '``a`b``'],
    ['`a', '`` `a ``'],
    ['a``b', '```a``b```'],
  ])('code span of %j', (code, span) => {
    expect(codeSpan(code)).toBe(span);
  });

  it('fences code with a run longer than any inside', () => {
    expect(codeFence('latex', 'x')).toBe('```latex\nx\n```');
    expect(codeFence('', 'a ```` b')).toBe('`````\na ```` b\n`````');
  });

  it('plain removes escapes and emphasis', () => {
    expect(plain('  **Bold** and *it* \\_x\\_ \\# \\[y\\] ')).toBe('Bold and it _x_ # [y]');
  });

  it('tidy keeps code fences and indentation, drops stray blanks', () => {
    expect(tidy('\n\n a  \n\n\n\n  b\n```\n x  \n\n\n```\nc\t\n\n')).toBe('a\n\n  b\n```\n x  \n\n\n```\nc');
  });
});
