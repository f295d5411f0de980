// What the LaTeX importer knows of LaTeX's commands and environments: which become headings,
// which are left in LaTeX for the equation typesetter, which are dropped, and the symbols and
// accents it writes as Unicode text. Everything not named here is shown as LaTeX source.

import type { TheoremKind } from '../document/types';

/** Section commands and the Markdown heading they give; `null` for the bold run-in headings. */
export const SECTION_HEADINGS: ReadonlyMap<string, string | null> = new Map([
  ['part', '##'],
  ['chapter', '##'],
  ['section', '##'],
  ['subsection', '###'],
  ['subsubsection', '####'],
  ['paragraph', null],
  ['subparagraph', null],
]);

/** Sections whose label a reference turns into the section's title. */
export const LABELLED_SECTIONS = ['part', 'chapter', 'section', 'subsection', 'subsubsection', 'paragraph'];

/** Display math environments, left in LaTeX (each also starred). */
export const DISPLAY_MATH = new Set(['equation', 'align', 'gather', 'multline', 'flalign', 'alignat', 'subequations']);

export const LISTS = new Set(['itemize', 'enumerate', 'description']);
export const QUOTATIONS = new Set(['quote', 'quotation', 'verse']);
/** Environments whose content is converted and whose frame is dropped. */
export const PASS_THROUGH = new Set(['center', 'flushleft', 'flushright', 'minipage', 'small', 'footnotesize']);
export const VERBATIM = ['verbatim', 'lstlisting', 'minted', 'Verbatim'];
export const TABULARS = new Set(['tabular', 'tabular*', 'tabularx', 'longtable']);
/**
 * Environments of paragraphs and floats besides lists, quotations and theorems: no math holds one.
 * (A comment environment holds nothing, so math may hold one.)
 */
export const TEXT_ENVIRONMENTS = new Set(['document', 'abstract', 'center', 'flushleft', 'flushright', 'figure', 'wrapfigure', 'table', 'thebibliography', ...VERBATIM]);

/** Theorem environments by name; a `\newtheorem` of the preamble adds its own names. */
export const THEOREM_NAMES: ReadonlyMap<string, TheoremKind> = new Map<string, TheoremKind>([
  ['theorem', 'theorem'],
  ['lemma', 'lemma'],
  ['corollary', 'corollary'],
  ['proposition', 'proposition'],
  ['definition', 'definition'],
  ['example', 'example'],
  ['remark', 'remark'],
  ['proof', 'proof'],
  ['thm', 'theorem'],
  ['lem', 'lemma'],
  ['cor', 'corollary'],
  ['prop', 'proposition'],
  ['defn', 'definition'],
  ['dfn', 'definition'],
  ['ex', 'example'],
  ['rem', 'remark'],
]);

/** Commands that leave nothing behind (`\label` also takes its argument along). */
export const DROPPED = new Set(
  (
    'noindent centering newpage clearpage cleardoublepage pagebreak nopagebreak smallskip medskip bigskip ' +
    'vfill hfill indent tableofcontents listoffigures listoftables small footnotesize scriptsize tiny large ' +
    'Large LARGE huge Huge normalsize raggedright raggedleft protect null relax appendix frontmatter ' +
    'mainmatter backmatter label today sloppy fussy bfseries itshape ttfamily em bf it tt rm sf sc upshape normalfont'
  ).split(' '),
);

/** Commands dropped with their arguments, by argument count (each "[optional]{braced}"). */
export const DROPPED_WITH_ARGUMENTS: ReadonlyMap<string, number> = new Map([
  ['documentclass', 1],
  ['usepackage', 1],
  ['RequirePackage', 1],
  ['newtheorem', 2],
  ['theoremstyle', 1],
  ['setlength', 2],
  ['addtolength', 2],
  ['setcounter', 2],
  ['pagestyle', 1],
  ['thispagestyle', 1],
  ['bibliographystyle', 1],
  ['graphicspath', 1],
  ['hypersetup', 1],
  ['geometry', 1],
  ['vspace', 1],
  ['hspace', 1],
  ['numberwithin', 2],
  ['counterwithin', 2],
  ['date', 1],
  ['thanks', 1],
  ['linespread', 1],
  ['pagenumbering', 1],
]);

