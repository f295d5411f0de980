// A realistic LaTeX article of about the size asked for, for the importer's tests and
// benchmarks: a preamble with packages, theorem declarations and macros, then sections with
// labelled equations (single, aligned rows, subequations, some unnumbered), theorems with
// proofs, figures, a table, lists, citations and cross-references, and a thebibliography. It
// compiles with pdflatex as it stands (the graphicx "demo" option draws boxes for the images).

const KEYS = ['tide84', 'moss91', 'ferro02', 'lind07', 'okafor12', 'quint15', 'haas19', 'vance21'];

const WORDS = (
  'the estimate holds uniformly for every admissible sequence and the constant depends only on the ' +
  'dimension of the underlying space while the error term decays faster than any power of the step ' +
  'size so that the scheme converges in the energy norm under the usual regularity assumptions'
).split(' ');

/** A deterministic paragraph of prose with inline math, a citation and an emphasised phrase. */
function paragraph(seed: number, words: number): string {
  const out: string[] = [];
  for (let k = 0; k < words; k++) out.push(WORDS[(seed * 7 + k * 13) % WORDS.length]);
  out[3] = `$x_{${seed % 9}}^2 + y \\leq C$`;
  out[9] = `\\emph{${out[9]} ${out[10]}}`;
  out[10] = `\\cite{${KEYS[seed % KEYS.length]}}`;
  out[16] = `(see~\\cite[p. ${seed + 3}]{${KEYS[(seed + 3) % KEYS.length]}})`;
  const text = out.join(' ');
  return `${text[0].toUpperCase()}${text.slice(1)}.`;
}

function section(index: number, paragraphs: number): string {
  const s = `s${index}`;
  const lines: string[] = [];
  lines.push(`\\section{Results of part ${index}}\\label{sec:${s}}`, '');
  lines.push(paragraph(index, 60), '');
  lines.push('The main identity of this part is', '\\begin{equation}', `  \\norm{u_{${index}}}^2 = \\int_\\Omega \\abs{\\nabla u}^2 \\, dx + \\R_{${index}} \\label{eq:${s}:main}`, '\\end{equation}');
  lines.push(`and, for the two components,`, '\\begin{align}');
  lines.push(`  a_{${index}} &= b + c \\label{eq:${s}:a} \\\\`, `  d &= e + f \\notag \\\\`, `  g &= h \\label{eq:${s}:g}`, '\\end{align}');
  lines.push(`By~\\eqref{eq:${s}:main} and Equation~\\eqref{eq:${s}:a} the bound follows; an unnumbered form is`, `\\[ \\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}. \\]`, '');
  lines.push(`\\begin{theorem}[Energy bound ${index}]\\label{thm:${s}}`, `Let $u$ solve the problem. Then`, '\\begin{equation*}', '  E(u) \\leq C \\norm{f}', '\\end{equation*}', `with $C$ as in~\\eqref{eq:${s}:g}.`, '\\end{theorem}');
  lines.push('\\begin{proof}', `Combine Lemma~\\ref{lem:${s}} with~\\eqref{eq:${s}:main}; the rest is routine.`, '\\end{proof}', '');
  lines.push(`\\begin{lemma}\\label{lem:${s}}`, `For every $\\epsilon > 0$ there is $\\delta$ with`, '\\begin{subequations}\\label{eq:' + s + ':pair}', '\\begin{align}', `  p &\\leq \\epsilon \\label{eq:${s}:p} \\\\`, `  q &\\leq \\delta \\label{eq:${s}:q}`, '\\end{align}', '\\end{subequations}', '\\end{lemma}', '');
  if (index % 2 === 0) {
    lines.push('\\begin{figure}[ht]', '  \\centering', `  \\includegraphics[width=0.6\\linewidth]{figures/part-${index}.png}`, `  \\caption{Convergence in part ${index}, compared with~\\cite{${KEYS[index % KEYS.length]}}.}`, `  \\label{fig:${s}}`, '\\end{figure}', '');
    lines.push(`Figure~\\ref{fig:${s}} shows the rate; Theorem~\\ref{thm:${s}} explains it.`, '');
  }
  lines.push('\\begin{itemize}', `  \\item the first case, where \\textbf{all} terms vanish;`, `  \\item the second case, treated in Section~\\ref{sec:${s}};`, '  \\item the remaining cases.', '\\end{itemize}', '');
  for (let k = 1; k < paragraphs; k++) lines.push(paragraph(index * 31 + k, 70), '');
  return lines.join('\n');
}

/** The article, about `bytes` long (never much shorter, at most one section longer). */
export function latexArticle(bytes = 40_000): string {
  const head = [
    '\\documentclass[11pt]{article}',
    '\\usepackage{amsmath,amssymb,amsthm}',
    '\\usepackage[demo]{graphicx}',
    '',
    '\\newtheorem{theorem}{Theorem}',
    '\\newtheorem{lemma}{Lemma}',
    '\\newcommand{\\norm}[1]{\\lVert #1 \\rVert}',
    '\\newcommand{\\abs}[1]{\\lvert #1 \\rvert}',
    '\\newcommand{\\R}{\\mathcal{R}}',
    '',
    '\\title{Energy Estimates for Discrete Schemes}',
    '\\author{Ann Author \\and Carl Writer}',
    '\\date{\\today}',
    '',
    '\\begin{document}',
    '\\maketitle',
    '',
    '\\begin{abstract}',
    'We prove energy estimates for a family of discrete schemes % and a remark nobody reads',
    'and compare them with the literature~\\cite{tide84,moss91}.',
    '\\end{abstract}',
    '',
  ].join('\n');
  const table = [
    '\\begin{table}[ht]',
    '  \\centering',
    '  \\caption{Errors by step size}\\label{tab:errors}',
    '  \\begin{tabular}{lcr}',
    '    \\hline',
    '    Step & Error & Rate \\\\',
    '    \\hline',
    '    $h$ & $1.2 \\cdot 10^{-2}$ & -- \\\\',
    '    $h/2$ & $3.1 \\cdot 10^{-3}$ & 1.95 \\\\',
    '    $h/4$ & $7.8 \\cdot 10^{-4}$ & 1.99 \\\\',
    '    \\hline',
    '  \\end{tabular}',
    '\\end{table}',
    '',
    'Table~\\ref{tab:errors} lists the errors; the rates approach two.',
    '',
  ].join('\n');
  const bibliography = [
    '\\begin{thebibliography}{99}',
    ...KEYS.map((key, k) => `\\bibitem{${key}} A.~Writer${k}, \\emph{On schemes, part ${k + 1}}, J.~Numer.\\ Math.\\ ${10 + k} (${1984 + k * 5}), ${k * 10 + 1}--${k * 10 + 9}.`),
    '\\end{thebibliography}',
    '',
    '\\end{document}',
    '',
  ].join('\n');
  const sections: string[] = [];
  let length = head.length + table.length + bibliography.length;
  for (let index = 1; length < bytes; index++) {
    const next = section(index, 4);
    sections.push(next);
    length += next.length + 1;
    if (index === 1) sections.push(table);
  }
  return [head, ...sections, bibliography].join('\n');
}
