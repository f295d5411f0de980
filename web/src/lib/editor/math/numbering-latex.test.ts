// @vitest-environment jsdom
// LaTeX itself is the judge of equation numbers: each document is written twice, as the
// Markdown a writer types into the editor and as the LaTeX article it stands for, and the numbers
// that pdflatex writes into its .aux file must be the numbers the preview shows, each beside its
// own equation, and the numbers its references print.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PreviewRenderer } from '../preview';
import { previewPlugins } from '../preview-plugins';

const renderPreviewHtml = (markdown: string) => new PreviewRenderer(previewPlugins()).render(markdown);

const lines = (...text: string[]) => text.join('\n');

// [what, Markdown, LaTeX body]. Every numbered equation carries a label, so the .aux file lists
// every number LaTeX gives, in document order.
const cases: [string, string, string][] = [
  [
    'equations inside block quotes',
    lines(
      '> $$',
      '> \\begin{equation}',
      '> a = 1 \\label{q1}',
      '> \\end{equation}',
      '> $$',
      '',
      '> Text before',
      '> \\begin{align}',
      '> x &= 1 \\label{q2} \\\\',
      '> y &= 2 \\label{q3}',
      '> \\end{align}',
      '',
      '> > \\begin{equation}',
      '> > z = 3 \\label{q4}',
      '> > \\end{equation}',
      '',
      'See $\\eqref{q1}$, $\\eqref{q3}$ and $\\eqref{q4}$.',
    ),
    lines(
      '\\begin{quote}',
      '\\begin{equation}',
      'a = 1 \\label{q1}',
      '\\end{equation}',
      '\\end{quote}',
      '\\begin{quote}',
      'Text before',
      '\\begin{align}',
      'x &= 1 \\label{q2} \\\\',
      'y &= 2 \\label{q3}',
      '\\end{align}',
      '\\end{quote}',
      '\\begin{quote}\\begin{quote}',
      '\\begin{equation}',
      'z = 3 \\label{q4}',
      '\\end{equation}',
      '\\end{quote}\\end{quote}',
      'See \\eqref{q1}, \\eqref{q3} and \\eqref{q4}.',
    ),
  ],
  [
    'equations inside list items',
    lines(
      '- first item',
      '',
      '  \\begin{equation}',
      '  b = 2 \\label{l1}',
      '  \\end{equation}',
      '',
      '1. ordered',
      '   $$',
      '   \\begin{align}',
      '   c &= 3 \\label{l2} \\\\',
      '   d &= 4 \\label{l3}',
      '   \\end{align}',
      '   $$',
      '',
      'See $\\eqref{l1}$ and $\\eqref{l3}$.',
    ),
    lines(
      '\\begin{itemize}',
      '\\item first item',
      '\\begin{equation}',
      'b = 2 \\label{l1}',
      '\\end{equation}',
      '\\end{itemize}',
      '\\begin{enumerate}',
      '\\item ordered',
      '\\begin{align}',
      'c &= 3 \\label{l2} \\\\',
      'd &= 4 \\label{l3}',
      '\\end{align}',
      '\\end{enumerate}',
      'See \\eqref{l1} and \\eqref{l3}.',
    ),
  ],
  [
    'a document with CRLF line ends',
    [
      'Intro',
      '',
      '\\begin{equation}',
      'e = 5 \\label{c1}',
      '\\end{equation}',
      '',
      '\\begin{align}',
      'f &= 6 \\label{c2} \\\\',
      'g &= 7 \\label{c3}',
      '\\end{align}',
      '',
      'See $\\eqref{c3}$.',
    ].join('\r\n'),
    [
      'Intro',
      '',
      '\\begin{equation}',
      'e = 5 \\label{c1}',
      '\\end{equation}',
      '\\begin{align}',
      'f &= 6 \\label{c2} \\\\',
      'g &= 7 \\label{c3}',
      '\\end{align}',
      'See \\eqref{c3}.',
    ].join('\r\n'),
  ],
  [
    'comments inside display math',
    lines(
      '\\begin{align}',
      'a &= 1 \\label{m1} \\\\',
      '% b &= 2 \\label{m2} \\\\',
      'c &= 3 \\label{m3} % was \\label{old}',
      '\\end{align}',
      '',
      '\\begin{equation}',
      'p = 50\\% \\label{m4} % \\\\ \\label{m5}',
      '\\end{equation}',
      '',
      '\\begin{align}',
      'u &= 1 % \\label{m6} \\\\',
      '\\label{m7} \\\\',
      'v &= 2 \\label{m8}',
      '\\end{align}',
      '',
      'See $\\eqref{m3}$ and $\\eqref{m8}$.',
    ),
    lines(
      '\\begin{align}',
      'a &= 1 \\label{m1} \\\\',
      '% b &= 2 \\label{m2} \\\\',
      'c &= 3 \\label{m3} % was \\label{old}',
      '\\end{align}',
      '\\begin{equation}',
      'p = 50\\% \\label{m4} % \\\\ \\label{m5}',
      '\\end{equation}',
      '\\begin{align}',
      'u &= 1 % \\label{m6} \\\\',
      '\\label{m7} \\\\',
      'v &= 2 \\label{m8}',
      '\\end{align}',
      'See \\eqref{m3} and \\eqref{m8}.',
    ),
  ],
  [
    'equations inside HTML comments',
    lines(
      '<!-- An earlier version:',
      '$$',
      'a = 0 \\label{old}',
      '$$',
      '',
      '\\begin{equation}',
      'b = 0 \\label{older}',
      '\\end{equation}',
      '-->',
      '',
      'A note <!-- was $x$, see $\\eqref{old}$ --> stays hidden.',
      '',
      '$$',
      'c = 1 \\label{h1}',
      '$$',
      '',
      '<!-- $$d = 2 \\label{h2}$$ -->',
      '\\begin{align}',
      'e &= 3 \\label{h3} \\\\',
      'f &= 4 \\label{h4}',
      '\\end{align}',
      '',
      'See $\\eqref{h1}$ and $\\eqref{h4}$.',
    ),
    lines(
      'A note stays hidden.',
      '\\begin{equation}',
      'c = 1 \\label{h1}',
      '\\end{equation}',
      '\\begin{align}',
      'e &= 3 \\label{h3} \\\\',
      'f &= 4 \\label{h4}',
      '\\end{align}',
      'See \\eqref{h1} and \\eqref{h4}.',
    ),
  ],
  [
    'stray backticks in different paragraphs',
    lines(
      'A lone ` backtick here.',
      '',
      '$$',
      'a = 1 \\label{s1}',
      '$$',
      '',
      'And ` another one, with `real code`.',
      '',
      '\\begin{equation}',
      'b = 2 \\label{s2}',
      '\\end{equation}',
      '',
      'See $\\eqref{s1}$ and $\\eqref{s2}$.',
    ),
    lines(
      'A lone ` backtick here.',
      '\\begin{equation}',
      'a = 1 \\label{s1}',
      '\\end{equation}',
      'And ` another one, with \\texttt{real code}.',
      '\\begin{equation}',
      'b = 2 \\label{s2}',
      '\\end{equation}',
      'See \\eqref{s1} and \\eqref{s2}.',
    ),
  ],
  [
    'equations inside raw HTML blocks',
    lines(
      '<div class="old">',
      '$$',
      'a = 0 \\label{o1}',
      '$$',
      '</div>',
      '',
      '$$',
      'b = 1 \\label{w1}',
      '$$',
      '',
      '<div align="center">',
      '',
      '\\begin{equation}',
      'c = 2 \\label{w2}',
      '\\end{equation}',
      '',
      '</div>',
      '',
      'See $\\eqref{w1}$ and $\\eqref{w2}$.',
    ),
    lines(
      '\\begin{equation}',
      'b = 1 \\label{w1}',
      '\\end{equation}',
      '\\begin{equation}',
      'c = 2 \\label{w2}',
      '\\end{equation}',
      'See \\eqref{w1} and \\eqref{w2}.',
    ),
  ],
  [
    'equations shown as code',
    lines(
      'Intro.',
      '',
      '    $$ a = 0 \\label{k1} $$',
      '',
      '    \\begin{equation}',
      '    a = 1',
      '    \\end{equation}',
      '',
      '- item',
      '',
      '      $$ a = 2 \\label{k2} $$',
      '',
      '1. step',
      '',
      '    $$ b = 1 \\label{s1} $$',
      '',
      '\\begin{equation}',
      'b = 2 \\label{s2}',
      '\\end{equation}',
      '',
      'See $\\eqref{s1}$ and $\\eqref{s2}$.',
    ),
    lines(
      'Intro.',
      '\\begin{verbatim}',
      '$$ a = 0 \\label{k1} $$',
      '',
      '\\begin{equation}',
      'a = 1',
      '\\end{equation}',
      '\\end{verbatim}',
      '\\begin{itemize}\\item item',
      '\\begin{verbatim}',
      '$$ a = 2 \\label{k2} $$',
      '\\end{verbatim}',
      '\\end{itemize}',
      '\\begin{enumerate}\\item step',
      '\\begin{equation}',
      'b = 1 \\label{s1}',
      '\\end{equation}',
      '\\end{enumerate}',
      '\\begin{equation}',
      'b = 2 \\label{s2}',
      '\\end{equation}',
      'See \\eqref{s1} and \\eqref{s2}.',
    ),
  ],
  [
    'equations inside HTML blocks that follow a paragraph or a heading',
    lines(
      'Text',
      '<div>',
      '$$ a = 0 \\label{h1} $$',
      '</div>',
      '',
      '# Heading',
      '<span>',
      '\\begin{equation}',
      'a = 1 \\label{h2}',
      '\\end{equation}',
      '</span>',
      '',
      'More text',
      '<pre>',
      '$$ a = 2 \\label{h3} $$',
      '</pre>',
      '$$ b = 1 \\label{v1} $$',
      '',
      'Text',
      '<span>',
      '$$ b = 2 \\label{v2} $$',
      '</span>',
      '',
      'See $\\eqref{v1}$ and $\\eqref{v2}$.',
    ),
    lines(
      'Text',
      '\\section{Heading}',
      'More text',
      '\\begin{equation}',
      'b = 1 \\label{v1}',
      '\\end{equation}',
      'Text',
      '\\begin{equation}',
      'b = 2 \\label{v2}',
      '\\end{equation}',
      'See \\eqref{v1} and \\eqref{v2}.',
    ),
  ],
];

