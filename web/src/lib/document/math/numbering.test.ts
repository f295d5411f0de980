import { describe, expect, it } from 'vitest';
import type { EquationAnalysis, ResolvedMath } from '../types';
import { equationProblems as p } from './messages';
import { analyzeEquations, collectEquations, equationKey } from './numbering';
import { listMathSpans } from './spans';

// Every display span's printed numbers: the single number, the row numbers, or "-".
function numbersOf(markdown: string, analysis: EquationAnalysis = analyzeEquations(markdown)): string[] {
  return listMathSpans(markdown)
    .filter((span) => span.display)
    .map((span) => {
      const resolved = analysis.resolve(span);
      if (resolved.kind !== 'equation') return resolved.kind;
      const eq = resolved.equation;
      if (eq.rowNumbers) return eq.rowNumbers.map((n) => n ?? '-').join(' ');
      return eq.number ?? '-';
    });
}

function resolveInline(markdown: string, tex: string): ResolvedMath {
  return analyzeEquations(markdown).resolve({ tex, display: false });
}

describe('equation numbering', () => {
  it.each([
    ['$$ a = b \\label{eq:a} $$', ['(1)']],
    ['$$ a = b $$', ['-']],
    ['\\begin{equation} a \\end{equation}', ['(1)']],
    ['\\begin{equation} a \\label{x} \\end{equation}', ['(1)']],
    ['\\begin{equation*} a \\end{equation*}', ['-']],
    ['\\begin{equation*} a \\tag{A} \\end{equation*}', ['(A)']],
    ['\\begin{multline} a \\\\ b \\end{multline}', ['(1)']],
    ['\\begin{align} a \\\\ b \\notag \\\\ c \\end{align}', ['(1) - (2)']],
    ['\\begin{align} a \\\\ b \\\\ \\end{align}', ['(1) (2)']],
    ['\\begin{align*} a \\\\ b \\end{align*}', ['-']],
    ['\\begin{align*} a \\\\ b \\tag{T} \\end{align*}', ['- (T)']],
    ['\\begin{gather} a \\nonumber \\\\ b \\end{gather}', ['- (1)']],
    ['\\begin{alignat}{2} a &= b \\\\ c &= d \\end{alignat}', ['(1) (2)']],
    ['\\begin{flalign} a \\\\ b \\end{flalign}', ['(1) (2)']],
    ['$$\\tag{A} a$$\n\n$$\\tag*{B} b$$\n\n$$c \\label{c}$$', ['(A)', 'B', '(1)']],
    ['$$ a \\notag \\label{x} $$', ['-']],
    ['$$ a \\tag{Z} \\notag $$', ['(Z)']],
    ['$$\\begin{cases} a \\end{cases}$$', ['-']],
    ['$$ \\begin{aligned} a \\end{aligned} \\label{x} $$', ['(1)']],
    [
      '\\begin{equation}a\\end{equation}\n\\begin{subequations}\\label{p}\\begin{align} b \\\\ c \\end{align}\\end{subequations}\n$$d \\label{d}$$',
      ['(1)', '(2a) (2b)', '(3)'],
    ],
    [
      '$$\\begin{subequations}\\begin{align} b \\notag \\\\ c \\\\ d \\tag{x} \\\\ e \\end{align}\\end{subequations}$$',
      ['- (1a) (x) (1b)'],
    ],
    ['$$x \\label{a}$$\n\n$$x \\label{a}$$', ['(1)', '(1)']],
    ['$$\\newcommand{\\R}{\\mathbb{R}}$$\n$$\\R \\label{r}$$', ['definitions', '(1)']],
    // TeX skips a comment and the blanks that start the next line.
    ['\\begin{align} a \\\\\n% b \\label{c2} \\\\\nc \\end{align}', ['(1) (2)']],
    ['\\begin{align} a % \\\\ b\n\\end{align}', ['(1)']],
    ['\\begin{align} a = 50\\% \\\\ b \\end{align}', ['(1) (2)']],
  ])('%j', (markdown, expected) => {
    expect(numbersOf(markdown)).toEqual(expected);
  });

  it('reads no label or reference inside a comment', () => {
    const text = '$$d = 4 \\label{c4} % was \\label{old}$$\n\n$$e % \\eqref{gone}\n$$';
    const analysis = analyzeEquations(text);
    expect(analysis.problems).toEqual([]);
    expect([...analysis.labels]).toEqual([['c4', '(1)']]);
    expect(numbersOf(text, analysis)).toEqual(['(1)', '-']);
  });

  it('numbers an equation of a list item however deep the item indents it', () => {
    const text = '- item\n\n  \\begin{equation}\n  a \\label{l}\n  \\end{equation}';
    const analysis = analyzeEquations(text);
    // The lexer hands the equation over without the item's indentation.
    const resolved = analysis.resolve({ tex: '\\begin{equation}\na \\label{l}\n\\end{equation}', display: true });
    expect(resolved.kind === 'equation' && resolved.equation.number).toBe('(1)');
    expect(resolved.kind === 'equation' && resolved.equation.label).toBe('l');
  });

  it('keeps a number for the same block written twice and advances the counter once', () => {
    const text = '$$x \\label{a}$$\n\n$$x \\label{a}$$\n\n\\begin{equation}y\\end{equation}';
    const analysis = analyzeEquations(text);
    expect(numbersOf(text, analysis)).toEqual(['(1)', '(1)', '(2)']);
    expect(analysis.problems).toEqual([p.labelReused('a')]);
  });

  it('maps labels to the printed numbers, including tags and subequation parents', () => {
    const text = [
      '$$a \\label{one}$$',
      '\\begin{subequations}\\label{group}',
      '\\begin{align} b \\label{ga} \\\\ c \\label{gb} \\end{align}',
      '\\end{subequations}',
      '$$d \\tag*{Star} \\label{star}$$',
    ].join('\n');
    const analysis = analyzeEquations(text);
    expect(Object.fromEntries(analysis.labels)).toEqual({
      one: '(1)',
      ga: '(2a)',
      gb: '(2b)',
      group: '(2)',
      star: 'Star',
    });
    expect(analysis.problems).toEqual([]);
  });
});

