import { describe, expect, it } from 'vitest';
import { analyzeDocument } from './analysis';
import { bibtexProblems, documentProblems as p } from './messages';

const doc = (...lines: string[]) => lines.join('\n');

describe('numbering theorems, figures and tables', () => {
  it('numbers each kind on its own and leaves proofs unnumbered', () => {
    const analysis = analyzeDocument(
      doc(':::lemma A', ':::', ':::definition', ':::', ':::lemma B {#b}', ':::', ':::proof', ':::', ':::theorem', ':::'),
    );
    expect(analysis.theorems.map((t) => `${t.kind} ${t.number ?? '-'} ${t.title}`)).toEqual([
      'lemma 1 A',
      'definition 1 ',
      'lemma 2 B',
      'proof - ',
      'theorem 1 ',
    ]);
    expect(analysis.resolve([{ key: 'b' }])).toEqual([{ kind: 'theorem', text: 'Lemma 2', anchor: 'thm-b' }]);
    expect(analysis.problems).toEqual([]);
  });

  it('numbers figures and captioned tables by their first distinct label', () => {
    const analysis = analyzeDocument(
      doc(
        '![A](a.png){#f1}',
        '![B](b.png)',
        '![C](c.png){#f2}',
        '![D](d.png){#f1}',
        '',
        'Table: One {#t1}',
        '| a | b |',
        '|---|---|',
        '',
        '| c | d |',
        '|---|---|',
        '',
        ': Two {#t2}',
        '',
        ': Stray {#t3}',
      ),
    );
    expect(Object.fromEntries(analysis.figures)).toEqual({ f1: '1', f2: '2' });
    expect(Object.fromEntries(analysis.tables)).toEqual({ t1: '1', t2: '2' });
    expect(analysis.problems).toEqual([p.figureLabel('f1'), p.strayCaption('t3')]);
  });

  it('ignores everything inside code', () => {
    const analysis = analyzeDocument(doc('```', ':::theorem', '[@x]', '```', '`[@y]` and `:::lemma`', '~~~', '![A](a){#f}'));
    expect(analysis.theorems).toEqual([]);
    expect(analysis.figures.size).toBe(0);
    expect(analysis.problems).toEqual([]);
  });
});

describe('what the reader does not see as Markdown', () => {
  // An HTML comment, an HTML block and an indented code block show no citation: each document
  // is numbered as the same document without them, which shows the same.
  const entries = doc('', '[@a]: A', '[@b]: B', '[@c]: C');
  it.each([
    ['a comment block', doc('<!-- [@a] -->', '', 'Text [@b] and [@a].'), 'Text [@b] and [@a].'],
    ['a comment in a paragraph', 'Text [@b]. Hidden <!-- [@c] --> here [@a].', 'Text [@b]. Hidden  here [@a].'],
    ['a comment across lines', doc('Text <!-- not yet', '[@c] --> [@b] [@a].'), 'Text  [@b] [@a].'],
    ['a comment in a list item', doc('- one <!-- [@c] -->', '- [@b] [@a]'), doc('- one', '- [@b] [@a]')],
    ['a comment citing an unknown key', 'Text [@b] [@a]. <!-- [@zzz] -->', 'Text [@b] [@a].'],
    ['an HTML block', doc('<div>', '[@c]', '</div>', '', 'Text [@b] [@a].'), 'Text [@b] [@a].'],
    ['an HTML block that cuts a paragraph short', doc('Text [@b]', '<div>[@c]</div>', '', '[@a]'), doc('Text [@b]', '', '[@a]')],
    ['an indented code block', doc('Text.', '', '    [@c]', '', 'More [@b] [@a].'), doc('Text.', '', 'More [@b] [@a].')],
  ])('%s', (_what, written, shown) => {
    const analysis = analyzeDocument(written + entries);
    const expected = analyzeDocument(shown + entries);
    expect(expected.references.map((reference) => reference.key)).toEqual(['b', 'a']);
    expect(analysis.references).toEqual(expected.references);
    expect(analysis.problems).toEqual(expected.problems);
  });

  it('still cites in code that only looks like a comment', () => {
    expect(analyzeDocument('`<!--` [@a] `-->`' + entries).references.map((reference) => reference.key)).toEqual(['a']);
  });
});

