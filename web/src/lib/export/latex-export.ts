// The LaTeX export: a Markdown document as a complete article that compiles with pdflatex,
// keeping its scientific structure: numbered equations become equation environments with their
// labels, cross-references \ref and \eqref, citations \cite, theorem blocks amsthm environments,
// captioned figures and tables floats, and the bibliography a thebibliography list. It reads the
// document through the page's one parser in the preview's scopes, so LaTeX numbers exactly what
// the preview numbers. What has no LaTeX form is reported as warnings.
//
// Text that the writer typed never becomes LaTeX markup: running text, captions, titles and
// locators are escaped; addresses are written so that no brace or backslash in them can close
// the command early; a code block cannot end its verbatim environment early.

import type { Token, Tokens } from 'marked';
import { fenceLanguage } from '../document/highlight';
import { isDiagramLanguage } from '../document/markdown';
import { displayEnvironmentPattern } from '../document/math/spans';
import { isDefinitionsOnly, numberingFormatOf, readDefinitions, splitRows } from '../document/math/tex';
import { numberedTheoremKinds, theoremTitles } from '../document/science/blocks';
import { findCitations } from '../document/science/citations';
import type {
  CitationToken,
  DocumentAnalysis,
  FigureToken,
  MathInlineToken,
  TableFigureToken,
  TheoremKind,
  TheoremToken,
} from '../document/types';
import { decodeEntities, withParsedDocument } from './parse';
import { minOf, pushAll } from '../arrays';

export const LATEX_WARNINGS = {
  diagram: 'Diagrams have no LaTeX equivalent and were exported as their source text.',
  html: 'Raw HTML in the document was left out of the LaTeX export.',
  remoteImage: 'Remote images are linked, not embedded: download them next to the .tex file to include them.',
  pastedImage: "Pasted images that were never saved to a file can't be exported; save them next to the document first.",
  unreadablePath: (path: string) => `LaTeX cannot read the image path "${path}", which was written as text: rename the file to include it.`,
  numberingFormat: (definition: string) => `${definition} was left out, so that LaTeX numbers as the preview does.`,
  undefinedCommand: (name: string) =>
    `The equations use \\${name}, which the packages of the article don't define, so pdflatex stops at it: load the package that defines it in the preamble.`,
} as const;

const PREAMBLE = [
  '% Exported from Sorvane. Compile with pdflatex (twice, for references).',
  '\\documentclass{article}',
  '\\usepackage[utf8]{inputenc}',
  '\\usepackage[T1]{fontenc}',
  '\\usepackage{amsmath,amssymb,amsthm}',
  '\\usepackage{graphicx}',
  '\\usepackage[hidelinks]{hyperref}',
];

// The commands the equation typesetter knows that the packages of the article leave undefined,
// so that pdflatex stops at each: a package's (\mathscr, \cancel, \color, \ce) or the
// typesetter's own (\bbox, \class). A test asks pdflatex which they are.
export const UNDEFINED_IN_ARTICLE: ReadonlySet<string> = new Set(
  (
    'Bra Braket Ket Ketbra Newextarrow Rule Set Space Tiny bbFont bbox bcancel bra braket cancel cancelto ce class ' +
    'color colorbox cssId definecolor divsymbol enclose eqalign eqalignno fcolorbox gt hdashline hfilll ket ketbra ' +
    'leqalignno lt mathbfcal mathbffrak mathbfit mathbfscr mathbfsf mathbfsfit mathbfsfup mathbfup mathscr mathsfit ' +
    'mathsfup mathtip mathup mmlToken notChar oldstyle omicron overparen pu require scr set stackbin style symbb ' +
    'symbf symbfcal symbffrak symbfit symbfscr symbfsf symbfsfit symbfsfup symbfup symcal symfrak symit symnormal ' +
    'symrm symscr symsf symsfit symsfup symtt symup textcolor texttip toggle underparen unicode xcancel xlongequal ' +
    'xmapsto xtofrom xtwoheadleftarrow xtwoheadrightarrow'
  ).split(' '),
);

// A control sequence of math: a run of letters (captured), or a backslash and the character it takes.
const CONTROL_SEQUENCE = /\\(?:([a-zA-Z]+)|[^])/g;

const TEXT_ESCAPES: Record<string, string> = {
  '\\': '\\textbackslash{}',
  '{': '\\{',
  '}': '\\}',
  $: '\\$',
  '&': '\\&',
  '#': '\\#',
  '^': '\\textasciicircum{}',
  _: '\\_',
  '%': '\\%',
  '~': '\\textasciitilde{}',
};