describe('references', () => {
  const doc = '$$a \\label{a}$$\n$$b \\tag{A} \\label{t}$$\n$$c \\tag*{B} \\label{s}$$\n';
  it.each([
    ['\\eqref{a}', '(1)', true],
    ['\\ref{a}', '1', true],
    [' \\eqref{ t } ', '(A)', true],
    ['\\ref{t}', 'A', true],
    ['\\eqref{s}', '(B)', true],
    ['\\ref{s}', 'B', true],
    ['\\eqref{nope}', '(??)', false],
    ['\\ref{nope}', '??', false],
  ])('%j prints %j', (tex, text, resolved) => {
    expect(resolveInline(doc, tex)).toMatchObject({ kind: 'reference', text, resolved });
  });

  it('are typeset upright inside a formula', () => {
    expect(resolveInline(doc, 'x = \\eqref{a} + \\ref{nope}')).toEqual({
      kind: 'equation',
      equation: { tex: 'x = \\mathrm{(1)} + \\mathrm{??}', display: false },
    });
  });

  it('report an unknown label once, in the order first referenced, and ignore text outside math', () => {
    const text = '$\\eqref{z}$ $\\ref{y}$ $\\eqref{z}$ \\eqref{w}\n$$a \\label{q}$$';
    expect(analyzeEquations(text).problems).toEqual([p.unknownLabel('z'), p.unknownLabel('y')]);
  });
});

describe('equation problems', () => {
  it.each([
    ['$$a \\label{x}$$ $$b \\label{x}$$', [p.labelReused('x')]],
    ['$$a \\notag \\label{x}$$', [p.labelWithoutNumber('x')]],
    ['\\begin{equation*}a \\label{x}\\end{equation*}', [p.labelWithoutNumber('x')]],
    ['\\begin{align} a \\label{x} \\label{y} \\\\ b \\end{align}', [p.rowLabels(['x', 'y'])]],
    ['$$a \\label{x} \\label{y}$$', [p.equationLabels(['x', 'y'])]],
    ['$\\eqref{nope}$', [p.unknownLabel('nope')]],
  ])('%j', (markdown, problems) => {
    expect(analyzeEquations(markdown).problems).toEqual(problems);
  });

  it('words them exactly', () => {
    expect(p.labelWithoutNumber('k')).toBe(
      '"k" labels an equation that has no number to refer to (it is marked \\notag, or in a starred environment without a \\tag)',
    );
    expect(p.rowLabels(['a', 'b'])).toBe('one row has 2 labels (a, b); put one \\label on each row');
    expect(p.equationLabels(['a', 'b'])).toBe(
      'one equation has 2 labels (a, b); give each numbered equation its own $$...$$ block, or use align for one per row',
    );
    expect(p.labelReused('a')).toBe('the label "a" is used on more than one equation');
    expect(p.unknownLabel('a')).toBe('no equation is labeled "a"');
  });
});