describe('document problems', () => {
  it.each([
    [doc(':::theorem', 'text'), [p.unclosed('theorem')]],
    [doc(':::theorem', ':::proof', ':::'), [p.nested('proof', 'theorem')]],
    // A closing line inside a quote or a list item closes only a theorem opened there.
    [doc(':::theorem', 'text', '> :::'), [p.unclosed('theorem')]],
    [doc(':::theorem', '- item', '  :::'), [p.unclosed('theorem')]],
    [doc('- :::lemma', '  text', ':::', '', '> :::remark', '> :::'), []],
    [doc(':::conjecture', 'text'), []],
    [doc(':::lemma {#x}', ':::', ':::remark {#x}', ':::'), [p.environmentLabel('x')]],
    [doc('| a |', '|---|', '', 'Table: T {#t}', '', 'x', '| a |', '|---|', '', 'Table: U {#t}'), [p.tableLabel('t')]],
    [doc('| a |', '|---|', '', '', 'Table: T {#t}'), [p.strayCaption('t')]],
    [doc('[@r]: One', '[@r]: Two'), [p.referenceKey('r')]],
    [doc('[@r]: One', '```bib', '@misc{r, title={T}}', '@misc{s, title={S}}', '@misc{s}', '```'), [p.referenceKey('r'), p.referenceKey('s')]],
    [doc('```bibtex', '@misc{k, title={A}', '```'), [bibtexProblems.entry('@misc{k, title={A}', bibtexProblems.neverClosed('k'))]],
    [doc('$$a \\label{x}$$', '![F](f){#x}'), [p.clash('x', 'an equation', 'a figure')]],
    [
      doc(':::lemma {#x}', ':::', '![F](f){#x}', '[@x]: ref', '| a |', '|---|', '', 'Table: T {#x}'),
      [p.clash('x', 'an environment', 'a figure'), p.clash('x', 'an environment', 'a table'), p.clash('x', 'an environment', 'a reference entry'), p.clash('x', 'a figure', 'a table'), p.clash('x', 'a figure', 'a reference entry'), p.clash('x', 'a table', 'a reference entry')],
    ],
    [doc('See [@nope] and [@nope; @other].'), [p.unknownKey('nope'), p.unknownKey('other')]],
  ])('%j', (markdown, problems) => {
    expect(analyzeDocument(markdown).problems).toEqual(problems);
  });

  it('words them exactly', () => {
    expect(p.nested('proof', 'theorem')).toBe(
      "a :::proof starts inside a :::theorem that was never closed; environments can't be nested -- close each with its own :::",
    );
    expect(p.unclosed('lemma')).toBe('a :::lemma is never closed -- end it with a line containing only :::');
    expect(p.strayCaption('t')).toBe(
      "the table caption {#t} isn't next to a table -- put it on the line just before the table, or one blank line after it",
    );
    expect(p.clash('x', 'an equation', 'a figure')).toBe('"x" names both an equation and a figure');
    expect(p.unknownKey('k')).toBe('[@k] refers to nothing -- add a "[@k]: ..." reference entry or a {#k} label');
    expect(p.environmentLabel('a')).toBe('the label "a" is used on more than one environment');
    expect(p.figureLabel('a')).toBe('the label "a" is used on more than one figure');
    expect(p.tableLabel('a')).toBe('the label "a" is used on more than one table');
    expect(p.referenceKey('a')).toBe('the reference "a" is defined more than once');
  });
});

describe('citations and cross-references', () => {
  const text = doc(
    '$$E = mc^2 \\label{eq:e}$$',
    '![F](f.png){#fig1}',
    'See [@fig1], [@b; @a, p. 3], [@a] and [@eq:e, p. 9] and [@missing].',
    ':::theorem Main [@c] {#thm:main}',
    ':::',
    '[@a]: Alpha.',
    '[@b]: Beta.',
    '[@unused]: Never cited.',
    '```bibtex',
    '@book{c, author={Author, Ann}, title={Gamma}, year=2001}',
    '```',
  );
  const analysis = analyzeDocument(text);

  it('numbers references in the order first cited and skips cross-references', () => {
    expect(analysis.references).toEqual([
      { key: 'b', number: 1, text: 'Beta.' },
      { key: 'a', number: 2, text: 'Alpha.' },
      { key: 'c', number: 3, text: 'Ann Author. *Gamma*. 2001.' },
    ]);
    expect(analysis.problems).toEqual([p.unknownKey('missing')]);
  });

  it('resolves every kind of item', () => {
    expect(
      analysis.resolve([
        { key: 'fig1', locator: 'left' },
        { key: 'eq:e', locator: 'p. 9' },
        { key: 'thm:main' },
        { key: 'a', locator: 'p. 3' },
        { key: 'c' },
        { key: 'unused' },
        { key: 'missing' },
      ]),
    ).toEqual([
      { kind: 'figure', text: 'Figure 1', anchor: 'fig-fig1' },
      { kind: 'equation', text: 'Equation (1)', anchor: 'eq-eq:e' },
      { kind: 'theorem', text: 'Theorem 1', anchor: 'thm-thm:main' },
      { kind: 'citation', number: 2, anchor: 'ref-a', locator: 'p. 3' },
      { kind: 'citation', number: 3, anchor: 'ref-c' },
      { kind: 'missing', key: 'unused' },
      { kind: 'missing', key: 'missing' },
    ]);
  });
});