/** Commands whose braced argument stays, converted, without the command. */
export const PASS_THROUGH_COMMANDS = new Set([
  'textrm',
  'textsf',
  'textup',
  'textnormal',
  'mbox',
  'text',
  'textsc',
  'textmd',
  'hbox',
  'makebox',
  'fbox',
]);

/** Symbol commands and their text; a "{}" right after one is consumed. */
export const SYMBOLS: ReadonlyMap<string, string> = new Map([
  ['ss', 'ß'],
  ['o', 'ø'],
  ['O', 'Ø'],
  ['ae', 'æ'],
  ['AE', 'Æ'],
  ['aa', 'å'],
  ['AA', 'Å'],
  ['l', 'ł'],
  ['L', 'Ł'],
  ['oe', 'œ'],
  ['OE', 'Œ'],
  ['i', 'ı'],
  ['TeX', 'TeX'],
  ['LaTeX', 'LaTeX'],
  ['ldots', '…'],
  ['dots', '…'],
  ['textellipsis', '…'],
  ['textbackslash', '\\\\'],
  ['textasciitilde', '~'],
  ['textasciicircum', '^'],
  ['S', '§'],
  ['P', '¶'],
  ['copyright', '©'],
  ['textcopyright', '©'],
  ['dag', '†'],
  ['ddag', '‡'],
  ['textendash', '–'],
  ['textemdash', '—'],
  ['textbullet', '•'],
  ['textregistered', '®'],
  ['texttrademark', '™'],
  ['textdegree', '°'],
  ['quad', ' '],
  ['qquad', ' '],
  ['newline', '\n'],
  ['linebreak', '\n'],
  ['textquoteleft', '‘'],
  ['textquoteright', '’'],
  ['textquotedblleft', '“'],
  ['textquotedblright', '”'],
  ['euro', '€'],
]);

/** Accent commands and the combining mark each puts after its letter. */
export const ACCENTS: ReadonlyMap<string, string> = new Map([
  ["'", '\u0301'],
  ['`', '\u0300'],
  ['^', '\u0302'],
  ['"', '\u0308'],
  ['~', '\u0303'],
  ['=', '\u0304'],
  ['.', '\u0307'],
  ['c', '\u0327'],
  ['v', '\u030C'],
  ['u', '\u0306'],
  ['H', '\u030B'],
  ['r', '\u030A'],
  ['k', '\u0328'],
]);

/** The accents written with a letter name; they take a braced argument. */
export const LETTER_ACCENTS = new Set(['c', 'v', 'u', 'H', 'r', 'k']);

export const CITE_COMMANDS = new Set(['cite', 'citep', 'citet', 'parencite', 'autocite', 'textcite', 'citeauthor', 'citeyear']);
export const REFERENCE_COMMANDS = new Set(['ref', 'eqref', 'autoref', 'cref', 'Cref', 'nameref', 'subref']);
/** The definitions that the equations' preamble takes as they are written. */
export const DEFINITION_COMMANDS = new Set(['newcommand', 'renewcommand', 'providecommand', 'DeclareMathOperator', 'def', 'let']);

/**
 * How each definition command's arguments are read, one letter an argument: N the name (a
 * control sequence or a braced one), m a braced argument, o an optional bracket argument, p
 * parameter text up to the body's brace, l a `\let`'s target. Every command listed but those of
 * `DEFINITION_COMMANDS` defines what the equations cannot take, and is left out with a warning.
 */
export const DEFINITION_SHAPES: ReadonlyMap<string, string> = new Map([
  ['newcommand', 'Noom'],
  ['renewcommand', 'Noom'],
  ['providecommand', 'Noom'],
  ['DeclareMathOperator', 'Nm'],
  ['def', 'Npm'],
  ['let', 'Nl'],
  ['gdef', 'Npm'],
  ['edef', 'Npm'],
  ['xdef', 'Npm'],
  ['DeclareRobustCommand', 'Noom'],
  ['newrobustcmd', 'Noom'],
  ['renewrobustcmd', 'Noom'],
  ['providerobustcmd', 'Noom'],
  ['DeclarePairedDelimiter', 'Nmm'],
  ['DeclarePairedDelimiterX', 'Nommm'],
  ['NewDocumentCommand', 'Nmm'],
  ['RenewDocumentCommand', 'Nmm'],
  ['ProvideDocumentCommand', 'Nmm'],
  ['DeclareDocumentCommand', 'Nmm'],
  ['DeclareMathAlphabet', 'Nmmmm'],
  ['DeclareMathSymbol', 'Nmmm'],
  ['newenvironment', 'moomm'],
  ['renewenvironment', 'moomm'],
]);