let folder = '';
beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'sorvane-latex-'));
});
afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** The label numbers pdflatex gives the LaTeX body, in document order. */
function latexNumbers(name: string, body: string): [string, string][] {
  const eol = body.includes('\r\n') ? '\r\n' : '\n';
  const source = ['\\documentclass{article}', '\\usepackage{amsmath}', '\\begin{document}', body, '\\end{document}', ''].join(eol);
  writeFileSync(join(folder, `${name}.tex`), source);
  try {
    execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', '-no-shell-escape', `${name}.tex`], {
      cwd: folder,
      stdio: 'pipe',
    });
  } catch (error) {
    const failure = error as NodeJS.ErrnoException & { stdout?: Buffer };
    if (failure.code === 'ENOENT') throw new Error('pdflatex is not installed: run scripts/setup');
    throw new Error(`pdflatex failed on ${name}.tex:\n${failure.stdout?.toString() ?? failure.message}`);
  }
  const aux = readFileSync(join(folder, `${name}.aux`), 'utf8');
  return [...aux.matchAll(/\\newlabel\{([^}]*)\}\{\{([^}]*)\}/g)].map((m) => [m[1], m[2]]);
}

/** The numbers the preview shows, label by label in document order, and its references. */
function previewNumbers(markdown: string): { numbers: [string, string][]; references: [string, string, boolean][] } {
  const holder = document.createElement('div');
  holder.innerHTML = renderPreviewHtml(markdown);
  const numbers: [string, string][] = [];
  const anchors = new Set<string>();
  for (const equation of holder.querySelectorAll<HTMLElement>('.mjx-eq')) {
    const number = equation.getAttribute('data-number');
    if (number !== null) {
      expect(equation.id, `the anchor of ${equation.dataset.source}`).not.toBe('');
      anchors.add(equation.id);
      numbers.push([equation.id.replace(/^eq-/, ''), number]);
    }
    const rowNumbers = JSON.parse(equation.getAttribute('data-row-numbers') ?? '[]') as (string | null)[];
    const rowLabels = JSON.parse(equation.getAttribute('data-row-labels') ?? '[]') as (string | null)[];
    rowNumbers.forEach((row, i) => {
      if (row === null) return;
      expect(rowLabels[i], `the label of row ${i + 1} of ${equation.dataset.source}`).toEqual(expect.any(String));
      // Hydration gives the row's number this anchor.
      anchors.add(`eq-${rowLabels[i]}`);
      numbers.push([rowLabels[i]!, row]);
    });
  }
  const references = [...holder.querySelectorAll<HTMLElement>('a.eq-ref')].map((link): [string, string, boolean] => [
    link.dataset.eqRef!,
    link.textContent!,
    anchors.has(link.dataset.anchor!),
  ]);
  return { numbers, references };
}

describe('the preview numbers equations as pdflatex does', () => {
  it.each(cases)('%s', (what, markdown, latex) => {
    const expected = latexNumbers(what.replace(/\W+/g, '-'), latex);
    expect(expected.length).toBeGreaterThan(0);
    const shown = previewNumbers(markdown);
    expect(shown.numbers).toEqual(expected.map(([label, number]) => [label, `(${number})`]));
    const byLabel = new Map(expected);
    for (const [label, text, anchored] of shown.references) {
      expect([label, text, anchored]).toEqual([label, `(${byLabel.get(label)})`, true]);
    }
    expect(shown.references.length).toBeGreaterThan(0);
  }, 60_000);
});
