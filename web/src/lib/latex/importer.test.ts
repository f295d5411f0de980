import { describe, expect, it } from 'vitest';
import { newLatexTemplate } from '../document/latex-template';
import { analyzeDocument } from '../document/science/analysis';
import { scanCitationGroups } from '../document/science/citations';
import { charactersRead } from '../document/testing/searched';
import { isDefinitionsOnly } from '../document/math/tex';
import { latexToMarkdown, MAX_NESTING } from './importer';
import { importerWarnings as w } from './vocabulary';

const md = (latex: string) => latexToMarkdown(latex).markdown;
const warnings = (latex: string) => latexToMarkdown(latex).warnings;
const BT = '`';

describe('characters', () => {
  it.each([
    ['quotes and dashes', "``a'' --- b -- c `d' e's", '“a” — b – c ‘d\' e\'s'],
    ['tilde is a space', 'a~b', 'a b'],
    ['Markdown characters are escaped', 'a*b_c [d] <e>', 'a\\*b\\_c \\[d\\] \\<e>'],
    ['a hash at a line start', '# not a heading\nx # y', '\\# not a heading\nx # y'],
    ['comments end the line', '50% rest\n50\\% kept', '50\n50% kept'],
    ['a comment-only line goes', 'a\n  % note\nb', 'a\nb'],
    ['blank lines become one', 'a\n\n\n   \n\nb\nc', 'a\n\nb\nc'],
    ['leading blanks of lines go', '   a\n\t b', 'a\nb'],
    ['stray closing braces go', 'a}b', 'ab'],
    ['groups are converted', 'a{b{c}}d', 'abcd'],
  ])('%s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });
});

describe('symbols and accents', () => {
  it.each([
    ['special letters', '\\ss{} \\o \\AE\\ \\l{}', 'ß ø Æ ł'],
    ['logos', '\\TeX{} and \\LaTeX', 'TeX and LaTeX'],
    ['text symbols', '\\ldots \\S \\P \\copyright \\dag \\ddag \\textendash \\textemdash \\euro', '… § ¶ © † ‡ – — €'],
    ['quotes by name', '\\textquoteleft{}a\\textquoteright{} \\textquotedblleft{}b\\textquotedblright', '‘a’ “b”'],
    ['escaped characters', '\\% \\& \\# \\_ \\{ \\} \\$', '% & \\# \\_ { } \\$'],
    ['spacing commands', 'a\\,b\\;c\\:d\\ e\\!f\\-g\\@h\\/i', 'a b c d efghi'],
    ['a double bar', 'a\\|b', 'a‖b'],
    ['one-character accents', "\\'e \\`a \\^o \\\"u \\~n \\=a \\.z", 'é à ô ü ñ ā ż'],
    ['accents on groups and dotless letters', "\\'{e} {\\\"o} \\'{\\i} \\^\\j", 'é ö í ĵ'],
    ['letter accents take a braced letter', '\\c{c} \\v{s} \\u{a} \\H{o} \\r{a} \\k{e}', 'ç š ă ő å ę'],
    ['the bare signs', '\\~{} and \\^{}', '~ and ^'],
    ['a backslash and line breaks', 'a\\textbackslash{}b\\\\c\\newline{}d', 'a\\\\b\nc\nd'],
    ['a line break with spacing', 'a\\\\[2pt]b\\\\*c', 'a\nb\nc'],
  ])('%s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });
});

describe('formatting commands', () => {
  it.each([
    ['bold, italic, emphasis', '\\textbf{a} \\textit{b} \\emph{c} \\textsl{d}', '**a** *b* *c* *d*'],
    ['emphasis keeps blanks outside', 'x\\textbf{ a }y\\emph{ }z', 'x **a** y z'],
    ['typewriter as code', '\\texttt{a\\_b} \\texttt{\\textbf{c}}', '`a_b` `c`'],
    ['underline and scripts', '\\underline{u} \\uline{v} x\\textsuperscript{2} y\\textsubscript{i}', '<u>u</u> <u>v</u> x<sup>2</sup> y<sub>i</sub>'],
    ['declaration groups', '{\\bf a} {\\it b} {\\em c} {\\sl d} {\\tt e} {\\bfseries f}', '**a** *b* *c* *d* `e` **f**'],
    ['pass-through commands', '\\textrm{a} \\mbox{b} \\text{c} \\makebox[3cm][l]{d} \\fbox{e}', 'a b c d e'],
    ['dropped commands', '\\noindent a\\centering\\bigskip{} b\\label{x}', 'a b'],
    ['dropped with arguments', 'a\\vspace*{1em} b\\setcounter{page}{3} c\\hspace{2pt}', 'a b c'],
    ['links', '\\url{https://a.example/x} \\href{https://b.example}{the \\emph{site}}', '<https://a.example/x> [the *site*](https://b.example)'],
    ['a link address without a scheme', '\\url{my file.pdf}', '[my file.pdf](my%20file.pdf)'],
    ['a web address with blanks or angle brackets is no autolink', '\\url{https://a.example/a b} \\url{https://a.example/<x>}',
      '[https://a.example/a b](https://a.example/a%20b) [https://a.example/\\<x>](https://a.example/%3Cx%3E)'],
    ['footnotes', 'word\\footnote[2]{A note.}', 'word (A note.)'],
    ['images', '\\includegraphics[width=3cm]{fig/a b.png}', '![](fig/a%20b.png)'],
    ['parentheses in addresses', '\\href{https://a.org/x(}{l} \\url{a)b} \\includegraphics{fig(1).png}',
      '[l](https://a.org/x%28) [a)b](a%29b) ![](fig%281%29.png)'],
    ['paragraph and item outside a list', 'a\\par b\\item c', 'a\n\nb c'],
    ['captions outside floats', '\\caption[short]{Long}', '*Long*'],
  ])('%s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });
});

describe('sections and the title', () => {
  it.each([
    ['headings', '\\section{A}\\subsection*{B}\\subsubsection[s]{C}', '## A\n\n### B\n\n#### C'],
    ['part and chapter', '\\part{P}\\chapter{C}', '## P\n\n## C'],
    ['run-in paragraphs', '\\paragraph{Idea.}text\n\\subparagraph{More}x', '**Idea.** text\n\n**More** x'],
    ['a label after a heading goes', '\\section{A}\n\\label{s:a} text', '## A\n\ntext'],
    ['maketitle writes title and author', '\\title{T}\\author{A \\and B}\\maketitle x', '# T\n\n*A, B*\n\nx'],
    ['a title without maketitle heads the text', '\\title{The \\emph{T}}\ntext', '# The T\n\ntext'],
    ['the preamble is read, not shown', '\\documentclass{article}\\title{T}\\foo\\begin{document}body\\end{document}after', '# T\n\nbody'],
  ])('%s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });

  it('answers the plain title', () => {
    expect(latexToMarkdown('\\title{A \\textbf{bold}\n title}').title).toBe('A bold title');
    expect(latexToMarkdown('no title').title).toBe('');
  });
});

describe('math and definitions', () => {
  it.each([
    ['inline math stays', '$a_b$ and \\(c^*\\)', '$a_b$ and $c^*$'],
    ['display math', 'a $$ x \\label{e} $$ b \\[ y \\] c', 'a\n\n$$\nx \\label{e}\n$$\n\nb\n\n$$\ny\n$$\n\nc'],
    ['display environments stay whole', 'a\n\\begin{align*} x &= 1 \\\\ y &= 2 \\end{align*}\nb', 'a\n\n\\begin{align*} x &= 1 \\\\ y &= 2 \\end{align*}\n\nb'],
    ['math environments', '\\begin{displaymath} x \\end{displaymath} \\begin{math}y\\end{math}', '$$\nx\n$$\n\n$y$'],
    ['eqnarray becomes align', '\\begin{eqnarray} a & = & b \\end{eqnarray}', '\\begin{align} a &= b \\end{align}'],
    ['an unclosed dollar runs to the end', 'a $x + y', 'a $x + y$'],
    ['escaped dollars are text', 'costs \\$5 and \\$6', 'costs \\$5 and \\$6'],
    [
      'definitions join one block after the title',
      '\\newcommand{\\R}{\\mathbb{R}}\\title{T}\\begin{document}\\maketitle\n$\\R$ \\renewcommand*{\\C}[1]{#1}\\newcommand{\\R}{\\mathbb{R}}\\end{document}',
      '# T\n\n$$\n\\newcommand{\\R}{\\mathbb{R}}\n\\renewcommand*{\\C}[1]{#1}\n$$\n\n$\\R$',
    ],
    ['definitions with only a title line', '\\title{T}\\def\\x{1}', '# T\n\n$$\n\\def\\x{1}\n$$'],
    ['definitions without a title go first', 'text \\DeclareMathOperator{\\tr}{tr}', '$$\n\\DeclareMathOperator{\\tr}{tr}\n$$\n\ntext'],
  ])('%s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });
});

describe('math left open', () => {
  const paragraph = 'at the end of its paragraph';
  it.each([
    [
      'an equation before a section',
      '\\begin{equation}\nE = mc^2 \\label{e}\n\\section{Next}\nText \\eqref{e}.',
      '\\begin{equation}\nE = mc^2 \\label{e}\n\\end{equation}\n\n## Next\n\nText $\\eqref{e}$.',
      [w.unclosedMath('\\begin{equation}', 'E = mc^2 \\label{e}', 'before \\section')],
    ],
    [
      'an align at a blank line, past its spaced row break',
      '\\begin{align}\na &= b \\\\[2pt]\nc &= d\n\nText',
      '\\begin{align}\na &= b \\\\[2pt]\nc &= d\n\\end{align}\n\nText',
      [w.unclosedMath('\\begin{align}', 'a &= b \\\\[2pt] c &= d', paragraph)],
    ],
    [
      'a gather* before a figure, past an environment math holds',
      '\\begin{gather*} \\begin{aligned} a \\end{aligned} \\begin{figure}\\includegraphics{p.png}\\caption{P}\\label{f}\\end{figure}',
      '\\begin{gather*} \\begin{aligned} a \\end{aligned}\n\\end{gather*}\n\n![P](p.png){#f}',
      [w.unclosedMath('\\begin{gather*}', '\\begin{aligned} a \\end{aligned}', 'before \\begin{figure}')],
    ],
    [
      'a multline before a theorem',
      '\\begin{multline} a \\\\ b \\begin{lemma}L\\end{lemma}',
      '\\begin{multline} a \\\\ b\n\\end{multline}\n\n:::lemma\nL\n:::',
      [w.unclosedMath('\\begin{multline}', 'a \\\\ b', 'before \\begin{lemma}')],
    ],
    [
      'an equation before the next one',
      '\\begin{equation} a \\begin{equation} b \\end{equation}',
      '\\begin{equation} a\n\\end{equation}\n\n\\begin{equation} b \\end{equation}',
      [w.unclosedMath('\\begin{equation}', 'a', 'before \\begin{equation}')],
    ],
    [
      'an equation inside a theorem',
      '\\begin{theorem}Then \\begin{equation} x \\end{theorem} after',
      ':::theorem\nThen\n\n\\begin{equation} x\n\\end{equation}\n:::\n\nafter',
      [w.unclosedMath('\\begin{equation}', 'x', 'where the text that holds it ends')],
    ],
    [
      'an equation at the end of the text',
      'a \\begin{equation}\\label{last} x',
      'a\n\n\\begin{equation}\\label{last} x\n\\end{equation}',
      [w.unclosedMath('\\begin{equation}', '\\label{last} x', 'where the text that holds it ends')],
    ],
    [
      'eqnarray',
      '\\begin{eqnarray} a &=& b\n\nc',
      '\\begin{align} a &= b\\end{align}\n\nc',
      [w.unclosedMath('\\begin{eqnarray}', 'a &=& b', paragraph), w.eqnarray],
    ],
    ['displaymath', '\\begin{displaymath} x\n\ny', '$$\nx\n$$\n\ny', [w.unclosedMath('\\begin{displaymath}', 'x', paragraph)]],
    ['math', 'a \\begin{math} x\n\nb', 'a $x$\n\nb', [w.unclosedMath('\\begin{math}', 'x', paragraph)]],
    ['\\[ before a subsection', '\\[ x + y\n\\subsection{S}', '$$\nx + y\n$$\n\n### S', [w.unclosedMath('\\[', 'x + y', 'before \\subsection')]],
    ['\\[ in a list item', '\\begin{itemize}\\item \\[ x \\item b\\end{itemize}', '- $$\n  x\n  $$\n- b', [w.unclosedMath('\\[', 'x', 'where the text that holds it ends')]],
    [
      'an equation in a list item',
      '\\begin{itemize}\\item a \\begin{equation} x\n\\item b\n\\end{itemize}',
      '- a\n  \\begin{equation} x\n  \\end{equation}\n- b',
      [w.unclosedMath('\\begin{equation}', 'x', 'where the text that holds it ends')],
    ],
    ['$$ at a blank line, past an escaped dollar', 'a $$ x \\text{\\$$} \n\nb', 'a\n\n$$\nx \\text{\\$$}\n$$\n\nb', [w.unclosedMath('$$', 'x \\text{\\$$}', paragraph)]],
    ['$ at a blank line', 'a $x + y\n\nb', 'a $x + y$\n\nb', [w.unclosedMath('$', 'x + y', paragraph)]],
    ['\\( at \\par', 'a \\( x \\par b', 'a $x$\n\nb', [w.unclosedMath('\\(', 'x', paragraph)]],
    [
      'long math is quoted by its start',
      `\\[ ${'x + '.repeat(20)}y\n\n`,
      `$$\n${'x + '.repeat(20)}y\n$$`,
      [w.unclosedMath('\\[', `${'x + '.repeat(10).trimEnd()}…`, paragraph)],
    ],
  ])('%s ends where the text shows', (_, latex, expected, expectedWarnings) => {
    expect(latexToMarkdown(latex)).toEqual({ markdown: expected, title: '', warnings: expectedWarnings });
  });

  it.each([
    [
      '\\[ past a blank line and a section, before the next display\'s \\]',
      'A \\[ x \n\n\\section{B} \\[ y \\] z\n',
      'A\n\n$$\nx\n$$\n\n## B\n\n$$\ny\n$$\n\nz',
      [w.unclosedMath('\\[', 'x', paragraph)],
    ],
    [
      '$$ past a blank line, before the next pair',
      'Text $$ a + b\n\nMore text $$ c $$ end.\n',
      'Text\n\n$$\na + b\n$$\n\nMore text\n\n$$\nc\n$$\n\nend.',
      [w.unclosedMath('$$', 'a + b', paragraph)],
    ],
    ['\\( past a blank line, before the next one\'s \\)', 'a \\( x\n\nb \\( y \\) c', 'a $x$\n\nb $y$ c', [w.unclosedMath('\\(', 'x', paragraph)]],
    ['\\( before another \\(', 'a \\( x \\( y \\) c', 'a $x$ $y$ c', [w.unclosedMath('\\(', 'x', 'before \\(')]],
    ['$ past a blank line, before the next pair', 'a $x\n\nb $y$ c', 'a $x$\n\nb $y$ c', [w.unclosedMath('$', 'x', paragraph)]],
    ['$ past \\par', 'a $x \\par b $y$', 'a $x$\n\nb $y$', [w.unclosedMath('$', 'x', paragraph)]],
    ['$ before a section', 'a $x \\section{S} b $y$', 'a $x$\n\n## S\n\nb $y$', [w.unclosedMath('$', 'x', 'before \\section')]],
    ['\\[ whose \\] stands after a blank line', 'a \\[ x\n\nb\\] c', 'a\n\n$$\nx\n$$\n\nb c', [w.unclosedMath('\\[', 'x', paragraph), w.strayClosing('\\]')]],
    ['\\( whose \\) stands after a blank line', 'a \\( x\n\nb\\) c', 'a $x$\n\nb c', [w.unclosedMath('\\(', 'x', paragraph), w.strayClosing('\\)')]],
    [
      'an align whose \\end stands after a blank line and a section',
      '\\begin{align} a &= b\n\n\\section{S} c\\end{align} d',
      '\\begin{align} a &= b\n\\end{align}\n\n## S\n\nc d',
      [w.unclosedMath('\\begin{align}', 'a &= b', paragraph), w.strayClosing('\\end{align}')],
    ],
    [
      'an equation before the next one, both closed by the last \\end',
      '\\begin{equation} a \\begin{equation} b \\end{equation} \\end{equation}',
      '\\begin{equation} a\n\\end{equation}\n\n\\begin{equation} b \\end{equation}',
      [w.unclosedMath('\\begin{equation}', 'a', 'before \\begin{equation}'), w.strayClosing('\\end{equation}')],
    ],
    [
      'an eqnarray whose \\end stands after a blank line',
      '\\begin{eqnarray} a &=& b\n\nc \\end{eqnarray}',
      '\\begin{align} a &= b\\end{align}\n\nc',
      [w.unclosedMath('\\begin{eqnarray}', 'a &=& b', paragraph), w.eqnarray, w.strayClosing('\\end{eqnarray}')],
    ],
    [
      'a displaymath whose \\end stands after a blank line',
      '\\begin{displaymath} x\n\ny\\end{displaymath}',
      '$$\nx\n$$\n\ny',
      [w.unclosedMath('\\begin{displaymath}', 'x', paragraph), w.strayClosing('\\end{displaymath}')],
    ],
    ['a math whose \\end stands after a blank line', 'a \\begin{math} x\n\nb\\end{math} c', 'a $x$\n\nb c', [w.unclosedMath('\\begin{math}', 'x', paragraph), w.strayClosing('\\end{math}')]],
    ['closing marks that close nothing', 'a\\] b\\) c\\end{align*} d', 'a b c d', [w.strayClosing('\\]'), w.strayClosing('\\)'), w.strayClosing('\\end{align*}')]],
    [
      '\\[ whose \\] stands after a figure, which keeps its label',
      'a \\[ x\n\n\\begin{figure}\\includegraphics{p.png}\\caption{P}\\label{f}\\end{figure}\nsee \\ref{f} and \\[ y \\]',
      'a\n\n$$\nx\n$$\n\n![P](p.png){#f}\n\nsee [@f] and\n\n$$\ny\n$$',
      [w.unclosedMath('\\[', 'x', paragraph)],
    ],
    [
      '\\[ left open in a theorem, a \\] after it',
      '\\begin{lemma} \\[ x \\end{lemma}\nHence\\label{h} by \\ref{h} and \\[ y \\]',
      ':::lemma\n$$\nx\n$$\n:::\n\nHence by [@h] and\n\n$$\ny\n$$',
      [w.unclosedMath('\\[', 'x', 'where the text that holds it ends')],
    ],
    [
      '$ in a list item, closed in the next',
      '\\begin{itemize}\\item a $x\n\\item b $y$\\end{itemize}',
      '- a $x$\n- b $y$',
      [w.unclosedMath('$', 'x', 'where the text that holds it ends')],
    ],
    [
      '$ in a list item, past a blank line',
      '\\begin{itemize}\\item a $x\n\nmore\n\\item b $y$\\end{itemize}',
      '- a $x$\n  more\n- b $y$',
      [w.unclosedMath('$', 'x', paragraph)],
    ],
    [
      '$ in a list item, closed after the next \\item',
      '\\begin{itemize}\\item $a \\item b$ c\\end{itemize}',
      '- $a$\n- b$c$',
      [w.unclosedMath('$', 'a', 'where the text that holds it ends'), w.unclosedMath('$', 'c', 'where the text that holds it ends')],
    ],
    [
      'a subequations group left open, before a section',
      '\\begin{subequations}\\begin{align} a \\end{align}\n\n\\section{S}',
      '\\begin{subequations}\\begin{align} a \\end{align}\n\\end{subequations}\n\n## S',
      [w.unclosedMath('\\begin{subequations}', '\\begin{align} a \\end{align}', 'before \\section')],
    ],
  ])('%s ends at what math cannot hold', (_, latex, expected, expectedWarnings) => {
    expect(latexToMarkdown(latex)).toEqual({ markdown: expected, title: '', warnings: expectedWarnings });
  });

  it.each([
    ['a row break with spacing', '\\begin{align} a \\\\[2pt] b \\end{align}'],
    ['inline math in text inside a display', '\\[ a \\text{if \\(x\\) and $y$} \\]', '$$\na \\text{if \\(x\\) and $y$}\n$$'],
    ['two inline spans side by side', '$a$$b$'],
    ['a subequations group of displays and blank lines', '\\begin{subequations}\\label{g}\n\\begin{align} a \\end{align}\n\n\\begin{equation} b \\end{equation}\n\\end{subequations}'],
    ['a comment inside an equation', '\\begin{equation} a \\begin{comment} b \\end{comment} \\end{equation}'],
    ['commands whose names begin with \\par', '$\\partial f$ and $a \\parallel b$, \\(\\partial_x u\\)', '$\\partial f$ and $a \\parallel b$, $\\partial_x u$'],
  ])('%s is no stop', (_, latex, expected = latex) => {
    expect(latexToMarkdown(latex)).toEqual({ markdown: expected, title: '', warnings: [] });
  });

  it('ends no display at commands whose names begin with \\par, \\item or \\section, and names those the equations lack', () => {
    const latex = '\\begin{equation} \\partial \\parbox{x} \\itemsep \\sectionsign \\par@x \\end{equation}';
    expect(latexToMarkdown(latex)).toEqual({ markdown: latex, title: '', warnings: ['parbox', 'itemsep', 'sectionsign', 'par'].map(w.unknownMathCommand) });
  });

  it('keeps its own labels, and leaves those after it to what they label', () => {
    const latex = '\\begin{equation} x \\label{e}\n\n\\section{S}\\label{s:s}\nSee \\ref{e} and \\ref{s:s}.';
    expect(md(latex)).toBe('\\begin{equation} x \\label{e}\n\\end{equation}\n\n## S\n\nSee $\\ref{e}$ and “S”.');
  });

  it.each([
    ['equations', '\\begin{equation} x\n\n'],
    ['aligns inside a closed one at the end', '\\begin{align} x\n\n'],
    ['\\[', '\\[ x\n\n'],
    ['\\( in one paragraph', '\\( x '],
  ])('converts twenty thousand %s left open', (name, open) => {
    const count = 20_000;
    const latex = open.repeat(count) + (name.startsWith('aligns') ? '\\begin{align}y\\end{align}' : '');
    const result = latexToMarkdown(latex);
    expect(result.markdown.match(/x/g)).toHaveLength(count);
  }, BIG_INPUT_MS);

  it.each([
    ['\\[', '\\[ x\n\n', '\\]', '$$\nx\n$$'],
    ['\\(', '\\( x\n\n', '\\)', '$x$'],
    ['equations', '\\begin{equation} x\n\n', '\\end{equation}', '\\begin{equation} x\n\\end{equation}'],
  ])('converts twenty thousand %s whose closing marks all stand at the end', (name, open, close, each) => {
    const count = 20_000;
    const result = latexToMarkdown(open.repeat(count) + close.repeat(name === 'equations' ? count : 1));
    expect(result.markdown).toBe(Array<string>(count).fill(each).join('\n\n'));
    expect(result.warnings).toEqual([w.unclosedMath(open.trim().replace(/ x$/, ''), 'x', paragraph), w.strayClosing(close)]);
  }, BIG_INPUT_MS);

  it.each([
    ['$', '$x$ '],
    ['\\(', '\\(x\\) '],
    ['\\[', '\\[x\\] '],
    ['$$ and $', '$$x$$ $x$ '],
  ])('converts twenty thousand %s closed in one paragraph', (_, math) => {
    const count = 20_000;
    const result = latexToMarkdown(math.repeat(count));
    expect(result.warnings).toEqual([]);
    expect(result.markdown.match(/x/g)).toHaveLength(count * (math.match(/x/g)?.length ?? 0));
  }, BIG_INPUT_MS);
});

describe('citations and references', () => {
  const doc = (body: string) =>
    `\\begin{document}\\section{Intro}\\label{s:i}\n\\begin{equation}x\\label{e1}\\end{equation}\n$$ y \\label{e2} $$\n${body}\\end{document}`;
  const after = (body: string) => md(doc(body)).split('$$\n\n').at(-1);
  it.each([
    ['citations with a locator', '\\cite[p. 5]{a, b}', '[@a; @b, p. 5]'],
    ['the second bracket is the locator', '\\citep[see][ch. 2]{a}', '[@a, ch. 2]'],
    ['other cite commands', '\\citet{a} \\parencite{b} \\textcite{c,,}', '[@a] [@b] [@c]'],
    ['no keys give nothing', 'x\\cite{ , }y', 'xy'],
    ['a reference word is taken back', 'see Theorem~\\ref{t:main}', 'see [@t:main]'],
    ['reference words in any case', 'in fig.~\\ref{f} and TABLE \\ref{t} and Eq.\\eqref{e1}', 'in [@f] and [@t] and [@e1]'],
    ['an equation reference stays for the typesetter', 'see~\\eqref{e1} and \\ref{e2}', 'see $\\eqref{e1}$ and $\\ref{e2}$'],
    ['a section reference is its title', 'back to~\\ref{s:i}', 'back to “Intro”'],
    ['other references', '\\autoref{x} \\cref{a,b}', '[@x] [@a; @b]'],
    ['a word inside another word is kept', 'Subtable \\ref{x}', 'Subtable [@x]'],
  ])('%s', (_, body, expected) => {
    expect(after(body)).toBe(expected);
  });
});

describe('references after long text', () => {
  it('takes back the word wherever the output was cut', () => {
    for (const before of [900, 1020, 1030, 5000]) {
      const latex = `${'x'.repeat(before)} Theorem~\\ref{a} then Table \\ref{b}${' y'.repeat(600)} Fig.~\\ref{c}`;
      const result = md(latex);
      expect(result).toBe(`${'x'.repeat(before)} [@a] then [@b]${' y'.repeat(600)} [@c]`);
    }
  });
});

describe('commands the equations lack', () => {
  it('names a package\'s command that equations use, once, in the order met', () => {
    const latex = '\\usepackage{dsfont,bm}\n\\begin{document}\\textit{x} $\\mathds{1}_A$ and \\[\\bm{v} = \\mathds{E} x\\] \\begin{align}\\mathbbm{1}\\end{align}\\end{document}';
    expect(latexToMarkdown(latex).warnings).toEqual(['mathds', 'bm', 'mathbbm'].map(w.unknownMathCommand));
  });

  it.each([
    ['defined after it is used', '$\\R$ \\newcommand{\\R}{\\mathbb{R}}', []],
    ['defined inside math', '$\\newcommand{\\D}{d}$ $\\D x$ $\\def\\E{e}\\E$', []],
    ['used by a definition that is kept', '\\newcommand{\\one}{\\mathds{1}} $\\one$', [w.unknownMathCommand('mathds')]],
    ['used by a definition that is left out', '\\gdef\\g{\\mathds{1}}', [w.definitionNotRead('\\gdef\\g')]],
    ['made by a definition that is left out', '\\DeclarePairedDelimiter\\abs{\\lvert}{\\rvert} $\\abs{x}$', [w.definitionNotRead('\\DeclarePairedDelimiter{\\abs}')]],
    ['made by a malformed definition', '\\newcommand\\foo\n\n$\\foo$', [w.malformedDefinition('\\newcommand{\\foo}'), w.unsupportedCommand('foo')]],
    ['a row break before letters', '$$\\begin{aligned} a \\\\bb \\end{aligned}$$', []],
  ])('a command %s', (_, latex, expected) => {
    expect(latexToMarkdown(latex).warnings).toEqual(expected);
  });
});

describe('section labels', () => {
  it.each([
    ['inside its title', '\\section{Methods \\label{s:m}}', '## Methods'],
    ['inside a starred title after a short one', '\\subsection*[M]{Methods\\label{s:m}}', '### Methods'],
    ['second of two after its title', '\\section{Methods}\\label{s:x}\n\\label{s:m}', '## Methods'],
  ])('a reference to a section labelled %s prints its title', (_, section, heading) => {
    expect(latexToMarkdown(`${section}\nText.\n\nSee \\ref{s:m} and \\cref{s:m}.`)).toEqual({
      markdown: `${heading}\n\nText.\n\nSee “Methods” and “Methods”.`,
      title: '',
      warnings: [],
    });
  });
});

describe('the items of a list', () => {
  it('reads items that each stand in a group of their own, with their equations and citations', () => {
    const latex =
      '\\begin{itemize}{\\item First $x$ \\cite{a}}\n{\\item Second \\begin{equation}y\\label{e}\\end{equation}}\n{ \\item[Key] third {b} c} d\\end{itemize}';
    expect(latexToMarkdown(latex)).toEqual({
      markdown: '- First $x$ [@a]\n- Second\n  \\begin{equation}y\\label{e}\\end{equation}\n- **Key** third b c d',
      title: '',
      warnings: [],
    });
  });

  it.each([
    ['words', '\\begin{itemize}\nA lead-in with $x$ \\cite{k}:\\item a\n\\item b\n\\end{itemize}', '- a\n- b', 'A lead-in with $x$ [@k]:'],
    ['a list of no items', '\\begin{enumerate}Only text.\\end{enumerate}', '', 'Only text.'],
    ['many words', `\\begin{itemize}${'word '.repeat(20)}\\item a\\end{itemize}`, '- a', `${'word '.repeat(8).trimEnd()}…`],
    ['numbers of text', '\\begin{itemize}\\S 3 lists 2 pt sizes:\\item a\\end{itemize}', '- a', '§ 3 lists 2 pt sizes:'],
  ])('names text before the first item (%s), which it leaves out as LaTeX does', (_, latex, expected, quoted) => {
    expect(latexToMarkdown(latex)).toEqual({ markdown: expected, title: '', warnings: [w.textBeforeItem(quoted)] });
  });

  it.each([
    ['lengths and sizes', '\\begin{itemize}\\setlength{\\itemsep}{0pt}\\small\n\\item a\\end{itemize}'],
    ['the options of the list', '\\begin{enumerate}[label=(\\alph*), noitemsep]\n\\item a\\end{enumerate}'],
    ['a command of its own', '\\begin{itemize}\\tightlist\n\\item a\\end{itemize}'],
    ['lengths assigned as TeX assigns them', '\\begin{itemize}\\itemsep0pt\\parskip=0pt plus 1pt minus 1fil\\topsep -1 mm\n\\partopsep.5\\baselineskip\\itemindent = -2em\n\\item a\\end{itemize}'],
    ['a length and a number given without braces', '\\begin{enumerate}\\setlength\\itemsep{0pt}\\setcounter{enumi}{2}\\leftmargini=0pt\\interlinepenalty=100\n\\item a\\end{enumerate}'],
  ])('says nothing of settings before the first item (%s)', (_, latex) => {
    expect(latexToMarkdown(latex).markdown).toMatch(/^(- a|1\. a)$/);
    expect(latexToMarkdown(latex).warnings).toEqual([]);
  });
});

describe('environments', () => {
  it.each([
    ['itemize', '\\begin{itemize}\n\\item a\n\\item b\nmore\n\\end{itemize}', '- a\n- b\n  more'],
    ['enumerate numbers', '\\begin{enumerate}\\item a\\item b\\end{enumerate}', '1. a\n2. b'],
    ['description labels', '\\begin{description}\\item[Key] value\\end{description}', '- **Key** value'],
    [
      'nested lists nest',
      '\\begin{enumerate}\\item a\\begin{itemize}\\item x\\item y\\end{itemize}\\item b\\end{enumerate}',
      '1. a\n   - x\n   - y\n2. b',
    ],
    ['a group that opens with \\item is an item', '\\begin{itemize}\\item a{\\item}b\\end{itemize}', '- a\n- b'],
    ['an \\item elsewhere inside braces is text', '\\begin{itemize}\\item a{b \\item}c\\end{itemize}', '- ab c'],
    ['quotations', '\\begin{quote}a\n\nb\\end{quote}', '> a\n>\n> b'],
    ['abstract', '\\begin{abstract}\nWe show.\n\\end{abstract}', '**Abstract.** We show.'],
    ['pass-through environments', '\\begin{center}a\\end{center}\\begin{minipage}[t]{0.5\\textwidth}b\\end{minipage}', 'a\n\nb'],
    ['comment environment', 'a\\begin{comment}hidden\\end{comment}b', 'ab'],
    ['theorem with title and label', '\\begin{lemma}[Key]\\label{l1} Body.\\end{lemma}', ':::lemma Key {#l1}\nBody.\n:::'],
    ['short theorem names', '\\begin{thm}A\\end{thm}\\begin{defn}B\\end{defn}', ':::theorem\nA\n:::\n\n:::definition\nB\n:::'],
    ['proof', '\\begin{proof}[Proof of X] Done.\\end{proof}', ':::proof Proof of X\nDone.\n:::'],
    [
      'an equation label stays on the equation',
      '\\begin{theorem}Then \\begin{equation}x\\label{e}\\end{equation} holds.\\label{t}\\end{theorem}',
      ':::theorem {#t}\nThen\n\n\\begin{equation}x\\label{e}\\end{equation}\n\nholds.\n:::',
    ],
    [
      'a table with caption and label',
      '\\begin{table}\\caption{Data}\\label{t1}\\begin{tabular}{lcr}\\hline a & b & c\\\\ 1 & 2 & 3\\\\\\hline\\end{tabular}\\end{table}',
      'Table: Data {#t1}\n| a | b | c |\n|---|:-:|--:|\n| 1 | 2 | 3 |',
    ],
    [
      'a table with only a caption',
      '\\begin{table}[h]\\centering\\begin{tabular}{|l|}x\\\\\\end{tabular}\\caption{Only}\\end{table}',
      '*Only*\n\n| x |\n|---|',
    ],
    [
      'tabular column specifications',
      '\\begin{tabular}{@{}p{2cm}>{\\bfseries}c!{\\vrule}r@{}}a&b&c\\end{tabular}',
      '| a | b | c |\n|---|:-:|--:|',
    ],
    [
      'cells: escapes, pipes, multicolumn, padding',
      '\\begin{tabular}{llll}\\multicolumn{2}{c}{wide} & a\\&b \\\\ x|y & {p & q}\\end{tabular}',
      '| wide |  | a&b |  |\n|---|---|---|---|\n| x\\|y | p & q |  |  |',
    ],
    [
      'tabularx and longtable',
      '\\begin{tabularx}{\\linewidth}{lX}a&b\\\\\\endhead c&d\\end{tabularx}',
      '| a | b |\n|---|---|\n| c | d |',
    ],
    ['figure', '\\begin{figure}[h]\\centering\\includegraphics[width=3cm]{plot.png}\\caption{A [big] plot}\\label{fig:p}\\end{figure}', '![A big plot](plot.png){#fig:p}'],
    ['figure without label', '\\begin{figure}\\includegraphics{p.pdf}\\caption{C}\\end{figure}', '![C](p.pdf)'],
    ['figure with several images', '\\begin{figure}\\includegraphics{a}\\includegraphics*{b}\\caption{Both}\\label{f}\\end{figure}', '![](a)\n\n![Both](b){#f}'],
    ['bibliography', '\\begin{thebibliography}{9}\n\\bibitem{a} A. Author, \\emph{T},\n 2020.\n\\bibitem[B]{b} B.\\bibitem nothing\\end{thebibliography}', '[@a]: A. Author, *T*, 2020.\n[@b]: B.'],
    ['verbatim', 'a\n\\begin{verbatim}\n  x % not a comment\n\\end{verbatim}\nb', 'a\n\n```\n  x % not a comment\n```\n\nb'],
    ['listings with a language', '\\begin{lstlisting}[language=Python]\nprint(1)\n\\end{lstlisting}', '```python\nprint(1)\n```'],
    ['minted', '\\begin{minted}{rust}\nfn main() {}\n\\end{minted}', '```rust\nfn main() {}\n```'],
    ['verb', '\\verb|a_b%c| and \\verb*+x+', '`a_b%c` and `x`'],
    ['code holding backticks', '\\begin{verbatim}\n```\n\\end{verbatim}', '````\n```\n````'],
    // A backtick in a fence's info string would make the fence line text, and the code Markdown.
    ['a language holding a backtick or a line break', '\\begin{minted}{py`th\non}\nx = $1$\n\\end{minted}', '```pyth on\nx = $1$\n```'],
    // A code span of three backticks at the start of a line opens no fence: what follows is tidied.
    ['a code span of backticks that starts a line', '\\verb|```x| starts no block.\n\nNext line  \nand more.', '```` ```x ```` starts no block.\n\nNext line\nand more.'],
  ])('%s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });

  it('learns theorem names from \\newtheorem in the preamble', () => {
    const latex =
      '\\newtheorem{claim}{Lemma}\\newtheorem*{obs}[thm]{Remark}\\newtheorem{conj}{Conjecture}\\begin{document}' +
      '\\begin{claim}A\\end{claim}\\begin{obs}B\\end{obs}\\begin{conj}C\\end{conj}\\end{document}';
    expect(md(latex)).toBe(':::lemma\nA\n:::\n\n:::remark\nB\n:::\n\n```latex\n\\begin{conj}C\\end{conj}\n```');
  });
});

describe('warnings', () => {
  it.each([
    ['\\pageref{x}', [w.pageref]],
    ['\\bibliography{refs}', [w.bibFile]],
    ['\\addbibresource{refs.bib}\\printbibliography', [w.bibFile]],
    ['\\input{chapters/one} \\include{two}', [w.include('input', 'chapters/one'), w.include('include', 'two')]],
    ['\\input ../../etc/passwd more', [w.include('input', '../../etc/passwd')]],
    ['\\foo{x} \\foo[y]{z} \\bar', [w.unsupportedCommand('foo'), w.unsupportedCommand('bar')]],
    ['\\newcommand{\\x}', [w.malformedDefinition('\\newcommand{\\x}'), w.unsupportedCommand('x')]],
    ['\\begin{eqnarray*}a&=&b\\end{eqnarray*}', [w.eqnarray]],
    ['\\begin{theorem}\\begin{lemma}x\\end{lemma}\\end{theorem}', [w.nestedEnvironment]],
    ['\\begin{tikzpicture*}\\draw;\\end{tikzpicture*}', [w.unsupportedEnvironment('tikzpicture')]],
    ['\\begin{figure}\\includegraphics{a}\\includegraphics{b}\\end{figure}', [w.severalImages]],
    ['\\begin{figure}text\\end{figure}', [w.figureWithoutImage]],
    ['\\begin{table}text\\end{table}', [w.tableWithoutTabular]],
    ['\\begin{tabular}{ll}\\multicolumn{2}{c}{x}\\end{tabular}', [w.multicolumn]],
    ['\\documentclass{article}\\usepackage{x}\\foo\\begin{document}fine\\end{document}', []],
  ])('%s', (latex, expected) => {
    expect(warnings(latex)).toEqual(expected);
  });

  it('shows an unsupported command as source, warning once', () => {
    expect(latexToMarkdown('\\foo{x} and \\foo{x}')).toEqual({
      markdown: '`\\foo{x}` and `\\foo{x}`',
      title: '',
      warnings: [w.unsupportedCommand('foo')],
    });
  });

  it('shows the inner environment of a nested one as text', () => {
    expect(md('\\begin{theorem}\\begin{lemma}x\\end{lemma}\\end{theorem}')).toBe(':::theorem\n\\:::lemma\nx\n\\:::\n:::');
  });

  it('keeps an environment it does not know as LaTeX source', () => {
    expect(md('\\begin{foo}[a]{b}\n' + BT.repeat(3) + '\n\\end{foo}')).toBe('````latex\n\\begin{foo}[a]{b}\n```\n\\end{foo}\n````');
  });
});

describe('the new-document template', () => {
  it('converts to a title, an empty abstract and two sections', () => {
    expect(latexToMarkdown(newLatexTemplate)).toEqual({
      markdown: '# Untitled\n\n**Abstract.**\n\n## Introduction\n\n## Conclusion',
      title: 'Untitled',
      warnings: [],
    });
  });
});

describe('line endings', () => {
  it('converts CRLF and CR text exactly like its LF form', () => {
    const lf = newLatexTemplate.replace('\\section{Conclusion}', 'Some % comment\ntext\n\n\\begin{verbatim}\ncode\nmore\n\\end{verbatim}\n\\section{Conclusion}');
    const expected = latexToMarkdown(lf);
    expect(latexToMarkdown(lf.replace(/\n/g, '\r\n'))).toEqual(expected);
    expect(latexToMarkdown(lf.replace(/\n/g, '\r'))).toEqual(expected);
  });
});

// Big inputs take long on a loaded machine: their limit is generous, never a speed target.
const BIG_INPUT_MS = 180_000;

describe('hostile input', () => {
  it.each([
    ['unbalanced braces', '\\textbf{a {b \\emph{c'],
    ['an end without a begin', 'a \\end{itemize} b \\end{document}'],
    ['a begin without an end', '\\begin{itemize}\\item a \\begin{table}'],
    ['NUL bytes and the marker characters', 'a\u0000b \u0002V0\u0002 \u0003 \\verb\u0000x\u0000'],
    ['a lone backslash', 'text \\'],
    ['unclosed math everywhere', '$ $$ \\( \\[ \\begin{equation}'],
    ['a bracket that never closes', '\\section[short{x}'],
    ['a huge multicolumn', '\\begin{tabular}{l}\\multicolumn{99999999}{c}{x}\\end{tabular}'],
  ])('%s converts without throwing', (_, latex) => {
    const result = latexToMarkdown(latex);
    expect(typeof result.markdown).toBe('string');
    expect(result.markdown).not.toContain('\u0002');
  });

  it('converts a table of a hundred thousand rows', () => {
    const latex = `\\begin{tabular}{lr}${'a & 1\\\\\n'.repeat(100_000)}\\end{tabular}`;
    const lines = md(latex).split('\n');
    expect(lines.length).toBe(100_001);
    expect(lines.slice(0, 3)).toEqual(['| a | 1 |', '|---|--:|', '| a | 1 |']);
  }, BIG_INPUT_MS);

  it('shows groups nested too deep as source instead of exhausting the stack', () => {
    for (const latex of ['{'.repeat(100_000), '\\textbf{'.repeat(20_000), '\\begin{itemize}\\item '.repeat(5_000), '\\begin{quote}'.repeat(5_000)]) {
      const result = latexToMarkdown(latex);
      expect(result.warnings).toContain(w.tooDeep(MAX_NESTING));
    }
    expect(warnings('{'.repeat(MAX_NESTING - 2) + 'x')).toEqual([]);
    // The text inside MAX_NESTING - 1 groups is still converted; inside one more it is source.
    const nested = (n: number) => latexToMarkdown('{'.repeat(n) + 'x' + '}'.repeat(n));
    expect(nested(MAX_NESTING - 1)).toMatchObject({ markdown: 'x', warnings: [] });
    expect(nested(MAX_NESTING).warnings).toEqual([w.tooDeep(MAX_NESTING)]);
  }, BIG_INPUT_MS);

  it.each([
    ['itemize', '\\begin{itemize}\\item leaf', '\\end{itemize}', '- leaf\n  - leaf\n'],
    ['theorem', '\\begin{theorem}leaf', '\\end{theorem}', ':::theorem\nleaf\n'],
  ])('converts %s nested ten thousand deep and keeps every level\'s text', (_, open, close, start) => {
    const depth = 10_000;
    const result = latexToMarkdown(`${open}\n`.repeat(depth) + `${close}\n`.repeat(depth));
    expect(result.warnings).toContain(w.tooDeep(MAX_NESTING));
    expect(result.markdown.startsWith(start)).toBe(true);
    expect(result.markdown.match(/leaf/g)).toHaveLength(depth);
  }, BIG_INPUT_MS);

  it('names an included file without reading it', () => {
    const result = latexToMarkdown('\\input{/etc/passwd}\\include{~/.ssh/id_rsa}');
    expect(result.markdown).toBe('');
    expect(result.warnings).toEqual([w.include('input', '/etc/passwd'), w.include('include', '~/.ssh/id_rsa')]);
  });

  it('converts a five-megabyte document', () => {
    const paragraph = 'Some \\emph{text} with $x^2$, a cite~\\cite{k} and 50\\% more. ';
    const latex = `\\begin{document}\n${`\\section{S}\n${paragraph.repeat(40)}\n\n`.repeat(2100)}\\end{document}`;
    expect(latex.length).toBeGreaterThan(5_000_000);
    const result = latexToMarkdown(latex);
    expect(result.warnings).toEqual([]);
    expect(result.markdown.startsWith('## S\n\nSome *text* with $x^2$, a cite [@k] and 50% more.')).toBe(true);
  }, BIG_INPUT_MS);
});

describe('optional arguments that never close', () => {
  it.each([
    ['\\cite[p. 5]{a} and \\cite[x', '[@a, p. 5] and \\[x'],
    ['a \\cite[see][ch. 2]{k} b \\cite[unclosed {k}', 'a [@k, ch. 2] b \\[unclosed k'],
    ['line\\\\[2pt] next\\\\[ x', 'line\nnext\n\\[ x'],
    ['\\item[ \\textbf{a}', '\\[ **a**'],
    ['\\foo[a][b{c]d}]{e} \\foo[x', '`\\foo[a][b{c]d}]{e}` `\\foo`\\[x'],
    ['\\begin{theorem}[Key \\label{t}', ':::theorem {#t}\n\\[Key\n:::'],
  ])('%j becomes %j', (latex, expected) => {
    expect(md(latex)).toBe(expected);
  });

  it('opened by forty thousand commands still convert', () => {
    const count = 40_000;
    const markdown = md('\\cite[x '.repeat(count));
    expect(markdown).toBe('\\[x '.repeat(count).trim());
  }, BIG_INPUT_MS);
});

describe('\\verb', () => {
  it.each([
    ['a \\verb|x| b \\verb+y|z+ c', 'a `x` b `y|z` c'],
    ['\\verb*|a b| \\verb!%! 50\\% \\verb|c|', '`a b` `%` 50% `c`'],
    ['\\verb①x \\verb①y', '`x \\verb`y'],
    ['% \\verb|x| \\verb|y|\n\\verb|z| % \\verb|w|', '`z`'],
    ['\\begin{verbatim}\nv\n\\end{verbatim} \\verb|x| \\verb|y|', '```\nv\n```\n\n`x` `y`'],
    ['\\verb|x\ny|', '`\\verb`|x\ny|'],
    ['\\verbatim \\verb x \\verb|ok|', '`\\verbatim` `\\verb` x `ok`'],
  ])('%j becomes %j', (latex, expected) => {
    expect(md(latex)).toBe(expected);
  });

  it.each([
    ['on one line', '\\verb|x| '.repeat(40_000), '`x` '.repeat(40_000).trim()],
    ['after a comment on one line', `x % ${'\\verb|x| '.repeat(40_000)}\ny`, 'x\ny'],
    ['unclosed, one a line', '\\verb+x\n'.repeat(40_000), '`\\verb`+x\n'.repeat(40_000).trim()],
  ])('forty thousand %s convert', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  }, BIG_INPUT_MS);
});

describe('the title block', () => {
  it.each([
    ['one \\author per author', '\\title{T}\\author{A}\\author{B}\\author{C}\n\\begin{document}\\maketitle\nText\\end{document}', '# T\n\n*A, B, C*\n\nText'],
    ['\\and and several \\author together', '\\title{T}\\author{A \\and B}\\author{C}\n\\begin{document}\\maketitle\\end{document}', '# T\n\n*A, B, C*'],
    ['no \\maketitle', '\\title{T}\\author{A}\\author{B}\n\\begin{document}\nText\\end{document}', '# T\n\n*A, B*\n\nText'],
  ])('keeps every author: %s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });
});

describe('image paths', () => {
  it.each([
    ['in a paragraph', 'See \\includegraphics{{{plots/x}}} here', 'See ![](plots/x) here'],
    ['in a figure', '\\begin{figure}\\includegraphics[width=2cm]{{plots/x.pdf}}\\caption{C}\\label{f}\\end{figure}', '![C](plots/x.pdf){#f}'],
  ])('lose the braces they were written in: %s', (_, latex, expected) => {
    expect(md(latex)).toBe(expected);
  });
});

describe('definitions', () => {
  const article = (lines: string[]) => `${lines.join('\n')}\n\\begin{document}Text\\end{document}`;
  const withBlock = (kept: string[]) => (kept.length > 0 ? `$$\n${kept.join('\n')}\n$$\n\nText` : 'Text');
  it.each([
    ['\\let copies a command the equations have', ['\\let\\oldvec\\vec', '\\renewcommand{\\vec}[1]{\\oldvec{\\mathbf{#1}}}'], null, []],
    ['\\let with "=" and blanks', ['\\let\\bm=\\boldsymbol', '\\let \\eps = \\varepsilon', '\\newcommand{\\vb}[1]{\\bm{#1}}'], null, []],
    ['\\let copies a definition made before it', ['\\newcommand{\\R}{\\mathbb{R}}', '\\let\\reals\\R', '\\let\\amp=&'], null, []],
    [
      '\\let of what the equations lack, and what uses it',
      ['\\let\\oldsection\\section', '\\renewcommand{\\section}{\\oldsection*}', '\\newcommand{\\R}{\\mathbb{R}}', '\\newcommand{\\Sec}{\\section{x}}', '\\newcommand{\\old}{\\oldsection}', '\\newcommand{\\older}{\\old x}'],
      ['\\newcommand{\\R}{\\mathbb{R}}', '\\newcommand{\\Sec}{\\section{x}}'],
      [
        w.letWithoutTarget('\\let\\oldsection\\section', '\\section'),
        w.definitionNeedsLeftOut('\\renewcommand{\\section}', '\\oldsection'),
        w.definitionNeedsLeftOut('\\newcommand{\\old}', '\\oldsection'),
        w.definitionNeedsLeftOut('\\newcommand{\\older}', '\\old'),
      ],
    ],
    ['\\let of a definition made after it', ['\\let\\reals\\R', '\\newcommand{\\R}{\\mathbb{R}}'], ['\\newcommand{\\R}{\\mathbb{R}}'], [w.letWithoutTarget('\\let\\reals\\R', '\\R')]],
    [
      'the definitions the equations take as written',
      ['\\def\\x#1#2{#1 #2}', '\\newcommand{\\y}[2][a]{#1#2}', '\\newcommand*\\z{z}', '\\DeclareMathOperator*{\\argmax}{arg\\,max}', '\\providecommand{\\p}{p}', '\\renewcommand{\\vec}{\\mathbf}'],
      null,
      [],
    ],
    [
      'a redefinition that would break a command of the equations',
      ['\\let\\originalleft\\left', '\\renewcommand{\\left}{\\mathopen{}\\mathclose\\bgroup\\originalleft}'],
      ['\\let\\originalleft\\left'],
      [w.definitionWouldBreak('\\renewcommand{\\left}', '\\bgroup', '\\left')],
    ],
    [
      'definitions the equations do not read, and what uses them',
      ['\\gdef\\g{1}', '\\DeclareRobustCommand{\\r}{r}', '\\DeclarePairedDelimiter\\abs{\\lvert}{\\rvert}', '\\NewDocumentCommand\\nd{m}{#1}', '\\newcommand{\\norm}[1]{\\abs{#1}}'],
      [],
      [
        w.definitionNotRead('\\gdef\\g'),
        w.definitionNotRead('\\DeclareRobustCommand{\\r}'),
        w.definitionNotRead('\\DeclarePairedDelimiter{\\abs}'),
        w.definitionNotRead('\\NewDocumentCommand{\\nd}'),
        w.definitionNeedsLeftOut('\\newcommand{\\norm}', '\\abs'),
      ],
    ],
    [
      'environments',
      ['\\newenvironment{sketch}{a}{b}', '\\renewenvironment{proof}[1][Proof]{#1}{}'],
      [],
      [w.environmentDefinition('\\newenvironment{sketch}'), w.environmentDefinition('\\renewenvironment{proof}')],
    ],
    [
      'names holding "@"',
      ['\\makeatletter', '\\newcommand{\\@x}{1}', '\\def\\@y#1{#1}', '\\let\\@z\\relax', '\\let\\a\\@maketitle', '\\makeatother'],
      [],
      [
        w.definitionWithAt('\\newcommand{\\@x}'),
        w.definitionWithAt('\\def\\@y'),
        w.definitionWithAt('\\let\\@z\\relax'),
        w.definitionWithAt('\\let\\a\\@maketitle'),
      ],
    ],
    [
      'numbering formats',
      ['\\renewcommand{\\theequation}{A.\\arabic{equation}}', '\\renewcommand\\thesection{\\Alph{section}}', '\\def\\thelemma{\\roman{lemma}}', '\\renewcommand{\\theta}{\\vartheta}'],
      ['\\renewcommand{\\theta}{\\vartheta}'],
      [w.numberingFormat('\\renewcommand{\\theequation}'), w.numberingFormat('\\renewcommand{\\thesection}'), w.numberingFormat('\\def\\thelemma')],
    ],
    [
      'numbering within another counter',
      ['\\numberwithin{equation}{section}', '\\numberwithin {figure}\n{section}', '\\counterwithin{table}{section}', '\\counterwithin*{equation}{subsection}', '\\newcommand{\\R}{\\mathbb{R}}'],
      ['\\newcommand{\\R}{\\mathbb{R}}'],
      [
        w.numberingFormat('\\numberwithin{equation}{section}'),
        w.numberingFormat('\\numberwithin {figure} {section}'),
        w.numberingFormat('\\counterwithin{table}{section}'),
        w.numberingFormat('\\counterwithin*{equation}{subsection}'),
      ],
    ],
    [
      'numbering within a counter whose name never closes, quoted in part',
      ['\\newcommand{\\R}{\\mathbb{R}}', `\\numberwithin{equation}{section ${'and more words '.repeat(20)}`],
      ['\\newcommand{\\R}{\\mathbb{R}}'],
      [w.numberingFormat('\\numberwithin{equation}{section and more…')],
    ],
  ])('%s', (_, lines, kept, expected) => {
    const result = latexToMarkdown(article(lines));
    expect(result.markdown).toBe(withBlock(kept ?? lines));
    expect(result.warnings).toEqual(expected);
  });

  // LaTeX reads a body of one token without braces; the equations read it braced.
  it.each([
    ['a command', '\\newcommand\\eps\\varepsilon', '\\newcommand\\eps{\\varepsilon}'],
    ['a command after a braced name and an argument count', '\\renewcommand{\\vec}[1]\\mathbf', '\\renewcommand{\\vec}[1]{\\mathbf}'],
    ['a character', '\\providecommand*\\half 2', '\\providecommand*\\half {2}'],
    ['a bracket after both optional arguments', '\\newcommand{\\b}[1][x][', '\\newcommand{\\b}[1][x]{[}'],
  ])('reads a definition whose body is one token without braces: %s', (_, definition, kept) => {
    const result = latexToMarkdown(article([definition]));
    expect(result).toEqual({ markdown: withBlock([kept]), title: '', warnings: [] });
    expect(isDefinitionsOnly(kept)).toBe(true);
  });

  it.each([
    ['\\newcommand\\foo', [w.malformedDefinition('\\newcommand{\\foo}')]],
    ['\\newcommand*{\\foo}[1]', [w.malformedDefinition('\\newcommand*{\\foo}')]],
    ['\\newcommand', [w.malformedDefinition('\\newcommand'), w.unknownMathCommand('foo')]],
    // LaTeX reads a "[" before the second optional argument as the start of one, not as the body.
    ['\\newcommand{\\foo}[', [w.malformedDefinition('\\newcommand{\\foo}')]],
    ['\\renewcommand*{\\foo}[1][x', [w.malformedDefinition('\\renewcommand*{\\foo}')]],
    // A name that is no control sequence is not quoted: unclosed, it runs to the end of the text.
    [`\\newcommand{\\foo ${'words '.repeat(50)}`, [w.malformedDefinition('\\newcommand'), w.unknownMathCommand('foo')]],
  ])('names what a malformed definition would define: %j', (definition, expected) => {
    expect(latexToMarkdown(`${definition}\n\n\\begin{document}$\\foo$\\end{document}`).warnings).toEqual(expected);
  });

  it('names every definition it leaves out, wherever it stands', () => {
    const latex = [
      '\\let\\oldsection\\section',
      '\\begin{document}',
      '$\\x$ \\renewcommand{\\section}{\\oldsection*}',
      '\\begin{theorem}\\let\\y\\nothing\\end{theorem}',
      '\\let\\x\\alpha',
      '\\end{document}',
    ].join('\n');
    expect(latexToMarkdown(latex)).toEqual({
      markdown: '$$\n\\let\\x\\alpha\n$$\n\n$\\x$\n\n:::theorem\n:::',
      title: '',
      warnings: [
        w.letWithoutTarget('\\let\\oldsection\\section', '\\section'),
        w.definitionNeedsLeftOut('\\renewcommand{\\section}', '\\oldsection'),
        w.letWithoutTarget('\\let\\y\\nothing', '\\nothing'),
      ],
    });
  });

  it('leaves out a chain of fifty thousand definitions, each using the next, from its far end', () => {
    const count = 50_000;
    // Names of letters only: the digits of the number in base 26, as letters.
    const name = (i: number) => `\\zq${[...i.toString(26)].map((digit) => String.fromCharCode(97 + parseInt(digit, 26))).join('')}`;
    const chain = Array.from({ length: count }, (_, i) => `\\newcommand{${name(i)}}{${i + 1 < count ? name(i + 1) : '\\gone'}}`);
    const result = latexToMarkdown(`\\let\\gone\\missing\n${chain.join('\n')}\n\\newcommand{\\R}{\\mathbb{R}}`);
    expect(result.markdown).toBe('$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$');
    expect(result.warnings).toHaveLength(count + 1);
    expect(result.warnings[1]).toBe(w.definitionNeedsLeftOut(`\\newcommand{${name(0)}}`, name(1)));
  }, BIG_INPUT_MS);
});

describe('subfigures', () => {
  const both = '![(a) First](a.png)\n\n![Both together. (a) First; (b) Second.](b.png){#fig:both}';
  it.each([
    [
      'subfigure environments with \\caption, the figure\'s own caption after them',
      '\\begin{figure}[t]\n\\centering\n\\begin{subfigure}[b]{0.45\\textwidth}\n\\includegraphics[width=\\linewidth]{a.png}\n\\caption{First}\\label{fig:a}\n\\end{subfigure}\n' +
        '\\hfill\n\\begin{subfigure}[b]{0.45\\textwidth}\n\\includegraphics{b.png}\n\\caption{Second.}\\label{fig:b}\n\\end{subfigure}\n\\caption{Both together}\\label{fig:both}\n\\end{figure}\n' +
        'See Figure~\\ref{fig:a}, \\subref{fig:b} and Fig.~\\ref{fig:both}.',
      `${both}\n\nSee [@fig:both]a, (b) and [@fig:both].`,
    ],
    [
      'the figure\'s caption and label first, \\subcaption in minipages',
      '\\begin{figure}\\caption{Both together}\\label{fig:both}\\begin{minipage}{.4\\linewidth}\\includegraphics{a.png}\\subcaption{First}\\label{fig:a}\\end{minipage}' +
        '\\begin{minipage}{.4\\linewidth}\\includegraphics{b.png}\\subcaption{Second}\\label{fig:b}\\end{minipage}\\end{figure}\n\\cref{fig:a,fig:b}',
      `${both}\n\n[@fig:both]a, [@fig:both]b`,
    ],
    [
      '\\subfloat, labels in the caption and in the box, the figure unlabelled',
      '\\begin{figure}\\subfloat[One\\label{s1}]{\\includegraphics{a}}\\subfloat[][Two]{\\includegraphics{b}\\label{s2}}\\caption{Pair}\\end{figure} see \\ref{s1}, Fig.~\\ref{s2}.',
      '![(a) One](a)\n\n![Pair. (a) One; (b) Two.](b){#s1}\n\nsee [@s1]\\(a), [@s1]\\(b).',
    ],
    [
      '\\subfigure, one without a caption',
      '\\begin{figure}\\subfigure[Left]{\\includegraphics{l}}\\subfigure{\\includegraphics{m}\\label{m}}\\subfigure[Right]{\\includegraphics{r}\\label{r}}\\caption{Three}\\label{f3}\\end{figure}' +
        '\\ref{m} \\ref{r}',
      '![(a) Left](l)\n\n![](m)\n\n![Three. (a) Left; (b) Right.](r){#f3}\n\n[@f3] [@f3]\\(b)',
    ],
    [
      '\\subcaptionbox',
      '\\begin{figure}\\subcaptionbox{Left\\label{l}}{\\includegraphics{a}}\\subcaptionbox[list]{Right}[3cm]{\\includegraphics{b}}\\caption{C}\\label{c}\\end{figure}\\ref{l}',
      '![(a) Left](a)\n\n![C. (a) Left; (b) Right.](b){#c}\n\n[@c]a',
    ],
  ])('%s', (_, latex, expected) => {
    expect(latexToMarkdown(latex)).toEqual({ markdown: expected, title: '', warnings: [w.subfigures] });
  });

  it('makes a figure of each minipage that holds a caption of its own', () => {
    const latex =
      '\\begin{figure}\\begin{minipage}[t]{.5\\linewidth}\\includegraphics{a}\\caption{A}\\label{fa}\\end{minipage}' +
      '\\begin{minipage}{.5\\linewidth}\\includegraphics{b}\\caption{B}\\label{fb}\\end{minipage}\\end{figure} \\ref{fa} \\ref{fb}';
    expect(latexToMarkdown(latex)).toEqual({ markdown: '![A](a){#fa}\n\n![B](b){#fb}\n\n[@fa] [@fb]', title: '', warnings: [] });
  });

  it('converts a figure of twenty thousand subfigures, and references to them', () => {
    const count = 20_000;
    const units = Array.from({ length: count }, (_, i) => `\\subfloat[S${i}]{\\includegraphics{p${i}}\\label{s${i}}}`).join('\n');
    const latex = `\\begin{figure}${units}\\caption{Many}\\label{many}\\end{figure}\n${Array.from({ length: count }, (_, i) => `\\ref{s${i}}`).join(' ')}`;
    const lines = md(latex).split('\n\n');
    expect(lines).toHaveLength(count + 1);
    expect(lines[count - 1].startsWith('![Many. (a) S0; (b) S1;')).toBe(true);
    expect(lines[count].startsWith('[@many]\\(a) [@many]\\(b)')).toBe(true);
  }, BIG_INPUT_MS);

  it('reads a figure inside a figure as part of its text: its subfigures are letters of the one figure made', () => {
    const latex =
      '\\begin{figure}\\includegraphics{a}\\caption{A}\\label{f1}\n\\begin{figure}\\begin{subfigure}{1cm}\\includegraphics{b}\\caption{B}\\label{s}\\end{subfigure}' +
      '\\caption{Two}\\label{f2}\\end{figure}\\end{figure}\nSee \\ref{s}.';
    expect(latexToMarkdown(latex)).toEqual({ markdown: '![](a)\n\n![A. (a) B.](b){#f1}\n\nSee [@f1]a.', title: '', warnings: [w.subfigures] });
  });

  // Without a clock: what the string and pattern searches of one conversion read. Work linear
  // in the text reads about twice as much for twice the text; a figure that reads the figures
  // after it again, or a minipage the rest of its figure, reads four times as much.
  const figure = '\\begin{figure}\\centering\\includegraphics[width=0.5\\linewidth]{plots/a.png}\\caption{A plot.}\\label{f}\n';
  const minipage = (caption: string) => `\\begin{minipage}{0.45\\linewidth}\\includegraphics{plots/a.png}${caption}\n`;
  it.each([
    ['figures left open', (n: number) => figure.repeat(n)],
    ['minipages with captions left open in one figure', (n: number) => `\\begin{figure}\n${minipage('\\caption{A panel.}').repeat(n)}\\end{figure}\n`],
    ['minipages without captions left open in one figure', (n: number) => `\\begin{figure}\n${minipage('').repeat(n)}\\end{figure}\n`],
    ['minipages nested in one figure', (n: number) => `\\begin{figure}\n${minipage('\\caption{A panel.}').repeat(n)}${'\\end{minipage}'.repeat(n)}\\end{figure}\n`],
    ['figures nested in each other', (n: number) => figure.repeat(n) + '\\end{figure}'.repeat(n)],
  ])('reads %s in work linear in the text', (_, make) => {
    const read = (n: number) => charactersRead(() => latexToMarkdown(make(n))).characters;
    const once = read(1_000);
    expect(read(2_000) / once).toBeLessThan(2.2);
  }, BIG_INPUT_MS);

  // One reference to several labels: each subfigure keeps its letter, and the labels a citation
  // prints alone share one group, in the order written.
  it.each([
    ['two subfigures', '\\cref{s1,s2}', '[@f]a, [@f]b', 'Figure 1a, Figure 1b'],
    ['subfloats', '\\Cref{p1, p2}', '[@g]\\(a), [@g]\\(b)', 'Figure 2(a), Figure 2(b)'],
    ['letters alone', '\\subref{s1,s2}', '(a), (b)', '(a), (b)'],
    ['among other labels', '\\cref{x,s2,e,sec,y,u}', '[@x], [@f]b, [@e], “Intro”, [@y; @f]', 'Figure 3, Figure 1b, Equation (1), “Intro”, Figure 4, Figure 1'],
  ])('a reference to %s', (_, reference, expected, printed) => {
    const latex = [
      '\\section{Intro}\\label{sec}',
      '\\begin{figure}\\begin{subfigure}{.4\\linewidth}\\includegraphics{a}\\caption{A}\\label{s1}\\end{subfigure}',
      '\\begin{subfigure}{.4\\linewidth}\\includegraphics{b}\\caption{B}\\label{s2}\\end{subfigure}',
      '\\begin{subfigure}{.1\\linewidth}\\includegraphics{c}\\label{u}\\end{subfigure}\\caption{Both}\\label{f}\\end{figure}',
      '\\begin{figure}\\subfloat[C]{\\includegraphics{c}\\label{p1}}\\subfloat[D]{\\includegraphics{d}\\label{p2}}\\caption{Two}\\label{g}\\end{figure}',
      '\\begin{figure}\\includegraphics{x}\\caption{X}\\label{x}\\end{figure}',
      '\\begin{figure}\\includegraphics{y}\\caption{Y}\\label{y}\\end{figure}',
      '\\begin{equation}a\\label{e}\\end{equation}',
      reference,
    ].join('\n');
    const { markdown } = latexToMarkdown(latex);
    const line = markdown.split('\n').at(-1)!;
    expect(line).toBe(expected);
    const analysis = analyzeDocument(markdown);
    expect(analysis.problems).toEqual([]);
    // What the preview prints: each group's resolved items, the letters after them.
    const groups = scanCitationGroups(line);
    let at = 0;
    let text = '';
    for (const group of groups) {
      text += line.slice(at, group.start) + analysis.resolve(group.items).map((item) => ('text' in item ? item.text : item.kind)).join(', ');
      at = group.end;
    }
    expect((text + line.slice(at)).replace(/\\\(/g, '(')).toBe(printed);
  });

  it('leaves every reference of an article with subfigures resolved, numbered as LaTeX numbers it', () => {
    const latex = [
      '\\begin{document}',
      '\\begin{figure}\\includegraphics{x}\\caption{Before}\\label{fig:x}\\end{figure}',
      '\\begin{figure}\\begin{subfigure}{.4\\linewidth}\\includegraphics{a}\\caption{A}\\label{fig:a}\\end{subfigure}',
      '\\begin{subfigure}{.4\\linewidth}\\includegraphics{b}\\caption{B}\\label{fig:b}\\end{subfigure}\\caption{Both}\\label{fig:both}\\end{figure}',
      '\\begin{figure}\\subfloat[C]{\\includegraphics{c}\\label{fig:c}}\\subfloat[D]{\\includegraphics{d}\\label{fig:d}}\\caption{Two more}\\end{figure}',
      'Figures~\\ref{fig:x}, \\ref{fig:a}, \\ref{fig:b}, \\ref{fig:both}, \\ref{fig:c} and \\ref{fig:d}.',
      '\\end{document}',
    ].join('\n');
    const { markdown } = latexToMarkdown(latex);
    const analysis = analyzeDocument(markdown);
    expect(analysis.problems).toEqual([]);
    const cited = scanCitationGroups(markdown.split('\n').at(-1)!).flatMap((group) => analysis.resolve(group.items));
    expect(cited.map((item) => ('text' in item ? item.text : item.kind))).toEqual(['Figure 1', 'Figure 2', 'Figure 2', 'Figure 2', 'Figure 3', 'Figure 3']);
    // As LaTeX prints them: 1, 2a, 2b, 2, 3(a), 3(b).
    expect(markdown.split('\n').at(-1)).toBe('Figures [@fig:x], [@fig:both]a, [@fig:both]b, [@fig:both], [@fig:c]\\(a) and [@fig:c]\\(b).');
  });
});

describe('references in running text', () => {
  const labelled = '\\begin{equation}\\label{eq:wave} u_{tt} = u_{xx} \\end{equation}\n';
  it.each([
    ['a lower-case word stays as written', 'The wave equation \\eqref{eq:wave} holds.', 'The wave equation $\\eqref{eq:wave}$ holds.'],
    ['a capitalised word goes to the citation', 'Equation~\\eqref{eq:wave} holds.', '[@eq:wave] holds.'],
    ['so does an abbreviation', 'By Eq.~\\eqref{eq:wave}.', 'By [@eq:wave].'],
  ])('%s', (_, text, expected) => {
    expect(md(labelled + text).split('\n').at(-1)).toBe(expected);
  });
});