/**
 * Words that name what a reference points at; "Theorem~\ref{x}" loses the word, since the
 * Markdown citation prints "Theorem 2" itself.
 */
export const REFERENCE_WORD =
  /(?:^|[^\p{L}\p{N}])((?:theorem|lemma|corollary|proposition|definition|example|remark|figure|fig\.|table|tab\.|equation|eq\.)\s*)$/iu;

/** The rule commands of tables, which Markdown draws itself. */
export const TABLE_RULES = /\\(?:hline|toprule|midrule|bottomrule|endhead|endfirsthead|endfoot|endlastfoot)(?![a-zA-Z])|\\(?:cmidrule|crule)(?![a-zA-Z])(?:\s*\([^)]*\))?(?:\s*\[[^\]]*\])?(?:\s*\{[^{}]*\})?/g;

/** The importer's warnings, exactly as the page shows them. */
export const importerWarnings = {
  pageref: '\\pageref has no meaning outside a printed page, so it was left out.',
  bibFile:
    "Sorvane doesn't read separate .bib files: paste the entries into a thebibliography environment, or into a ```bibtex block after switching to Markdown.",
  include: (command: string, file: string) => `\\${command}{${file}} can't be followed; paste that file's contents in instead.`,
  unsupportedCommand: (name: string) => `\\${name} isn't supported, so it is shown as LaTeX source.`,
  // A definition that could not be read, named by its head ("\\newcommand{\\eps}", or "\\newcommand" alone).
  malformedDefinition: (head: string) => `A malformed ${head} was left out.`,
  unknownMathCommand: (name: string) =>
    `\\${name} is neither a command the equations know nor one the document defines, so the equations that use it can't be typeset.`,
  eqnarray: 'eqnarray was converted to align, which is what it should be.',
  nestedEnvironment: "Environments inside environments aren't supported; the inner one was shown as text.",
  unsupportedEnvironment: (name: string) => `The ${name} environment isn't supported, so it is shown as LaTeX source.`,
  severalImages: 'A figure with several images became one figure per image.',
  subfigures: 'A figure with subfigures became one figure: its images one after another, and the subfigures\' captions after its own.',
  figureWithoutImage: 'A figure without \\includegraphics was kept as text.',
  tableWithoutTabular: 'A table without a tabular was kept as text.',
  textBeforeItem: (text: string) => `"${text}" stood before the first \\item of a list, where LaTeX has no place for text, so it was left out.`,
  multicolumn: "Markdown tables can't span columns, so \\multicolumn cells were split.",
  notConverted: 'This document could not be converted, so it is shown as LaTeX source.',
  unclosedMath: (opening: string, math: string, stop: string) =>
    `${opening} is never closed, so ${math ? `the math "${math}"` : 'it'} was ended ${stop}.`,
  strayClosing: (mark: string) => `${mark} has no math to close, so it was left out.`,
  // A definition the equations' preamble cannot take, named by its head ("\newcommand{\R}").
  letWithoutTarget: (definition: string, target: string) => `${definition} was left out: equations have no ${target} for it to copy.`,
  definitionNeedsLeftOut: (definition: string, name: string) => `${definition} was left out: it uses ${name}, which was left out.`,
  definitionWouldBreak: (definition: string, name: string, broken: string) =>
    `${definition} was left out: equations have no ${name}, so it would break every ${broken}.`,
  definitionNotRead: (definition: string) =>
    `${definition} was left out: equations only take \\newcommand, \\renewcommand, \\providecommand, \\DeclareMathOperator, \\def and \\let.`,
  environmentDefinition: (definition: string) => `${definition} was left out: environments of the document's own are shown as LaTeX source.`,
  definitionWithAt: (definition: string) => `${definition} was left out: equations can't use a command whose name holds "@".`,
  numberingFormat: (definition: string) =>
    `${definition} was left out: equations, figures, tables and theorems are numbered 1, 2, 3… through the whole document.`,
  tooDeep: (depth: number) => `Groups nested more than ${depth} deep are shown as LaTeX source.`,
} as const;