// Greek letters and mathematical symbols typed as text have no glyph in pdflatex's text fonts
// (it stops at them); amssymb draws each in math.
const MATH_CHARACTERS: Record<string, string> = {
  'α': '\\alpha', 'β': '\\beta', 'γ': '\\gamma', 'δ': '\\delta', 'ε': '\\varepsilon', 'ζ': '\\zeta',
  'η': '\\eta', 'θ': '\\theta', 'ι': '\\iota', 'κ': '\\kappa', 'λ': '\\lambda', 'μ': '\\mu',
  'ν': '\\nu', 'ξ': '\\xi', 'ο': 'o', 'π': '\\pi', 'ρ': '\\rho', 'σ': '\\sigma',
  'τ': '\\tau', 'υ': '\\upsilon', 'φ': '\\varphi', 'χ': '\\chi', 'ψ': '\\psi', 'ω': '\\omega',
  'ς': '\\varsigma', 'ϑ': '\\vartheta', 'ϕ': '\\phi', 'ϵ': '\\epsilon', 'ϖ': '\\varpi', 'ϱ': '\\varrho',
  'Α': '\\mathrm{A}', 'Β': '\\mathrm{B}', 'Γ': '\\Gamma', 'Δ': '\\Delta', 'Ε': '\\mathrm{E}', 'Ζ': '\\mathrm{Z}',
  'Η': '\\mathrm{H}', 'Θ': '\\Theta', 'Ι': '\\mathrm{I}', 'Κ': '\\mathrm{K}', 'Λ': '\\Lambda', 'Μ': '\\mathrm{M}',
  'Ν': '\\mathrm{N}', 'Ξ': '\\Xi', 'Ο': '\\mathrm{O}', 'Π': '\\Pi', 'Ρ': '\\mathrm{P}', 'Σ': '\\Sigma',
  'Τ': '\\mathrm{T}', 'Υ': '\\Upsilon', 'Φ': '\\Phi', 'Χ': '\\mathrm{X}', 'Ψ': '\\Psi', 'Ω': '\\Omega',
  '↔': '\\leftrightarrow', '⇒': '\\Rightarrow', '⇐': '\\Leftarrow', '⇔': '\\Leftrightarrow', '↦': '\\mapsto', '≤': '\\leq',
  '≥': '\\geq', '≠': '\\neq', '≈': '\\approx', '≡': '\\equiv', '∞': '\\infty', '∈': '\\in',
  '∉': '\\notin', '∑': '\\sum', '∏': '\\prod', '√': '\\surd', '∫': '\\int', '∂': '\\partial',
  '∇': '\\nabla', '∀': '\\forall', '∃': '\\exists', '∅': '\\emptyset', '⊂': '\\subset', '⊆': '\\subseteq',
  '⊃': '\\supset', '⊇': '\\supseteq', '∪': '\\cup', '∩': '\\cap', '∖': '\\setminus', '′': '\\prime',
  '″': '\\prime\\prime', '≪': '\\ll', '≫': '\\gg', '∼': '\\sim', '≃': '\\simeq', '≅': '\\cong',
  '∝': '\\propto', '∓': '\\mp', '⋅': '\\cdot', '∘': '\\circ', '⊕': '\\oplus', '⊗': '\\otimes',
  '∧': '\\wedge', '∨': '\\vee', '⟨': '\\langle', '⟩': '\\rangle', 'ℝ': '\\mathbb{R}', 'ℕ': '\\mathbb{N}',
  'ℤ': '\\mathbb{Z}', 'ℚ': '\\mathbb{Q}', 'ℂ': '\\mathbb{C}', '∆': '\\Delta', '✓': '\\checkmark', '★': '\\bigstar',
};
const MATH_CHARACTER = new RegExp(`[${Object.keys(MATH_CHARACTERS).join('')}]`, 'g');

