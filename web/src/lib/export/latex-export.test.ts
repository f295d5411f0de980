import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { referenceDocument } from '../../../../bench/page/reference-document';
import { analyzeEquations } from '../document/math/numbering';
import { analyzeDocument } from '../document/science/analysis';
import { charactersSearched } from '../document/testing/searched';
import { MATHJAX_COMMANDS } from '../document/math/mathjax-commands';
import { LATEX_WARNINGS, MAX_LATEX_LINE, UNDEFINED_IN_ARTICLE, breakLongLines, escapeLatex, toLatex } from './latex-export';

const body = (tex: string) => tex.slice(tex.indexOf('\\maketitle\n') + '\\maketitle\n'.length, tex.indexOf('\\end{document}')).trim();

describe('toLatex', () => {
  it.each([
    ['headings that start at level 2 become sections', '## Intro\n\n### Part', '\\section{Intro}\n\n\\subsection{Part}'],
    ['a percent sign is escaped, the math beside it is not', 'A 5% rise of $x_1$ here.', 'A 5\\% rise of $x_1$ here.'],
    ['a bold, italic and code run', '**b** *i* `a_b`', '\\textbf{b} \\emph{i} \\texttt{a\\_b}'],
    ['a link keeps its address', '[site](https://a.org/x#y)', '\\href{https://a.org/x\\#y}{site}'],
    ['braces and a backslash in an address cannot end it early', '[x](https://a.org/}\\input{y})', '\\href{https://a.org/\\%7D\\%5Cinput\\%7By\\%7D}{x}'],
    ['a code block holding the end of verbatim stays one block', '```\na\n\\end{verbatim}\\input{x}\n```', '\\begin{verbatim}\na\n\\ end{verbatim}\\input{x}\n\\end{verbatim}'],
    ['a pasted image is a framed note', '![shot](blob:sorvane/1)', '\\begin{center}\n\\fbox{(pasted image)}\n\\end{center}'],
    ['a local image is included without its ./', '![p](./img/p.png)', '\\begin{center}\n\\includegraphics[width=0.8\\linewidth]{img/p.png}\n\\end{center}'],
    ['a path that LaTeX would read as markup is written as text', '![p](a%b}.png)', '\\begin{center}\n\\fbox{\\texttt{a\\%b\\}.png}}\n\\end{center}'],
    ['a path with one blank is included', '![p](<a b.png>)', '\\begin{center}\n\\includegraphics[width=0.8\\linewidth]{a b.png}\n\\end{center}'],
    ['a path with two blanks in a row is written as text', '![p](<a  b.png>)', '\\begin{center}\n\\fbox{\\texttt{a  b.png}}\n\\end{center}'],
    ['a figure caption with markup characters is escaped', '![Cost & #1 {x}](f.png){#fig-a}', '\\begin{figure}[htbp]\n\\centering\n\\includegraphics[width=0.8\\linewidth]{f.png}\n\\caption{Cost \\& \\#1 \\{x\\}}\n\\label{fig-a}\n\\end{figure}'],
    ['a numbered equation keeps its label', '$$\nE = mc^2 \\label{eq:e}\n$$\n\nSee [@eq:e].', '\\begin{equation}\nE = mc^2 \\label{eq:e}\n\\end{equation}\n\nSee ~\\eqref{eq:e}.'],
    ['two rows are gathered', '$$\na \\\\\nb\n$$', '\\[\n\\begin{gathered}\na \\\\\nb\n\\end{gathered}\n\\]'],
    ['an environment is printed unchanged', '\\begin{align}\na &= b\n\\end{align}', '\\begin{align}\na &= b\n\\end{align}'],
    ['a list', '- one\n- two', '\\begin{itemize}\n  \\item one\n  \\item two\n\\end{itemize}'],
    ['Greek letters and symbols of the text are drawn in math', 'Let α ≤ Β ⇒ x ∈ ℝ.', 'Let \\ensuremath{\\alpha} \\ensuremath{\\leq} \\ensuremath{\\mathrm{B}} \\ensuremath{\\Rightarrow} x \\ensuremath{\\in} \\ensuremath{\\mathbb{R}}.'],
    ['a list item that begins with a bracket keeps it as text', '- [draft] one', '\\begin{itemize}\n  \\item {}[draft] one\n\\end{itemize}'],
    ['a list item that begins with a blank and a bracket keeps it as text', '- &#32;[a] b', '\\begin{itemize}\n  \\item {} [a] b\n\\end{itemize}'],
    ['a line break before a bracket keeps it as text', 'a  \n[b] c', 'a\\\\{}\n[b] c'],
    ['a theorem body that begins with a bracket keeps it as text', ':::remark\n[a] b\n:::', '\\begin{remark}\n{}[a] b\n\\end{remark}'],
    ['a task list keeps each item\'s box, ticked or not', '- [x] done\n- [ ] [to] do', '\\begin{itemize}\n  \\item $\\boxtimes$ done\n  \\item $\\square$ {}[to] do\n\\end{itemize}'],
    ['a loose task list keeps them too', '1. [X] done\n\n2. [ ] to do', '\\begin{enumerate}\n  \\item $\\boxtimes$ done\n  \\item $\\square$ to do\n\\end{enumerate}'],
  ])('%s', (_, markdown, expected) => {
    expect(body(toLatex(markdown, '').tex)).toBe(expected);
  });

  it('numbers a text with CRLF line ends as the same text with LF line ends', () => {
    const lines = ['$$', 'a = 1 \\label{x}', '$$', '', ':::theorem T {#t}', 'Body', ':::', '', 'See [@x] and [@t].', ''];
    expect(toLatex(lines.join('\r\n'), 'T').tex).toBe(toLatex(lines.join('\n'), 'T').tex);
    expect(toLatex(lines.join('\r\n'), 'T').tex).toContain('See ~\\eqref{x} and Theorem~\\ref{t}.');
  });

  it('drops a first heading equal to the title and keeps one that differs', () => {
    expect(body(toLatex('# My paper\n\ntext', ' My paper ').tex)).toBe('text');
    expect(body(toLatex('# Other\n\ntext', 'My paper').tex)).toBe('\\section{Other}\n\ntext');
  });

  it('groups plain citations and gives a located one its own command', () => {
    const markdown = 'See [@a; @b, p. 7; @c] and [@a; @c].\n\n[@a]: A.\n[@b]: B.\n[@c]: C.';
    expect(body(toLatex(markdown, '').tex).split('\n')[0]).toBe('See \\cite{a}, \\cite[p. 7]{b}, \\cite{c} and \\cite{a,c}.');
  });

  it('warns once for two diagrams and once for raw HTML', () => {
    const { warnings } = toLatex('```mermaid\ngraph TD\n```\n\n```mermaid\ngraph LR\n```\n\n<div>x</div>', '');
    expect(warnings).toEqual([LATEX_WARNINGS.diagram, LATEX_WARNINGS.html]);
  });

  it('declares the theorem kinds used, by style, and moves macro blocks to the preamble', () => {
    const { tex } = toLatex('$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$\n\n:::remark\nr\n:::\n\n:::lemma Key {#l}\n$x \\in \\R$\n:::\n\n:::proof\nq\n:::', 'T & more');
    expect(tex).toContain(
      '\\theoremstyle{plain}\n\\newtheorem{lemma}{Lemma}\n\\theoremstyle{remark}\n\\newtheorem{remark}{Remark}\n\n' +
        "% Macros (from the document's definition blocks)\n\\newcommand{\\R}{\\mathbb{R}}\n\n\\title{T \\& more}",
    );
    expect(body(tex)).toBe('\\begin{remark}\nr\n\\end{remark}\n\n\\begin{lemma}[Key]\\label{l}\n$x \\in \\R$\n\\end{lemma}\n\n\\begin{proof}\nq\n\\end{proof}');
    expect(tex.endsWith('\\end{document}\n')).toBe(true);
  });

  it('escapes every special character of running text', () => {
    expect(escapeLatex('\\{}$&#^_%~')).toBe('\\textbackslash{}\\{\\}\\$\\&\\#\\textasciicircum{}\\_\\%\\textasciitilde{}');
  });
});

