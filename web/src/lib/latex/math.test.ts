import { describe, expect, it } from 'vitest';
import { type EnvironmentKind, escaped, type MathEnd, MathEnds } from './math';

const kindOf = (name: string): EnvironmentKind => {
  const base = name.replace(/\*$/, '');
  if (['equation', 'align', 'math'].includes(base)) return 'math';
  if (['itemize', 'figure', 'document', 'lemma'].includes(base)) return 'text';
  return null;
};

const paragraph = 'at the end of its paragraph';
const textEnd = 'where the text that holds it ends';

describe('where math ends', () => {
  it.each<[string, string, MathEnd]>([
    ['\\[', 'a \\[ x \\] b', { bodyEnd: 7, end: 9, stop: null }],
    ['\\[', 'a \\[ x\n\nb \\] c', { bodyEnd: 6, end: 6, stop: paragraph }],
    ['\\[', 'a \\[ x \\section{S} \\] c', { bodyEnd: 7, end: 7, stop: 'before \\section' }],
    ['\\[', 'a \\[ x \\\\[2pt] y \\par \\]', { bodyEnd: 17, end: 17, stop: paragraph }],
    ['\\[', 'a \\[ x \\[ y \\]', { bodyEnd: 7, end: 7, stop: 'before \\[' }],
    ['\\[', 'a \\[ x \\begin {figure} \\]', { bodyEnd: 7, end: 7, stop: 'before \\begin{figure}' }],
    ['\\[', 'a \\[ x \\end{lemma} \\]', { bodyEnd: 7, end: 7, stop: 'before \\end{lemma}' }],
    ['\\[', 'a \\[ \\begin{cases} x \\end{cases} \\text{if \\(y\\)} \\]', { bodyEnd: 49, end: 51, stop: null }],
    ['\\[', 'a \\[ x \\\\] \\]', { bodyEnd: 11, end: 13, stop: null }],
    ['\\[', 'a \\[ x', { bodyEnd: 6, end: 6, stop: textEnd }],
    ['\\(', 'a \\( x \\( y \\)', { bodyEnd: 7, end: 7, stop: 'before \\(' }],
    ['\\(', 'a \\( x $$ y \\)', { bodyEnd: 7, end: 7, stop: 'before $$' }],
    ['$$', 'a $$ x \\[ y $$', { bodyEnd: 7, end: 7, stop: 'before \\[' }],
    ['$$', 'a $$ x \\$$ y $$ z', { bodyEnd: 13, end: 15, stop: null }],
    ['$', 'a $x$$y$', { bodyEnd: 4, end: 5, stop: null }],
    ['$', 'a $x \\$ y\n  \t\nz $', { bodyEnd: 9, end: 9, stop: paragraph }],
    ['$', 'a $x \\item y $', { bodyEnd: 5, end: 5, stop: 'before \\item' }],
    ['$', 'a $x \\itemsep y $', { bodyEnd: 16, end: 17, stop: null }],
    ['$', 'a $\\partial f \\parallel g$', { bodyEnd: 25, end: 26, stop: null }],
    ['\\begin{equation}', '\\begin{equation} x \\end{equation}', { bodyEnd: 19, end: 33, stop: null }],
    ['\\begin{equation}', '\\begin{equation} x \\begin{equation} y \\end{equation}', { bodyEnd: 19, end: 19, stop: 'before \\begin{equation}' }],
    ['\\begin{equation}', '\\begin{equation} x \\maketitle y \\end{equation}', { bodyEnd: 19, end: 19, stop: 'before \\maketitle' }],
    ['\\begin{align*}', '\\begin{align*} x \\end{align} \\end{align*}', { bodyEnd: 17, end: 17, stop: 'before \\end{align}' }],
  ])('%s in %j', (opening, text, expected) => {
    const from = text.indexOf(opening) + opening.length;
    expect(new MathEnds(kindOf).end(text, from, opening)).toEqual(expected);
  });

  it('ends a group of displays before a section, past blank lines and displays', () => {
    const text = '\\begin{subequations} \\begin{align} x \\end{align}\n\n\\[ y \\] \\section{S}';
    expect(new MathEnds(kindOf).groupEnd(text, 21)).toEqual({ bodyEnd: 58, end: 58, stop: 'before \\section' });
    expect(new MathEnds(kindOf).groupEnd('\\begin{subequations} x', 21)).toEqual({ bodyEnd: 22, end: 22, stop: textEnd });
  });

  it('answers as a search from each opening would, for every opening of a text', () => {
    // Seeded texts of openings, closing marks, stops and other text; every opening in them, in
    // order, asked of one MathEnds, and answered again by reading the text from the opening on.
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const pieces = ['x', ' ', '\n', '\n\n', '$', '$$', '\\$', '\\\\', '\\[', '\\]', '\\(', '\\)', '\\par ', '\\section{s}', '\\item '];
    // Commands whose names begin with a stop's name stop nothing.
    pieces.push('\\partial ', '\\parallel', '\\par@x', '\\itemsep', '\\sections ');
    pieces.push('\\begin{equation}', '\\end{equation}', '\\begin{itemize}', '\\begin{cases}', '\\end{cases}');
    const openings = ['$$', '$', '\\[', '\\(', '\\begin{equation}'];
    for (let round = 0; round < 300; round++) {
      const text = Array.from({ length: 40 }, () => pieces[Math.floor(next() * pieces.length)]).join('');
      const ends = new MathEnds(kindOf);
      for (let at = 0; at < text.length; at++) {
        const opening = openings.find((candidate) => text.startsWith(candidate, at));
        if (!opening || escaped(text, at)) continue;
        const from = at + opening.length;
        expect(ends.end(text, from, opening), `${JSON.stringify(text)} at ${from}`).toEqual(endByReading(text, from, opening));
        if (opening === '$$') at++;
      }
    }
  });
});

/** Where math ends, read from the opening on a character at a time. */
function endByReading(text: string, from: number, opening: string): MathEnd {
  const mark = { '\\[': '\\]', '\\(': '\\)', $: '$', $$: '$$' }[opening] ?? '\\end{equation}';
  for (let i = from; i < text.length; i++) {
    const closes = text.startsWith(mark, i) && (opening.startsWith('$') ? !escapedFrom(text, from, i) : !escaped(text, i));
    if (closes) return { bodyEnd: i, end: i + mark.length, stop: null };
    const stop = stopAt(text, i, opening);
    if (stop !== null) return { bodyEnd: i, end: i, stop };
  }
  return { bodyEnd: text.length, end: text.length, stop: textEnd };
}

/** Whether the walk from `from`, a backslash taking the next character with it, steps over `at`. */
function escapedFrom(text: string, from: number, at: number): boolean {
  let i = from;
  while (i < at) i += text[i] === '\\' ? 2 : 1;
  return i > at;
}

function stopAt(text: string, at: number, opening: string): string | null {
  if (text[at] === '\n') return /^\n[ \t]*\n/.test(text.slice(at)) ? paragraph : null;
  if (escaped(text, at)) return null;
  const rest = text.slice(at);
  if (rest.startsWith('$$')) return opening === '$$' ? null : 'before $$';
  if (/^\\par(?![a-zA-Z@])/.test(rest)) return paragraph;
  const command = /^\\(section|item)(?![a-zA-Z@])|^\\(?:begin|end)\{([^}]*)\}|^\\[[(]/.exec(rest);
  if (!command) return null;
  if (command[2] !== undefined && kindOf(command[2]) === null) return null;
  if (command[0] === '\\(' && opening !== '\\(') return null;
  return `before ${command[0]}`;
}
