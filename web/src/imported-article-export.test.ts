// A LaTeX article imported into Markdown and exported to LaTeX again: pdflatex numbers every label
// of the export as the preview numbers it, whatever numbering formats the article set on its way.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { analyzeDocument } from './lib/document/science/analysis';
import { LATEX_WARNINGS, toLatex } from './lib/export/latex-export';
import { latexToMarkdown } from './lib/latex/importer';
import { importerWarnings } from './lib/latex/vocabulary';

// Twenty-five equations, two theorems, a figure and a table, then an appendix of six equations
// numbered "A.n", with a format set just before it, as articles do.
function article(): string {
  const equation = (n: number) => `\\begin{equation}\nx_{${n}} = ${n} \\label{eq:${n}}\n\\end{equation}`;
  const body = Array.from({ length: 25 }, (_, i) => `Step ${i + 1} gives\n${equation(i + 1)}\n`);
  const appendix = Array.from({ length: 6 }, (_, i) => `Part ${i + 1} gives\n${equation(26 + i)}\n`);
  return [
    '\\documentclass{article}',
    '\\usepackage{amsmath,amsthm,graphicx}',
    '\\newtheorem{theorem}{Theorem}',
    '\\newcommand{\\R}{\\mathbb{R}}',
    '\\title{Numbers that stay}',
    '\\begin{document}',
    '\\maketitle',
    '\\section{Results}',
    ...body.slice(0, 12),
    '\\begin{theorem}\\label{thm:main} For $x \\in \\R$ it holds.\\end{theorem}',
    '\\begin{figure}\\centering\\includegraphics{f.png}\\caption{A plot}\\label{fig:plot}\\end{figure}',
    ...body.slice(12),
    '\\begin{table}\\caption{Sizes}\\label{tab:sizes}\\begin{tabular}{l}a\\\\\\end{tabular}\\end{table}',
    '\\appendix',
    '\\section{Proofs}',
    '\\setcounter{equation}{0}',
    '\\renewcommand{\\theequation}{A.\\arabic{equation}}',
    ...appendix,
    '\\begin{theorem}\\label{thm:aux} Another.\\end{theorem}',
    'See Equation~\\eqref{eq:1}, Equation~\\eqref{eq:31}, Theorem~\\ref{thm:aux}, Figure~\\ref{fig:plot} and Table~\\ref{tab:sizes}.',
    '\\end{document}',
    '',
  ].join('\n');
}

describe('an article with an appendix, imported and exported again', () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-roundtrip-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('compiles with every label numbered as the preview numbers it', () => {
    const imported = latexToMarkdown(article());
    expect(imported.warnings).toEqual([importerWarnings.numberingFormat('\\renewcommand{\\theequation}')]);
    const { tex, warnings } = toLatex(imported.markdown, imported.title);
    expect(warnings).toEqual([]);
    writeFileSync(join(folder, 'paper.tex'), tex);
    writeFileSync(join(folder, 'f.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
    const run = () => execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'paper.tex'], { cwd: folder, encoding: 'utf8' });
    run();
    expect(run()).not.toMatch(/^! /m);
    const aux = readFileSync(join(folder, 'paper.aux'), 'utf8');
    const latex = new Map([...aux.matchAll(/\\newlabel\{([^}]*)\}\{\{([^}]*)\}/g)].map((m) => [m[1], m[2]]));

    const analysis = analyzeDocument(imported.markdown);
    expect(analysis.problems).toEqual([]);
    const labels = [...Array.from({ length: 31 }, (_, i) => `eq:${i + 1}`), 'thm:main', 'thm:aux', 'fig:plot', 'tab:sizes'];
    // The preview's number of each label: "Equation (3)", "Theorem 2", "Figure 1".
    const preview = analysis.resolve(labels.map((key) => ({ key }))).map((item) => ('text' in item ? item.text.replace(/^\D*\(?|\)$/g, '') : item.kind));
    expect(preview.slice(0, 31)).toEqual(Array.from({ length: 31 }, (_, i) => String(i + 1)));
    expect(labels.map((label) => latex.get(label))).toEqual(preview);
  }, 120_000);

  it('names the format a Markdown document sets, and leaves it out', () => {
    const markdown = '$$\na \\label{e}\n$$\n\n$$\n\\renewcommand{\\theequation}{A.\\arabic{equation}}\n$$\n\nSee [@e].';
    expect(toLatex(markdown, 'T').warnings).toEqual([LATEX_WARNINGS.numberingFormat('\\renewcommand{\\theequation}')]);
  });
});

// What real papers hold, in one: braceless definitions, a section labelled inside its title, a
// list of items each in a group of its own with an equation and a citation, subfigures cited
// together, numbering by section, and a paragraph longer than a line pdflatex reads.
describe('a paper of what real papers hold, imported and exported again', () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-paper-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('compiles with every reference resolved and every word printed', () => {
    const words = Array.from({ length: 30_000 }, (_, i) => `w${i}`).join(' ');
    const latex = [
      '\\documentclass{article}',
      '\\usepackage{amsmath,amssymb,graphicx,subcaption}',
      '\\newcommand\\eps\\varepsilon',
      '\\renewcommand\\vec\\mathbf',
      '\\numberwithin{equation}{section}',
      '\\begin{document}',
      '\\section{Setting \\label{sec:set}}',
      `Let $\\eps > 0$ and $\\vec x$ be given. ${words}.`,
      '',
      '\\begin{itemize}',
      '{\\item First, with \\begin{equation} a = \\eps \\label{eq:a} \\end{equation} and \\cite{k}.}',
      '{\\item Second, as in Section~\\ref{sec:set}.}',
      '\\end{itemize}',
      '\\begin{figure}\\begin{subfigure}{.4\\linewidth}\\includegraphics{f.png}\\caption{Left}\\label{s1}\\end{subfigure}',
      '\\begin{subfigure}{.4\\linewidth}\\includegraphics{f.png}\\caption{Right}\\label{s2}\\end{subfigure}\\caption{Both}\\label{fig:b}\\end{figure}',
      'By \\eqref{eq:a} and \\cref{s1,s2} we are done.',
      '\\begin{thebibliography}{9}\\bibitem{k} K. Author. A book.\\end{thebibliography}',
      '\\end{document}',
      '',
    ].join('\n');
    const imported = latexToMarkdown(latex);
    expect(imported.warnings).toEqual([importerWarnings.numberingFormat('\\numberwithin{equation}{section}'), importerWarnings.subfigures]);
    expect(analyzeDocument(imported.markdown).problems).toEqual([]);
    const { tex } = toLatex(imported.markdown, imported.title);
    writeFileSync(join(folder, 'paper.tex'), tex);
    writeFileSync(join(folder, 'f.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
    const run = () => execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'paper.tex'], { cwd: folder, encoding: 'utf8', maxBuffer: 64 << 20 });
    run();
    expect(run()).not.toMatch(/^! /m);
    expect(readFileSync(join(folder, 'paper.log'), 'utf8')).not.toMatch(/There were undefined references/);
    const printed = execFileSync('pdftotext', [join(folder, 'paper.pdf'), '-'], { encoding: 'utf8', maxBuffer: 64 << 20 }).replace(/\s+/g, ' ');
    expect(printed.match(/\bw\d+\b/g)).toEqual(words.split(' '));
    expect(printed).toContain('First, with');
    // The quotes around the section's title are glyphs pdftotext gives no text for.
    expect(printed).toMatch(/Second, as in Section \W?Setting\W?\./);
    expect(printed).toContain('By (1) and Figure 1a, Figure 1b we are done.');
  }, 180_000);
});