/** Running text escaped for LaTeX, after the parser's entities are decoded. */
export function escapeLatex(text: string): string {
  return decodeEntities(text)
    .replace(/[\\{}$&#^_%~]/g, (c) => TEXT_ESCAPES[c])
    .replace(MATH_CHARACTER, (c) => `\\ensuremath{${MATH_CHARACTERS[c]}}`);
}

/**
 * An address for \href and \url: "%" and "#" escaped, and the characters that would end the
 * argument or start a command ("\", "{", "}") written percent-encoded, which is the same address.
 */
export function escapeUrl(address: string): string {
  return decodeEntities(address)
    .replace(/[\\{}]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)
    .replace(/[%#]/g, (c) => `\\${c}`);
}

/**
 * A file path for \includegraphics. Single spaces are read as they stand, and "%" is written as
 * LaTeX's own percent character (a space after it kept); characters that LaTeX would read as
 * markup or that end the argument, and runs of white space, which LaTeX reads as one space,
 * make the path unusable: such a path is written as an escaped text and named in a warning.
 */
function graphicPath(path: string): string | null {
  if (/[\\{}#&$^~]|\s\s|[^\S ]/.test(path)) return null;
  // The space that ends the command word is TeX's own; a space of the path after it is \space.
  return path.replace(/%( ?)/g, (_, space: string) => `\\csname @percentchar\\endcsname${space ? '\\space ' : ' '}`);
}

// A label or citation key inside \label, \ref, \eqref, \cite, \bibitem: the analysis accepts
// letters, digits and a few marks, some of which LaTeX reads as markup.
function latexKey(key: string): string {
  return key.replace(/[\\{}%#&$^~]/g, (c) => `-${c.charCodeAt(0).toString(16)}-`);
}

// The labels and references inside math, written as the citations write them: the numbering
// reads each label trimmed, and a "#" or "~" in one stops pdflatex.
function mathWithLatexKeys(tex: string): string {
  return tex.replace(/\\(label|eqref|ref)(\s*)\{([^{}%\n]*)\}/g, (_, command: string, space: string, key: string) => `\\${command}${space}{${latexKey(key.trim())}}`);
}

// The verbatim environment ends at the first "\end{verbatim}" whatever precedes it on the line;
// a space after the backslash keeps such a line in the block (the only text not written as is).
function verbatimSafe(code: string): string {
  return code.replace(/\\end(\s*)\{verbatim\}/g, '\\ end$1{verbatim}');
}

// \item, \\ and a theorem's \begin read a "[" that follows them, even on the next line, as the
// start of their optional argument: text that begins with one gets an empty group before it.
function afterOptionalArgument(text: string): string {
  return /^\s*\[/.test(text) ? `{}${text}` : text;
}

const MAX_LIST_DEPTH = 6;
const MAX_KIND_DEPTH = 4;
// The article class's own bullets, level by level; deeper bullet lists take them round again.
const BULLET_LABELS = ['\\labelitemi', '\\labelitemii', '\\labelitemiii', '\\labelitemiv'];

const THEOREM_STYLES: [string, TheoremKind[]][] = [
  ['plain', numberedTheoremKinds],
  ['definition', ['definition', 'example']],
  ['remark', ['remark']],
];

class LatexExporter {
  readonly warnings = new Set<string>();
  readonly preamble: string[] = [];
  readonly theoremKinds = new Set<TheoremKind>();
  headingOffset = 0;
  private inCell = false;
  // The list environments open around the block being written, as LaTeX counts them.
  private readonly nesting = { all: 0, itemize: 0, enumerate: 0 };
  // The commands the article's math uses, in the order met, and those its definitions make.
  private readonly mathCommands = new Set<string>();
  private readonly defined = new Set<string>();

  constructor(
    private readonly analysis: DocumentAnalysis,
    private readonly lexInline: (text: string) => Token[],
  ) {}

  blocks(tokens: readonly Token[]): string {
    return tokens
      .map((token) => this.block(token))
      .filter((text) => text !== '')
      .join('\n\n');
  }

  private block(token: Token): string {
    switch (token.type) {
      case 'hr':
        return '\\bigskip\\noindent\\rule{\\linewidth}{0.4pt}\\bigskip';
      case 'heading': {
        const heading = token as Tokens.Heading;
        const level = heading.depth - this.headingOffset;
        const command = ['section', 'subsection', 'subsubsection'][level - 1] ?? 'paragraph';
        return `\\${command}{${this.inline(heading.tokens)}}`;
      }
      case 'paragraph':
        return this.inline((token as Tokens.Paragraph).tokens, true).trim();
      case 'text': {
        const text = token as Tokens.Text;
        return text.tokens ? this.inline(text.tokens) : escapeLatex(text.text);
      }
      case 'code': {
        const code = token as Tokens.Code;
        if (isDiagramLanguage(fenceLanguage(code.lang))) this.warnings.add(LATEX_WARNINGS.diagram);
        return `\\begin{verbatim}\n${verbatimSafe(code.text)}\n\\end{verbatim}`;
      }
      case 'blockquote':
        return this.quote(token as Tokens.Blockquote);
      case 'list':
        return this.list(token as Tokens.List);
      case 'table':
        return ['\\begin{center}', this.tabular(token as Tokens.Table), '\\end{center}'].join('\n');
      case 'tableFigure': {
        const figure = token as unknown as TableFigureToken;
        return [
          '\\begin{table}[htbp]',
          '\\centering',
          `\\caption{${this.inline(figure.captionTokens)}}`,
          `\\label{${latexKey(figure.label)}}`,
          this.tabular(figure.table),
          '\\end{table}',
        ].join('\n');
      }
      case 'mathBlock':
        return this.displayMath((token as unknown as MathInlineToken).tex);
      case 'theorem':
        return this.theorem(token as unknown as TheoremToken);
      case 'figure':
        return this.figure(token as unknown as FigureToken);
      case 'html':
        this.warnings.add(LATEX_WARNINGS.html);
        return '';
      default:
        return '';
    }
  }

  // LaTeX nests at most six list environments (quotes among them), and at most four itemize and
  // four enumerate lists each. A list deeper than its kind allows is a plain list environment
  // with the kind's labels; past six, a list's items and a quote's blocks are written as
  // paragraphs of the enclosing item, each item led by its label, so the text stays and the
  // article still compiles.
  private list(list: Tokens.List): string {
    const kind = list.ordered ? 'enumerate' : 'itemize';
    const kindDepth = this.nesting[kind];
    const bullet = BULLET_LABELS[kindDepth % BULLET_LABELS.length];
    const label = (n: number) => (list.ordered ? `${n}.` : bullet);
    const form = this.nesting.all >= MAX_LIST_DEPTH ? 'paragraphs' : kindDepth >= MAX_KIND_DEPTH ? 'list' : 'environment';
    this.nesting[kind] += 1;
    if (form !== 'paragraphs') this.nesting.all += 1;
    try {
      const items = list.items.map((item, i) => {
        const box = item.task ? (item.checked ? '$\\boxtimes$ ' : '$\\square$ ') : '';
        const content = `${box}${afterOptionalArgument(this.blocks(withoutCheckbox(item.tokens)))}`;
        if (form === 'paragraphs') return `{${label(i + 1)}}~${content}`;
        const opening = form === 'list' && list.ordered ? `\\item[${label(i + 1)}]` : '\\item';
        return `  ${opening} ${content.replace(/\n/g, '\n  ')}`;
      });
      if (form === 'paragraphs') return items.join('\n\n');
      const [begin, end] = form === 'list' ? [`\\begin{list}{${list.ordered ? '' : bullet}}{}`, '\\end{list}'] : [`\\begin{${kind}}`, `\\end{${kind}}`];
      return [begin, ...items, end].join('\n');
    } finally {
      this.nesting[kind] -= 1;
      if (form !== 'paragraphs') this.nesting.all -= 1;
    }
  }

  // A quote is a list environment to LaTeX and counts towards the same six.
  private quote(quote: Tokens.Blockquote): string {
    if (this.nesting.all >= MAX_LIST_DEPTH) return this.blocks(quote.tokens);
    this.nesting.all += 1;
    try {
      return `\\begin{quote}\n${this.blocks(quote.tokens)}\n\\end{quote}`;
    } finally {
      this.nesting.all -= 1;
    }
  }

  private tabular(table: Tokens.Table): string {
    const columns = table.align.map((align) => (align === 'center' ? 'c' : align === 'right' ? 'r' : 'l')).join('');
    const cell = (content: Tokens.TableCell) => {
      this.inCell = true;
      try {
        return this.inline(content.tokens);
      } finally {
        this.inCell = false;
      }
    };
    const row = (cells: Tokens.TableCell[]) => `${cells.map(cell).join(' & ')} \\\\`;
    return [`\\begin{tabular}{${columns}}`, '\\hline', row(table.header), '\\hline', ...table.rows.map(row), '\\hline', '\\end{tabular}'].join('\n');
  }

  private theorem(token: TheoremToken): string {
    const { entry } = token;
    let opening = `\\begin{${entry.kind}}`;
    const hasTitle = entry.kind === 'proof' ? entry.title !== '' && entry.title !== theoremTitles.proof : entry.title !== '';
    if (hasTitle) {
      // A "]" of the title would end the optional argument early; braces keep it inside.
      const title = this.inline(token.titleTokens);
      opening += title.includes(']') ? `[{${title}}]` : `[${title}]`;
    }
    if (entry.label !== undefined) opening += `\\label{${latexKey(entry.label)}}`;
    if (entry.kind !== 'proof') this.theoremKinds.add(entry.kind);
    const body = this.blocks(token.tokens);
    return `${opening}\n${hasTitle || entry.label !== undefined ? body : afterOptionalArgument(body)}\n\\end{${entry.kind}}`;
  }

  private figure(token: FigureToken): string {
    const image = token.tokens.find((child) => child.type === 'image') as Tokens.Image | undefined;
    if (!image) return '';
    return [
      '\\begin{figure}[htbp]',
      '\\centering',
      this.graphic(image, 'width=0.8\\linewidth', false),
      `\\caption{${this.inline(token.captionTokens)}}`,
      `\\label{${latexKey(token.label)}}`,
      '\\end{figure}',
    ].join('\n');
  }

  private graphic(image: Tokens.Image, options: string, inline: boolean): string {
    const address = image.href.trim();
    const alt = image.text ? escapeLatex(image.text) : '(image)';
    if (/^https?:\/\//i.test(address)) {
      this.warnings.add(LATEX_WARNINGS.remoteImage);
      return inline ? alt : `\\fbox{\\url{${escapeUrl(address)}}}`;
    }
    if (/^(?:blob|data):/i.test(address)) {
      this.warnings.add(LATEX_WARNINGS.pastedImage);
      return inline ? alt : '\\fbox{(pasted image)}';
    }
    const file = address.replace(/^\.\//, '');
    const path = graphicPath(file);
    if (path !== null) return `\\includegraphics[${options}]{${path}}`;
    this.warnings.add(LATEX_WARNINGS.unreadablePath(file));
    return `\\fbox{\\texttt{${escapeLatex(address)}}}`;
  }

  displayMath(source: string): string {
    const written = source.trim();
    this.noteMath(written);
    if (isDefinitionsOnly(written)) {
      this.definitions(written);
      return '';
    }
    const tex = mathWithLatexKeys(written);
    if (displayEnvironmentPattern.test(tex)) return tex;
    let body = tex;
    if (splitRows(tex).rows.length > 1) body = `\\begin{gathered}\n${tex}\n\\end{gathered}`;
    return /\\(?:label|tag)(?![A-Za-z])/.test(tex) ? `\\begin{equation}\n${body}\n\\end{equation}` : `\\[\n${body}\n\\]`;
  }

  /**
   * A definitions block goes into the preamble, where it holds for the whole article. A numbering
   * format (`\renewcommand{\theequation}{A.\arabic{equation}}`) is left out: from the preamble it
   * would renumber every equation, figure, table or theorem, while the preview, whose numbers the
   * article keeps, numbers them 1, 2, 3… throughout.
   */
  private definitions(tex: string): void {
    const definitions = readDefinitions(tex) ?? [];
    for (const definition of definitions) this.defined.add(definition.name.replace(/^\\/, ''));
    const formats = definitions.filter((definition) => numberingFormatOf(definition) !== null);
    for (const format of formats) {
      const head = /def$|^let$/.test(format.command) ? `\\${format.command}${format.name}` : `\\${format.command}{${format.name}}`;
      this.warnings.add(LATEX_WARNINGS.numberingFormat(head));
    }
    const kept = formats.length === 0 ? tex : definitions.filter((definition) => !formats.includes(definition)).map((definition) => definition.text).join('\n');
    if (kept !== '' && !this.preamble.includes(kept)) this.preamble.push(kept);
  }

  private noteMath(tex: string): void {
    for (const match of tex.matchAll(CONTROL_SEQUENCE)) if (match[1] !== undefined) this.mathCommands.add(match[1]);
  }

  /** The commands the math uses that the article leaves undefined: pdflatex stops at each. */
  undefinedCommands(): string[] {
    return [...this.mathCommands].filter((name) => UNDEFINED_IN_ARTICLE.has(name) && !this.defined.has(name));
  }

  inline(tokens: readonly Token[], paragraph = false): string {
    const pieces = tokens.map((token) => {
      switch (token.type) {
        case 'text': {
          const text = token as Tokens.Text;
          return text.tokens && text.tokens.length > 0 ? this.inline(text.tokens) : escapeLatex(text.text);
        }
        case 'escape':
          return escapeLatex((token as Tokens.Escape).text);
        case 'strong':
          return `\\textbf{${this.inline((token as Tokens.Strong).tokens)}}`;
        case 'em':
          return `\\emph{${this.inline((token as Tokens.Em).tokens)}}`;
        case 'del':
          return this.inline((token as Tokens.Del).tokens);
        case 'codespan':
          return `\\texttt{${escapeLatex((token as Tokens.Codespan).text)}}`;
        case 'br':
          return '\\\\\n';
        case 'link': {
          const link = token as Tokens.Link;
          return `\\href{${escapeUrl(link.href)}}{${this.inline(link.tokens)}}`;
        }
        case 'image': {
          const image = token as Tokens.Image;
          if (paragraph) return `\n\\begin{center}\n${this.graphic(image, 'width=0.8\\linewidth', false)}\n\\end{center}\n`;
          return this.graphic(image, 'height=1em', true);
        }
        case 'mathInline':
        case 'mathBlock': {
          const math = token as unknown as MathInlineToken;
          if (math.display) {
            const display = this.displayMath(math.tex);
            // A table cell holds no displays: a box of its own does, numbered as anywhere else.
            return this.inCell && display !== '' ? `\\begin{minipage}[c]{0.45\\linewidth}\n${display}\n\\end{minipage}` : display;
          }
          const tex = math.tex.trim();
          this.noteMath(tex);
          if (isDefinitionsOnly(tex)) {
            this.definitions(tex);
            return '';
          }
          return `$${mathWithLatexKeys(math.tex)}$`;
        }
        case 'citation':
          return this.citation(token as unknown as CitationToken);
        case 'html':
        case 'tag':
          return '';
        default:
          return escapeLatex((token as { raw?: string }).raw ?? '');
      }
    });
    pieces.forEach((_, i) => {
      if (tokens[i].type !== 'br') return;
      const next = pieces.slice(i + 1).find((later) => later !== '') ?? '';
      if (afterOptionalArgument(next) !== next) pieces[i] = '\\\\{}\n';
    });
    return pieces.join('');
  }

  private citation(token: CitationToken): string {
    const content = token.raw.slice(1, -1);
    const items = findCitations(content) ?? [];
    const resolved = this.analysis.resolve(items);
    const pieces: string[] = [];
    let group: string[] = [];
    const close = () => {
      if (group.length > 0) pieces.push(`\\cite{${group.join(',')}}`);
      group = [];
    };
    items.forEach((item, i) => {
      const found = resolved[i];
      const key = latexKey(item.key);
      if (found.kind === 'equation' || found.kind === 'theorem' || found.kind === 'figure' || found.kind === 'table') {
        close();
        // \eqref prints the parentheses and the number; a theorem, figure or table keeps its word.
        const before = found.kind === 'equation' ? '' : found.text.split(' ').slice(0, -1).join(' ');
        const command = found.kind === 'equation' ? 'eqref' : 'ref';
        pieces.push(`${escapeLatex(before)}~\\${command}{${key}}`);
      } else if (found.kind === 'citation' && item.locator) {
        close();
        pieces.push(`\\cite[${escapeLatex(item.locator)}]{${key}}`);
      } else {
        group.push(key);
      }
    });
    close();
    return pieces.join(', ');
  }

  theoremDeclarations(): string[] {
    if (this.theoremKinds.size === 0) return [];
    const lines = ['', '% Theorem environments, each numbered on its own, as in Sorvane'];
    const used = [...this.theoremKinds];
    for (const [style, kinds] of THEOREM_STYLES) {
      const group = used.filter((kind) => kinds.includes(kind));
      if (group.length === 0) continue;
      lines.push(`\\theoremstyle{${style}}`);
      for (const kind of group) lines.push(`\\newtheorem{${kind}}{${theoremTitles[kind]}}`);
    }
    return lines;
  }

  bibliography(): string {
    if (this.analysis.references.length === 0) return '';
    const items = this.analysis.references.map((reference) => {
      const tokens = this.lexInline(reference.text);
      return `\\bibitem{${latexKey(reference.key)}} ${this.inline(tokens)}`;
    });
    return ['\\begin{thebibliography}{99}', ...items, '\\end{thebibliography}'].join('\n');
  }
}

// An item's tokens without its task box (written before the item's text instead, where the
// preview shows it): the head of a tight item, or of the first paragraph of a loose one.
function withoutCheckbox(tokens: Token[]): Token[] {
  const [first, ...rest] = tokens;
  if (first?.type === 'checkbox') return rest;
  if (first?.type === 'paragraph' && first.tokens?.[0]?.type === 'checkbox') {
    return [{ ...first, tokens: first.tokens.slice(1) } as Token, ...rest];
  }
  return tokens;
}

/**
 * The longest line the export writes where a space lets it break: pdflatex stops at a line of
 * over 200,000 bytes, and a paragraph or a code span is written on one line.
 */
export const MAX_LATEX_LINE = 1000;

/**
 * The article with every line longer than `width` broken at spaces where a line break
 * means to LaTeX what the space meant: outside verbatim blocks, before a "%" comment starts,
 * never after a backslash (a control space) and never where only blanks follow (a blank line
 * would end the paragraph). The line end reads as the space it replaces, and the blanks that
 * begin the next line are skipped, so the article typesets as before.
 */
export function breakLongLines(tex: string, width = MAX_LATEX_LINE): string {
  let verbatim = false;
  return tex
    .split('\n')
    .map((line) => {
      const trimmed = line.trim();
      if (verbatim) {
        if (trimmed === '\\end{verbatim}') verbatim = false;
        return line;
      }
      if (trimmed === '\\begin{verbatim}') verbatim = true;
      return line.length > width ? breakLine(line, width) : line;
    })
    .join('\n');
}

function breakLine(line: string, width: number): string {
  const indent = /^[ \t]*/.exec(line)![0];
  // Breaks stand before the comment, and before the line's last character that is not a blank.
  let end = line.length;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === 92 /* \ */) i++;
    else if (c === 37 /* % */) {
      end = i;
      break;
    }
  }
  while (end > 0 && /\s/.test(line[end - 1])) end--;
  const pieces: string[] = [];
  let start = 0;
  let last = -1;
  const cut = () => {
    pieces.push(line.slice(start, last));
    start = last + 1;
  };
  for (let i = indent.length + 1; i < end; i++) {
    if (line.charCodeAt(i) !== 32) continue;
    // A break stands at the first blank of a run (the others begin the next line), never after a backslash.
    const before = line.charCodeAt(i - 1);
    if (before === 32 || before === 9 || before === 92) continue;
    if (i - start > width && last > start) cut();
    last = i;
  }
  if (line.length - start > width && last > start) cut();
  pieces.push(line.slice(start));
  return pieces.join(`\n${indent}`);
}

/** A Markdown document as a LaTeX article, with the warnings of what it could not carry over. */
export function toLatex(markdown: string, title: string): { tex: string; warnings: string[] } {
  return withParsedDocument(markdown, () => '', ({ tokens, analysis, inline }) => {
    const exporter = new LatexExporter(analysis, inline);
    const trimmedTitle = title.trim();
    let body = tokens;
    const first = body.findIndex((token) => token.type !== 'space');
    const heading = body[first] as Tokens.Heading | undefined;
    if (heading?.type === 'heading' && heading.depth === 1 && decodeEntities(heading.text).trim() === trimmedTitle) {
      body = body.filter((_, i) => i !== first);
    }
    const depths = body.filter((token) => token.type === 'heading').map((token) => (token as Tokens.Heading).depth);
    exporter.headingOffset = depths.length > 0 ? minOf(depths) - 1 : 0;
    const text = exporter.blocks(body).trim();
    const bibliography = exporter.bibliography();
    const lines = [...PREAMBLE, ...exporter.theoremDeclarations()];
    if (exporter.preamble.length > 0) pushAll(lines, ['', "% Macros (from the document's definition blocks)", ...exporter.preamble]);
    lines.push('', `\\title{${escapeLatex(trimmedTitle || 'Untitled')}}`, '\\date{}', '', '\\begin{document}', '\\maketitle', '', text);
    if (bibliography) lines.push('', bibliography);
    lines.push('', '\\end{document}', '');
    for (const name of exporter.undefinedCommands()) exporter.warnings.add(LATEX_WARNINGS.undefinedCommand(name));
    return { tex: breakLongLines(lines.join('\n')), warnings: [...exporter.warnings] };
  });
}