describe('resolving spans', () => {
  it('strips numbering commands and gives rows their numbers and labels', () => {
    const text = '\\begin{align} a \\label{r1} \\\\ b \\notag \\label{r2} \\\\ c \\end{align}';
    const analysis = analyzeEquations(text);
    const resolved = analysis.resolve({ tex: text, display: true });
    expect(resolved).toEqual({
      kind: 'equation',
      equation: {
        tex: '\\begin{align} a  \\\\ b   \\\\ c \\end{align}',
        display: true,
        rowNumbers: ['(1)', null, '(2)'],
        rowLabels: ['r1', null, null],
      },
    });
  });

  it('keeps the star and the column argument of an environment', () => {
    const tex = '\\begin{alignat*}{2} a &= b \\tag{X} \\\\ c \\end{alignat*}';
    const resolved = analyzeEquations(tex).resolve({ tex, display: true });
    expect(resolved).toMatchObject({
      equation: { tex: '\\begin{alignat*}{2} a &= b  \\\\ c \\end{alignat*}', rowNumbers: ['(X)', null] },
    });
  });

  it('gives a single equation its number and label', () => {
    const resolved = resolveDisplay('$$ E = mc^2 \\label{e} $$', 'E = mc^2 \\label{e}');
    expect(resolved).toEqual({ kind: 'equation', equation: { tex: 'E = mc^2', display: true, number: '(1)', label: 'e' } });
  });

  it('puts every definitions block, wherever it stands, into the preamble of every equation', () => {
    const text = '$a$\n$$\\newcommand{\\R}{\\mathbb R}$$\n$\\def\\x{1}$\n$$\\newcommand{\\R}{\\mathbb R}$$';
    const analysis = analyzeEquations(text);
    expect(analysis.resolve({ tex: 'a', display: false })).toEqual({
      kind: 'equation',
      equation: { tex: 'a', display: false, preamble: '\\newcommand{\\R}{\\mathbb R}\n\\def\\x{1}' },
    });
    expect(analysis.resolve({ tex: '\\def\\x{1}', display: false })).toEqual({ kind: 'definitions', tex: '\\def\\x{1}' });
  });

  it('treats a display never seen in the document as unnumbered', () => {
    expect(resolveDisplay('', 'a \\label{q}')).toEqual({ kind: 'equation', equation: { tex: 'a', display: true } });
  });
});

function resolveDisplay(markdown: string, tex: string): ResolvedMath {
  return analyzeEquations(markdown).resolve({ tex, display: true });
}

describe('equation keys and collecting equations', () => {
  it.each([
    [{ tex: 'a', display: true }, 'block:a'],
    [{ tex: 'a', display: false }, 'inline:a'],
    [{ tex: 'a', display: true, number: '(1)' }, 'block"(1)":a'],
    [{ tex: 'a', display: true, rowNumbers: ['(1)', null], number: '(9)' }, 'block["(1)",null]:a'],
    [{ tex: 'a', display: true, preamble: '\\def\\x{1}' }, 'block#"\\\\def\\\\x{1}":a'],
    [{ tex: 'a', display: true, preamble: '' }, 'block:a'],
  ])('%j has the key %j', (equation, key) => {
    expect(equationKey(equation)).toBe(key);
  });

  it('lists distinct equations of the document and of extra texts in the order met', () => {
    const doc = '$a$ $a$ $$b \\label{b}$$ $$\\def\\x{1}$$';
    const equations = collectEquations(doc, ['see $\\eqref{b}$ and $c$ and $a$']);
    expect(equations.map((e) => e.tex)).toEqual(['a', 'b', 'c']);
    expect(equations[1]).toMatchObject({ number: '(1)', preamble: '\\def\\x{1}' });
  });
});