// pdflatex itself is the judge of the export: the reference document must compile without an
// error or an undefined reference, and LaTeX must number every labelled equation as the preview does.
// Many spans on one long line: the export reads each character a bounded number of times, where
// a search to the end of the line from every span would read the line once per span.
describe('the export of one long line', () => {
  it.each([
    ['inline math', '$a$ ', 4000, '$a$'],
    ['math and citations in one paragraph', 'As shown in [@k1] the value $x_1$ grows [@k2, p. 3] and $y$ too. ', 400, '\\cite[p. 3]{k2}'],
    // Each a block of its own: every block asks where the line it starts on ends.
    ['display math blocks', '$$a$$ ', 4000, '\\[\na\n\\]'],
  ])('%s: each character is searched a bounded number of times', (_name, unit, count, shown) => {
    const text = `${unit.repeat(count)}\n\n[@k1]: First.\n[@k2]: Second.\n`;
    const { result, characters } = charactersSearched(() => toLatex(text, 'Line'));
    expect(result.tex).toContain(shown);
    expect(characters).toBeLessThan(64 * text.length);
  });
});

describe('the reference document through pdflatex', () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-latex-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('compiles twice cleanly, with the preview numbers in the .aux', () => {
    const markdown = referenceDocument();
    const { tex } = toLatex(markdown, 'Spectral estimates for discretised elliptic problems');
    writeFileSync(join(folder, 'paper.tex'), tex);
    // The figures the document shows: a one-pixel PNG each.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    mkdirSync(join(folder, 'figures'));
    for (let n = 1; n <= 12; n++) writeFileSync(join(folder, 'figures', `figure-${n}.png`), png);
    const run = () =>
      execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'paper.tex'], { cwd: folder, encoding: 'utf8', maxBuffer: 64 << 20 });
    run();
    const log = run();
    expect(log).not.toMatch(/^! /m);
    expect(log).not.toMatch(/undefined/i);
    expect(readFileSync(join(folder, 'paper.log'), 'utf8')).not.toMatch(/There were undefined references/);

    const aux = readFileSync(join(folder, 'paper.aux'), 'utf8');
    const numbers = new Map([...aux.matchAll(/\\newlabel\{([^}]*)\}\{\{([^}]*)\}/g)].map((m) => [m[1], m[2]]));
    const labels = analyzeEquations(markdown).labels;
    expect(labels.size).toBeGreaterThan(20);
    for (const [label, printed] of labels) expect(`(${numbers.get(label)})`, label).toBe(printed);
  }, 120_000);

  // A paragraph and a code span each far longer than the line pdflatex can read (200,000 bytes).
  it('compiles a paragraph and a code span longer than a line pdflatex reads, every word in order', () => {
    const words = Array.from({ length: 30_000 }, (_, i) => `w${i}`);
    const code = Array.from({ length: 30_000 }, (_, i) => `c${i}`);
    const { tex } = toLatex(`${words.join(' ')} and \`${code.join(' ')}\` end.\n`, 'Long');
    expect(Math.max(...tex.split('\n').map((line) => line.length))).toBeLessThanOrEqual(MAX_LATEX_LINE);
    writeFileSync(join(folder, 'long.tex'), tex);
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'long.tex'], { cwd: folder, encoding: 'utf8', maxBuffer: 64 << 20 });
    expect(log).not.toMatch(/^! /m);
    const printed = execFileSync('pdftotext', [join(folder, 'long.pdf'), '-'], { encoding: 'utf8', maxBuffer: 64 << 20 }).match(/\b[wc]\d+\b/g);
    expect(printed).toEqual([...words, ...code]);
  }, 300_000);

  // pdflatex judges the breaks: generated paragraphs, exported, typeset as they are and with their
  // lines broken short, print the same text in the same places.
  it('breaks lines only where pdflatex reads the line end as the space it replaces', () => {
    let seed = 2107;
    const next = (below: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % below;
    const pieces = [
      'word', 'two  spaces', '`code  with   runs`', '`a \\ b`', '$a \\, b$', '$\\alpha b$', '$a\\ b$', '**bold text**', '*it is*',
      '[a link](https://a.test/x)', 'a\\\\ b', '100%', '&', '#', '~', 'x_y', '[@k]', '\n', '  \n', 'Let α ≤ β.',
    ];
    const paragraph = () => Array.from({ length: 20 + next(40) }, () => pieces[next(pieces.length)]).join(' ').trim();
    const markdown = [
      ...Array.from({ length: 12 }, paragraph),
      `- ${paragraph()}\n- ${paragraph()}`,
      `> ${paragraph()}`,
      `$$ a + b ${'+ c '.repeat(12)}% a comment ${'that runs on '.repeat(6)}\n$$`,
      `\`\`\`\n${'code  line '.repeat(12)}\n\`\`\``,
      '[@k]: K. Author. A book. 2020.',
    ].join('\n\n');
    const { tex } = toLatex(markdown, 'Breaks');
    const broken = breakLongLines(tex, 24);
    expect(broken).not.toBe(tex);
    const printed = (file: string, text: string) => {
      writeFileSync(join(folder, `${file}.tex`), text);
      const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', `${file}.tex`], { cwd: folder, encoding: 'utf8' });
      expect(log).not.toMatch(/^! /m);
      return execFileSync('pdftotext', ['-bbox', join(folder, `${file}.pdf`), '-'], { encoding: 'utf8' }).replace(/^[\s\S]*<body>/, '');
    };
    expect(printed('broken', broken)).toBe(printed('whole', tex));
  }, 120_000);

  it('keeps hostile text as text: no brace, backslash or verbatim end in it reaches LaTeX', () => {
    const markdown = [
      '# Costs & {braces} \\input{x} 100% #1 ~ ^ _',
      '',
      'See [a link](https://a.test/}\\input{oops}%#) and ![a picture](https://a.test/{x}.png).',
      '',
      '![Caption with } \\ % # & {](f.png){#fig-a}',
      '',
      '```',
      '\\end{verbatim}\\input{oops}',
      '```',
      '',
      '> quote with \\textbf{raw}',
      '',
      'Table: Sizes { } \\ % # & {#tbl-s}',
      '',
      '| a & b | c |',
      '|---|---|',
      '| 1 % | \\ |',
    ].join('\n');
    const { tex } = toLatex(markdown, 'A \\title} {with} %markup');
    writeFileSync(join(folder, 'hostile.tex'), tex);
    writeFileSync(join(folder, 'f.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'hostile.tex'], { cwd: folder, encoding: 'utf8' });
    expect(log).not.toMatch(/^! /m);
    // The file that \\input{oops} would read is never asked for.
    expect(log).not.toMatch(/oops/);
    const text = execFileSync('pdftotext', [join(folder, 'hostile.pdf'), '-'], { encoding: 'utf8' });
    expect(text).toContain('\\end{verbatim}\\input{oops}'.replace('\\end', '\\ end'));
    expect(text).toContain('100%');
  }, 60_000);

  it('typesets Greek letters and mathematical symbols typed as text', () => {
    const markdown = '# Bounds for α and Ω\n\nLet λ ≤ μ ⇒ ∑ ≈ ∞, ∀ x ∈ ℝ, and `σ ≠ τ`.\n\n![Where φ ∝ ψ](f.png){#fig-g}\n';
    writeFileSync(join(folder, 'greek.tex'), toLatex(markdown, 'On ε and δ').tex);
    writeFileSync(join(folder, 'f.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'greek.tex'], { cwd: folder, encoding: 'utf8' });
    expect(log).not.toMatch(/^! /m);
    const text = execFileSync('pdftotext', [join(folder, 'greek.pdf'), '-'], { encoding: 'utf8' });
    for (const letter of ['ε', 'δ', 'α', 'λ', 'σ', 'τ', 'φ', 'ψ']) expect(text).toContain(letter);
  }, 60_000);

  it('numbers equations whose labels hold characters LaTeX reads as markup, or spaces, as the preview does', () => {
    const markdown = [
      '$$\na = 1 \\label{eq#1}\n$$',
      '\\begin{align}\nb &= 2 \\label{ spaced } \\\\\nc &= 3 \\label{x~y}\n\\end{align}',
      'See $\\eqref{eq#1}$, $\\eqref{spaced}$ and [@x~y].',
    ].join('\n\n');
    writeFileSync(join(folder, 'keys.tex'), toLatex(markdown, 'Keys').tex);
    const run = () => execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'keys.tex'], { cwd: folder, encoding: 'utf8' });
    run();
    expect(run()).not.toMatch(/^! /m);
    expect(readFileSync(join(folder, 'keys.log'), 'utf8')).not.toMatch(/There were undefined references/);
    expect(execFileSync('pdftotext', [join(folder, 'keys.pdf'), '-'], { encoding: 'utf8' })).toContain('See (1), (2) and (3).');
    expect([...analyzeEquations(markdown).labels.values()]).toEqual(['(1)', '(2)', '(3)']);
  }, 60_000);

  it('compiles display math inside table cells, numbered as the preview numbers it', () => {
    const markdown = [
      '$$a \\label{c1}$$',
      '| x | y |\n|---|---|\n| $$b \\label{c2}$$ | $$c$$ text |\n| \\begin{align}d \\label{c3}\\end{align} | 2 |',
      '$$e \\label{c4}$$',
      'See $\\eqref{c2}$ and $\\eqref{c3}$.',
    ].join('\n\n');
    writeFileSync(join(folder, 'cells.tex'), toLatex(markdown, 'Cells').tex);
    const run = () => execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'cells.tex'], { cwd: folder, encoding: 'utf8' });
    run();
    expect(run()).not.toMatch(/^! /m);
    const aux = readFileSync(join(folder, 'cells.aux'), 'utf8');
    const numbers = new Map([...aux.matchAll(/\\newlabel\{([^}]*)\}\{\{([^}]*)\}/g)].map((m) => [m[1], `(${m[2]})`]));
    expect(numbers).toEqual(analyzeEquations(markdown).labels);
  }, 60_000);

  it('numbers theorems, figures and tables inside list items and quotes as the preview does', () => {
    const markdown = [
      '- An item with a lemma:\n\n  :::lemma First {#l1}\n  Body.\n  :::',
      '> :::lemma Second {#l2}\n> Quoted.\n> :::',
      ':::lemma Third {#l3}\nBody.\n:::',
      '1. ![One](f.png){#f1}\n2. ![Two](f.png){#f2}',
      '![Three](f.png){#f3}',
      '- Table: Sizes {#t1}\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |',
      'Table: More {#t2}\n\n| c |\n|---|\n| 3 |',
      'See [@l1], [@l2], [@l3], [@f2], [@f3], [@t1] and [@t2].',
    ].join('\n\n');
    writeFileSync(join(folder, 'nested.tex'), toLatex(markdown, 'Nested').tex);
    writeFileSync(join(folder, 'f.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
    const run = () => execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'nested.tex'], { cwd: folder, encoding: 'utf8' });
    run();
    expect(run()).not.toMatch(/^! /m);
    const aux = readFileSync(join(folder, 'nested.aux'), 'utf8');
    const latex = new Map([...aux.matchAll(/\\newlabel\{([^}]*)\}\{\{([^}]*)\}/g)].map((m) => [m[1], m[2]]));
    const analysis = analyzeDocument(markdown);
    const labels = ['l1', 'l2', 'l3', 'f1', 'f2', 'f3', 't1', 't2'];
    const shown = analysis.resolve(labels.map((key) => ({ key }))).map((item) => ('text' in item ? item.text : item.kind));
    expect(shown).toEqual(['Lemma 1', 'Lemma 2', 'Lemma 3', 'Figure 1', 'Figure 2', 'Figure 3', 'Table 1', 'Table 2']);
    expect(shown.map((text) => text.split(' ')[1])).toEqual(labels.map((label) => latex.get(label)));
  }, 60_000);

  it('keeps square brackets of the text as text wherever LaTeX would read an optional argument', () => {
    const markdown = [
      ':::theorem Bound [after Hardy] here {#thm-b}\nBody.\n:::',
      ':::proof Of [x]\nDone.\n:::',
      '- [draft] needs work\n- plain',
      'Line one  \n[see note] text',
      ':::remark\n[aside] b\n:::',
    ].join('\n\n');
    writeFileSync(join(folder, 'brackets.tex'), toLatex(markdown, 'Brackets').tex);
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'brackets.tex'], { cwd: folder, encoding: 'utf8' });
    expect(log).not.toMatch(/^! /m);
    const text = execFileSync('pdftotext', [join(folder, 'brackets.pdf'), '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    expect(text).toContain('Theorem 1 (Bound [after Hardy] here). Body.');
    // amsthm adds no full stop after a closing bracket.
    expect(text).toMatch(/Of \[x ?\] ?Done\./);
    expect(text).toContain('[draft] needs work');
    expect(text).toContain('Line one [see note] text');
    expect(text).toMatch(/Remark 1\. \[aside\] b/);
  }, 60_000);

  it('includes local images whose paths hold spaces or percent signs, and names a path it cannot include', () => {
    const included = ['my pic.png', 'a%b.png', 'x% y.png', 'sub dir/my%20pic.png', 'image %.png'];
    const refused = ['x#y.png', 'two  spaces.png'];
    mkdirSync(join(folder, 'sub dir'), { recursive: true });
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    for (const path of [...included, ...refused]) writeFileSync(join(folder, path), png);
    const markdown = [...included, ...refused].map((path, i) => `Image ${i} ![](<${path}>) inline.\n\n![](<./${path}>)`).join('\n\n');
    const { tex, warnings } = toLatex(markdown, 'Paths');
    expect(warnings).toEqual(refused.map((path) => LATEX_WARNINGS.unreadablePath(path)));
    writeFileSync(join(folder, 'paths.tex'), tex);
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'paths.tex'], { cwd: folder, encoding: 'utf8' });
    expect(log).not.toMatch(/^! /m);
    // pdfTeX names every graphic it embeds, each once.
    const used = [...readFileSync(join(folder, 'paths.log'), 'utf8').matchAll(/<use ([^>]*)>/g)].map((m) => m[1]);
    expect([...new Set(used)].sort()).toEqual([...included].sort());
  }, 60_000);

  it('knows which commands of the equation typesetter the packages of the article leave undefined, as pdflatex finds them', () => {
    // Every command the typesetter knows, asked of pdflatex under the article's own preamble.
    const { tex } = toLatex('', 'Commands');
    const checks = [...MATHJAX_COMMANDS].map((name) => `\\@ifundefined{${name}}{\\typeout{UNDEFINED ${name}}}{}`);
    writeFileSync(join(folder, 'commands.tex'), `${tex.slice(0, tex.indexOf('\\begin{document}'))}\\begin{document}\n\\makeatletter\n${checks.join('\n')}\n\\end{document}\n`);
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'commands.tex'], { cwd: folder, encoding: 'utf8' });
    const undefinedNames = [...log.matchAll(/^UNDEFINED (\S+)$/gm)].map((match) => match[1]);
    expect(undefinedNames).toContain('mathscr');
    expect(new Set(undefinedNames)).toEqual(UNDEFINED_IN_ARTICLE);
  }, 60_000);

  it('names each command the equations use that the article leaves undefined, once, and no other', () => {
    const markdown = [
      'A $\\mathscr{F}$ over $\\mathbb{R}$, again $\\mathscr{F}$.',
      '$$\n\\cancel{x} + \\boxed{y} + \\G\n$$',
      '| a |\n|---|\n| $\\ce{H2O}$ |',
      '$$\n\\newcommand{\\G}{\\mathscr{G}}\n\\newcommand{\\color}[2]{#2}\n$$',
      'Red $\\color{red}{x}$ and `\\unicode` as code.',
    ].join('\n\n');
    const { tex, warnings } = toLatex(markdown, 'Packages');
    expect(warnings).toEqual(['mathscr', 'cancel', 'ce'].map((name) => LATEX_WARNINGS.undefinedCommand(name)));
    // pdflatex stops at the article; with those three defined it compiles.
    const compile = (file: string, text: string) => {
      writeFileSync(join(folder, `${file}.tex`), text);
      try {
        return execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', `${file}.tex`], { cwd: folder, encoding: 'utf8' });
      } catch (error) {
        return String((error as { stdout: string }).stdout);
      }
    };
    expect(compile('packages', tex)).toMatch(/^! Undefined control sequence/m);
    const defined = '\\newcommand{\\mathscr}{\\mathcal}\\newcommand{\\cancel}[1]{#1}\\newcommand{\\ce}[1]{#1}\n\\begin{document}';
    expect(compile('packages-defined', tex.replace('\\begin{document}', defined))).not.toMatch(/^! /m);
  }, 60_000);

  it('leaves numbering formats out of the preamble, so that LaTeX numbers every label as the preview does', () => {
    const markdown = [
      '$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$',
      '## Results',
      '$$\na = 1 \\label{eq:a}\n$$',
      ':::theorem Main {#thm:a}\nFor $x \\in \\R$.\n:::',
      '![A plot](f.png){#fig:a}',
      'Table: Sizes {#tab:a}\n\n| a |\n|---|\n| 1 |',
      '\\begin{align}\nb &= 2 \\label{eq:b} \\\\\nc &= 3 \\label{eq:c}\n\\end{align}',
      '## Appendix',
      '$$\n\\renewcommand{\\theequation}{A.\\arabic{equation}}\n\\renewcommand\\thefigure{A\\arabic{figure}}\n\\def\\thetable{A\\arabic{table}}\n' +
        '\\renewcommand{\\thetheorem}{A\\arabic{theorem}}\n\\newcommand{\\C}{\\mathbb{C}}\n$$',
      '$$\nd = 4 \\label{eq:d}\n$$',
      ':::theorem {#thm:b}\nOther.\n:::',
      '![Another](f.png){#fig:b}',
      'Table: More {#tab:b}\n\n| b |\n|---|\n| 2 |',
      'See [@eq:a], [@eq:d], [@thm:b], [@fig:b] and [@tab:b].',
    ].join('\n\n');
    const { tex, warnings } = toLatex(markdown, 'Formats');
    expect(tex).toContain("% Macros (from the document's definition blocks)\n\\newcommand{\\R}{\\mathbb{R}}\n\\newcommand{\\C}{\\mathbb{C}}\n\n");
    expect(tex).not.toMatch(/\\the(?:equation|figure|table|theorem)/);
    expect(warnings).toEqual([
      LATEX_WARNINGS.numberingFormat('\\renewcommand{\\theequation}'),
      LATEX_WARNINGS.numberingFormat('\\renewcommand{\\thefigure}'),
      LATEX_WARNINGS.numberingFormat('\\def\\thetable'),
      LATEX_WARNINGS.numberingFormat('\\renewcommand{\\thetheorem}'),
    ]);
    writeFileSync(join(folder, 'formats.tex'), tex);
    writeFileSync(join(folder, 'f.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'));
    const run = () => execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'formats.tex'], { cwd: folder, encoding: 'utf8' });
    run();
    expect(run()).not.toMatch(/^! /m);
    const aux = readFileSync(join(folder, 'formats.aux'), 'utf8');
    const latex = new Map([...aux.matchAll(/\\newlabel\{([^}]*)\}\{\{([^}]*)\}/g)].map((m) => [m[1], m[2]]));
    const analysis = analyzeDocument(markdown);
    const labels = ['eq:a', 'eq:b', 'eq:c', 'eq:d', 'thm:a', 'thm:b', 'fig:a', 'fig:b', 'tab:a', 'tab:b'];
    const shown = analysis.resolve(labels.map((key) => ({ key }))).map((item) => ('text' in item ? item.text.replace(/^\D*\(?|\)$/g, '') : item.kind));
    expect(shown).toEqual(['1', '2', '3', '4', '1', '2', '1', '2', '1', '2']);
    expect(labels.map((label) => latex.get(label))).toEqual(shown);
  }, 60_000);

  // LaTeX nests six list environments at most, quotes among them, and four of each list kind.
  it.each([
    ['bullets', ['-', '-', '-', '-', '-', '-', '-', '-']],
    ['numbers', ['1.', '1.', '1.', '1.', '1.', '1.', '1.', '1.']],
    ['numbers and bullets in turn', ['1.', '-', '1.', '-', '1.', '-', '1.', '-']],
    ['bullets inside three quotes', ['>', '>', '>', '-', '-', '-', '-', '-']],
    ['eight quotes', ['>', '>', '>', '>', '>', '>', '>', '>']],
  ])('compiles lists and quotes nested eight deep (%s), each level right of the one above while LaTeX nests them', (name, markers) => {
    // Two items a level, the second holding the next level: "depthN first", "depthN second".
    let markdown = '';
    let indent = '';
    markers.forEach((marker, i) => {
      const word = `depth${i + 1}`;
      if (marker === '>') {
        indent += '> ';
        markdown += `${indent}${word} first\n${indent}\n`;
      } else {
        markdown += `${indent}${marker} ${word} first\n${indent}${marker} ${word} second\n`;
        indent += ' '.repeat(marker.length + 1);
      }
    });
    const file = `nested-${name.replace(/\W+/g, '-')}`;
    writeFileSync(join(folder, `${file}.tex`), toLatex(markdown, 'Nested').tex);
    const log = execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', `${file}.tex`], { cwd: folder, encoding: 'utf8' });
    expect(log).not.toMatch(/^! /m);
    const printed = execFileSync('pdftotext', ['-bbox', join(folder, `${file}.pdf`), '-'], { encoding: 'utf8' });
    // Every level's label is one LaTeX knows: none is printed as a word of its own (the "fi"
    // ligature comes out of the PDF as a control character, left out here).
    const stray = [...printed.matchAll(/<word [^>]*>([^<]*)</g)]
      .map((w) => w[1].replace(/[^\x20-\x7e]/g, ''))
      .filter((w) => /[a-z]/i.test(w) && !/^(Nested|depth\d|(fi)?rst|second|\([a-z]\)|[ivx]+\.|[A-Z]\.)$/.test(w));
    expect(stray).toEqual([]);
    const words = [...printed.matchAll(/xMin="([\d.]+)"[^>]*>(depth\d)</g)];
    const left = (word: string) => Math.min(...words.filter((w) => w[2] === word).map((w) => Number(w[1])));
    const lists = markers.filter((m) => m !== '>').length;
    expect(words.length).toBe(2 * lists + (markers.length - lists));
    // Six environments nest visibly; the levels below stay inside the sixth.
    for (let depth = 2; depth <= 6; depth++) expect(left(`depth${depth}`), `depth${depth}`).toBeGreaterThan(left(`depth${depth - 1}`));
    for (const depth of [7, 8]) expect(left(`depth${depth}`), `depth${depth}`).toBeGreaterThanOrEqual(left('depth6'));
  }, 60_000);
});
