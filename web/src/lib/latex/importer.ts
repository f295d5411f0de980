// The LaTeX importer: turns a LaTeX article into the editor's scientific Markdown (display math
// left in LaTeX, theorems as ":::" blocks, figures and tables with "{#label}" captions, citations
// as "[@key]", a thebibliography as reference entries) and says, in short sentences, what it had
// to leave out or show as source. A LaTeX-mode document is previewed, counted and published
// through this Markdown, so it runs on every keystroke: one pass over the text, nothing kept from
// one call to the next, and no input makes it throw. It never reads a file: \input and \include
// are named, not followed.

import { theoremTitles } from '../document/science/blocks';
import type { TheoremKind } from '../document/types';
import {
  bracedAfterSpace,
  bracedAt,
  bracketAt,
  BracketClosings,
  bracketsAfterSpace,
  codeFence,
  codeSpan,
  collapse,
  environmentEnd,
  EnvironmentEnds,
  isLetter,
  LineCursor,
  optionalThenBraced,
  plain,
  removeComments,
  skipArgumentSpace,
  splitTopLevel,
  tidy,
} from './reading';
import { type EnvironmentKind, type MathEnd, MathEnds } from './math';
import { type Definition, leftOutDefinitions, readDefinition, unreadDefinition } from './definitions';
import { MathCommands, type UnknownCommand } from './math-commands';
import { type FigureParts, figureParts, labelsOf } from './figures';
import { Output, RECENT } from './output';
import { columnAlignments, pipeTable, readMulticolumn, tabularRows } from './tabular';
import {
  ACCENTS,
  CITE_COMMANDS,
  DEFINITION_SHAPES,
  DISPLAY_MATH,
  DROPPED,
  DROPPED_WITH_ARGUMENTS,
  importerWarnings,
  LABELLED_SECTIONS,
  LETTER_ACCENTS,
  LISTS,
  PASS_THROUGH,
  PASS_THROUGH_COMMANDS,
  QUOTATIONS,
  REFERENCE_COMMANDS,
  REFERENCE_WORD,
  SECTION_HEADINGS,
  SYMBOLS,
  TABULARS,
  TEXT_ENVIRONMENTS,
  THEOREM_NAMES,
  VERBATIM,
} from './vocabulary';

/** What the importer makes of a LaTeX text. */
export interface LatexImport {
  markdown: string;
  /** The plain `\title`, "" when there is none. */
  title: string;
  /** What was left out or shown as source, each sentence once, in the order first met. */
  warnings: string[];
}

/** A verbatim stretch kept out of the conversion. */
interface Protected {
  language: string;
  code: string;
  inline: boolean;
  /** The LaTeX it came from, for places that show source. */
  source: string;
}

/**
 * How deep groups, arguments and environments may nest before the rest is shown as source: deep
 * enough for any real document, shallow enough that no input exhausts the stack.
 */
export const MAX_NESTING = 32;


const MARKER = '\u0002';
const MARKER_AT = /\u0002V(\d+)\u0002/y;
const MARKERS = /\u0002V(\d+)\u0002/g;
const NAME_AT = /[a-zA-Z]+/y;
const SPECIAL = /[\\${}~`'\-\n*_[\]<#\u0002]/g;
const LABEL = /\\label\s*\{([^{}]*)\}/g;
const LABEL_AT = /\s*\\label\s*\{([^{}]*)\}/y;
const VERBATIM_OPENING = new RegExp(`\\\\begin\\{(${VERBATIM.join('|')})\\}|\\\\verb\\*?`, 'g');
const DISPLAY_OPENING = /\\begin\{(equation|align|gather|multline|flalign|alignat|subequations|eqnarray)(\*?)\}/y;
const FIGURE_OPENING = /\\begin\{(figure\*?|wrapfigure)\}/y;
const SECTION_OPENING = new RegExp(`\\\\(${LABELLED_SECTIONS.join('|')})\\*?(?![a-zA-Z])`, 'y');
const NEWTHEOREM = /\\newtheorem\*?\s*\{([^{}]*)\}\s*(?:\[[^\]]*\]\s*)?\{([^{}]*)\}/g;
const DECLARATION = /^\s*\\(bf|bfseries|it|itshape|em|sl|slshape|tt|ttfamily)(?![a-zA-Z])\s*/;
const AUTOLINK = /^[a-zA-Z][a-zA-Z0-9+.-]{1,31}:[^\s<>]*$/;
// A length or number assigned as TeX assigns it, which a list's settings do before its first item
// ("\itemsep0pt", "\parskip=0pt plus 1pt", "\topsep -0.5\baselineskip"): a number with a unit (or a
// length it scales), or any number after "=", with the stretch and shrink of a length.
const TEX_NUMBER = String.raw`(?:[-+]\s*)?(?:\d+(?:\.\d*)?|\.\d+)`;
const TEX_UNIT = String.raw`\s*(?:(?:true)?(?:pt|pc|in|bp|cm|mm|dd|cc|sp|em|ex|mu)|fil{1,3}|\\[a-zA-Z]+)(?![a-zA-Z])`;
const ASSIGNMENT = new RegExp(
  String.raw`\\[a-zA-Z]+\s*(?:=\s*${TEX_NUMBER}(?:${TEX_UNIT})?|${TEX_NUMBER}${TEX_UNIT})(?:\s*(?:plus|minus)\s*${TEX_NUMBER}${TEX_UNIT})*`,
  'g',
);
/** How much of math left open, or of other text left out, a warning quotes. */
const MATH_WORDS = 40;
/** Text as a warning quotes it: its first `MATH_WORDS` characters, and "…" when there is more. */
const quoted = (text: string): string => (text.length > MATH_WORDS ? `${text.slice(0, MATH_WORDS).trimEnd()}…` : text);
/** The environments whose body is math, left open or not; and subequations, a group of them. */
const MATH_ENVIRONMENTS = new Set([...DISPLAY_MATH, 'eqnarray', 'displaymath', 'math']);
/** What a list item shows was left open: math of every kind ("$" for "$" math). */
const ITEM_LEFT_OPEN = new Set([...MATH_ENVIRONMENTS, '$']);

/**
 * The length of the `\item` at `at`, with the "{" and blanks before it when the item opens a group
 * of its own; 0 when none stands there.
 */
function itemAt(text: string, at: number): number {
  let i = at;
  if (text.charCodeAt(i) === 123 /* { */) {
    i++;
    while (i < text.length && /\s/.test(text[i])) i++;
  }
  return text.startsWith('\\item', i) && !isLetter(text[i + 5]) ? i + 5 - at : 0;
}

/** A path written inside extra braces ("{{plots/x}}"), without them. */
function unbrace(path: string): string {
  let inner = path.trim();
  while (inner.startsWith('{') && inner.endsWith('}')) {
    const group = bracedAt(inner, 0);
    if (!group || group.end !== inner.length) break;
    inner = group.content.trim();
  }
  return inner;
}

function startsUpperCase(word: string): boolean {
  return word[0] !== word[0].toLowerCase();
}

/** A link or image address as one Markdown destination: no blanks, parentheses or angle brackets. */
function destination(address: string): string {
  return address.trim().replace(/[\s()<>]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
}

/** Wraps converted text in emphasis marks, leaving its outer blanks outside and blank text bare. */
function wrap(text: string, open: string, close = open): string {
  const core = text.trim();
  if (core === '') return text;
  const lead = text.slice(0, text.length - text.trimStart().length);
  const trail = text.slice(text.trimEnd().length);
  return `${lead}${open}${core}${close}${trail}`;
}

const block = (markdown: string): string => `\n\n${markdown}\n\n`;

/** A caption as an image's text, which holds no square brackets. */
const bare = (caption: string): string => caption.replace(/\\?[[\]]/g, '');

/** One conversion: a fresh importer per text, nothing kept between calls. */
export class LatexImporter {
  /**
   * The warnings in the order met; a definition stands for the warning it gets if it is left out,
   * and a command of math for the one it gets if nothing defines it.
   */
  private readonly warnings = new Set<string | Definition | UnknownCommand>();
  private readonly mathCommands = new MathCommands();
  private readonly verbatim: Protected[] = [];
  private readonly definitions: Definition[] = [];
  private readonly definitionTexts = new Set<string>();
  private readonly theoremNames = new Map<string, TheoremKind>(THEOREM_NAMES);
  private readonly equationLabels = new Set<string>();
  private readonly sectionLabels = new Map<string, string>();
  /** Labels of subfigures: the label of their figure, and the letter a reference prints after its number. */
  private readonly subfigureLabels = new Map<string, { figure: string; letter?: string; style: 'letter' | 'parenthesised' }>();
  private readonly closings = new BracketClosings();
  private readonly environmentEnds = new EnvironmentEnds();
  private readonly mathEnds = new MathEnds((name) => this.environmentKind(name));
  private title = '';
  private author = '';
  private titleWritten = false;
  private quiet = false;
  private depth = 0;

  run(latex: string): LatexImport {
    // The marker character is the importer's own; a stray one in the input is dropped.
    let text = latex.replace(/\r\n?/g, '\n').replaceAll(MARKER, '');
    text = this.protectVerbatim(text);
    text = removeComments(text);

    const opening = text.indexOf('\\begin{document}');
    let preamble = '';
    let body = text;
    if (opening >= 0) {
      preamble = text.slice(0, opening);
      body = text.slice(opening + '\\begin{document}'.length);
      const closing = body.indexOf('\\end{document}');
      if (closing >= 0) body = body.slice(0, closing);
    }
    this.readPreamble(preamble);
    this.scanLabels(body);

    let markdown = tidy(this.convert(body));
    if (!this.titleWritten && this.title) {
      // The authors stand under the title as \maketitle would put them.
      markdown = `# ${this.title}\n\n${this.author ? `*${this.author}*\n\n` : ''}${markdown}`;
    }
    const leftOut = leftOutDefinitions(this.definitions);
    const kept = this.definitions.filter((definition) => !leftOut.has(definition)).map((definition) => definition.text);
    if (kept.length > 0) {
      const definitions = `$$\n${kept.join('\n')}\n$$`;
      if (markdown.startsWith('# ')) {
        const lineEnd = markdown.indexOf('\n');
        markdown =
          lineEnd < 0
            ? `${markdown}\n\n${definitions}`
            : `${markdown.slice(0, lineEnd)}\n\n${definitions}\n\n${markdown.slice(lineEnd + 1)}`;
      } else {
        markdown = `${definitions}\n\n${markdown}`;
      }
    }
    // Verbatim caught in raw text (a citation key, a label) is shown as the LaTeX it was.
    const warnings = new Set<string>();
    const isKept = (definition: object) => !leftOut.has(definition as Definition);
    for (const warning of this.warnings) {
      if (typeof warning === 'string') warnings.add(warning);
      else if ('unknown' in warning) {
        if (this.mathCommands.unknown(warning, isKept)) warnings.add(importerWarnings.unknownMathCommand(warning.unknown));
      } else if (leftOut.has(warning)) warnings.add(leftOut.get(warning)!);
    }
    return { markdown: this.unprotect(tidy(markdown)), title: this.unprotect(this.title), warnings: [...warnings] };
  }

  private warn(sentence: string): void {
    this.warnings.add(sentence);
  }

  /** Math as the Markdown shows it, its verbatim put back; its commands are noted for the warnings. */
  private mathText(source: string): string {
    const tex = this.unprotect(source);
    for (const marker of this.mathCommands.note(tex)) this.warnings.add(marker);
    return tex;
  }

  /**
   * Keeps verbatim environments and `\verb` out of every later step: each becomes a marker
   * that the conversion turns into a code block or a code span.
   */
  private protectVerbatim(text: string): string {
    if (!text.includes('\\verb') && !/\\begin\{(?:verbatim|lstlisting|minted|Verbatim)\}/.test(text)) return text;
    const pieces: string[] = [];
    const lines = new LineCursor(text);
    let from = 0;
    VERBATIM_OPENING.lastIndex = 0;
    for (let match = VERBATIM_OPENING.exec(text); match; match = VERBATIM_OPENING.exec(text)) {
      const at = match.index;
      // Text before a stretch protected earlier on the same line was checked with that stretch.
      if (lines.commentBefore(at, from)) continue;
      let end: number;
      let item: Protected;
      if (match[1]) {
        const name = match[1];
        let i = VERBATIM_OPENING.lastIndex;
        while (text[i] === ' ' || text[i] === '\t') i++;
        const options = bracketAt(text, i, this.closings);
        if (options) i = options.end;
        while (text[i] === ' ' || text[i] === '\t') i++;
        const language = name === 'minted' ? bracedAt(text, i) : null;
        if (language) i = language.end;
        else if (name !== 'minted' && text[i] === '{') i = bracedAt(text, i)!.end;
        while (text[i] === ' ' || text[i] === '\t') i++;
        if (text[i] === '\n') i++;
        const close = text.indexOf(`\\end{${name}}`, i);
        const bodyEnd = close < 0 ? text.length : close;
        end = close < 0 ? text.length : close + name.length + 6;
        const optionLanguage = options ? /language\s*=\s*\{?([^,\]}\s]+)/i.exec(options.content)?.[1].toLowerCase() : undefined;
        item = {
          language: (language ? language.content.trim() : optionLanguage) ?? '',
          code: text.slice(i, bodyEnd).replace(/\n$/, ''),
          inline: false,
          source: text.slice(at, end),
        };
      } else {
        const delimiterAt = VERBATIM_OPENING.lastIndex;
        const delimiter = text[delimiterAt];
        if (delimiter === undefined || isLetter(delimiter) || /\s/.test(delimiter)) continue;
        const close = lines.sameCharacterAfter(delimiterAt);
        if (close < 0) continue;
        end = close + 1;
        item = { language: '', code: text.slice(delimiterAt + 1, close), inline: true, source: text.slice(at, end) };
      }
      pieces.push(text.slice(from, at), `${MARKER}V${this.verbatim.length}${MARKER}`);
      this.verbatim.push(item);
      from = end;
      VERBATIM_OPENING.lastIndex = end;
    }
    pieces.push(text.slice(from));
    return pieces.join('');
  }

  /** Puts protected verbatim back as its LaTeX source, for places that show source. */
  private unprotect(text: string): string {
    if (!text.includes(MARKER)) return text;
    return text.replace(MARKERS, (whole, index: string) => this.verbatim[Number(index)]?.source ?? '');
  }

  /**
   * Learns the preamble: theorem names from `\newtheorem`, then the title, the author and the
   * macro definitions, by converting it quietly and dropping the result.
   */
  private readPreamble(preamble: string): void {
    NEWTHEOREM.lastIndex = 0;
    for (let match = NEWTHEOREM.exec(preamble); match; match = NEWTHEOREM.exec(preamble)) {
      const kind = match[2].trim().toLowerCase();
      if (Object.hasOwn(theoremTitles, kind)) this.theoremNames.set(match[1].trim(), kind as TheoremKind);
    }
    this.quiet = true;
    this.convert(preamble);
    this.quiet = false;
  }

  /**
   * Finds the labels that references need to know before they are met: those of display math
   * (wherever it stands), those of sections, whose references print the section's title, and
   * those of subfigures, whose references print their figure's number and their letter.
   */
  private scanLabels(body: string): void {
    const collect = (tex: string) => {
      LABEL.lastIndex = 0;
      for (let match = LABEL.exec(tex); match; match = LABEL.exec(tex)) this.equationLabels.add(match[1].trim());
    };
    const n = body.length;
    const interesting = /[\\$]/g;
    // Where the last figure read ends: a figure inside it is part of its text, whose subfigures
    // that reading has learnt, as its conversion converts them.
    let figuresEnd = 0;
    let i = 0;
    while (i < n) {
      interesting.lastIndex = i;
      if (!interesting.exec(body)) break;
      i = interesting.lastIndex - 1;
      const c = body[i];
      if (c === '\\') {
        const next = body[i + 1];
        if (next === '[') {
          const math = this.mathEnds.end(body, i + 2, '\\[');
          collect(body.slice(i + 2, math.bodyEnd));
          i = math.end;
          continue;
        }
        DISPLAY_OPENING.lastIndex = i;
        const display = DISPLAY_OPENING.exec(body);
        if (display) {
          const math = this.mathEnvironmentEnd(body, DISPLAY_OPENING.lastIndex, display[1] + display[2]);
          collect(body.slice(i, math.end));
          i = math.end;
          continue;
        }
        FIGURE_OPENING.lastIndex = i;
        const figure = FIGURE_OPENING.exec(body);
        if (figure && i >= figuresEnd) {
          const { bodyEnd } = this.environmentEnds.end(body, FIGURE_OPENING.lastIndex, figure[1]);
          this.learnSubfigures(figureParts(this.figureContent(figure[1].replace('*', ''), body.slice(FIGURE_OPENING.lastIndex, bodyEnd))));
          figuresEnd = bodyEnd;
        }
        SECTION_OPENING.lastIndex = i;
        if (SECTION_OPENING.test(body)) {
          const title = optionalThenBraced(body, SECTION_OPENING.lastIndex, this.closings);
          if (title.braced) {
            // A label inside the title labels the section too, as do the labels right after it.
            const labels = labelsOf(title.braced.content);
            LABEL_AT.lastIndex = title.end;
            for (let label = LABEL_AT.exec(body); label; label = LABEL_AT.exec(body)) labels.push(label[1].trim());
            if (labels.length > 0) {
              const text = plain(collapse(this.quietly(() => this.convert(title.braced!.content))));
              for (const label of labels) this.sectionLabels.set(label, text);
            }
          }
        }
        i += 2;
        continue;
      }
      if (c === '$' && body[i + 1] === '$') {
        const math = this.mathEnds.end(body, i + 2, '$$');
        collect(body.slice(i + 2, math.bodyEnd));
        i = math.end;
        continue;
      }
      i++;
    }
  }

  private quietly<T>(run: () => T): T {
    const quiet = this.quiet;
    this.quiet = true;
    try {
      return run();
    } finally {
      this.quiet = quiet;
    }
  }

  /** Converts LaTeX text, one character or one command at a time. */
  private convert(src: string): string {
    if (this.depth >= MAX_NESTING) {
      this.warn(importerWarnings.tooDeep(MAX_NESTING));
      return block(codeFence('latex', this.unprotect(src)));
    }
    this.depth++;
    try {
      return this.convertLevel(src);
    } finally {
      this.depth--;
    }
  }

  private convertLevel(src: string): string {
    const out = new Output();
    const n = src.length;
    let i = 0;
    while (i < n) {
      SPECIAL.lastIndex = i;
      const special = SPECIAL.exec(src);
      const next = special ? special.index : n;
      if (next > i) {
        out.push(src.slice(i, next));
        i = next;
        if (i >= n) break;
      }
      const c = src[i];
      switch (c) {
        case MARKER: {
          MARKER_AT.lastIndex = i;
          const marker = MARKER_AT.exec(src);
          const item = marker ? this.verbatim[Number(marker[1])] : undefined;
          if (marker && item) {
            out.push(item.inline ? codeSpan(item.code) : block(codeFence(item.language, item.code)));
            i = MARKER_AT.lastIndex;
          } else {
            i++;
          }
          break;
        }
        case '\\':
          i = src[i + 1] !== undefined && isLetter(src[i + 1]) ? this.command(src, i, out) : this.symbol(src, i, out);
          break;
        case '$':
          i = this.math(src, i, out);
          break;
        case '{':
          i = this.declarationGroup(src, i, out);
          break;
        case '}':
          i++;
          break;
        case '~':
          out.push(' ');
          i++;
          break;
        case '`':
          if (src[i + 1] === '`') {
            out.push('“');
            i += 2;
          } else {
            out.push('‘');
            i++;
          }
          break;
        case "'":
          if (src[i + 1] === "'") {
            out.push('”');
            i += 2;
          } else {
            out.push("'");
            i++;
          }
          break;
        case '-':
          if (src.startsWith('---', i)) {
            out.push('—');
            i += 3;
          } else if (src[i + 1] === '-') {
            out.push('–');
            i += 2;
          } else {
            out.push('-');
            i++;
          }
          break;
        case '\n': {
          let j = i + 1;
          while (src[j] === ' ' || src[j] === '\t') j++;
          if (src[j] === '\n') {
            while (j < n && /\s/.test(src[j])) j++;
            out.push('\n\n');
            i = j;
          } else {
            out.push('\n');
            i++;
          }
          break;
        }
        case '#':
          out.push(out.atLineStart() ? '\\#' : '#');
          i++;
          break;
        default:
          // "*", "_", "[", "]" and "<" mean something to Markdown.
          out.push(`\\${c}`);
          i++;
      }
    }
    return out.toString();
  }

  /** "$$…$$" display math and "$…$" inline math, copied as they are written. */
  private math(src: string, at: number, out: Output): number {
    if (src[at + 1] === '$') {
      const { content, next } = this.mathUpTo(src, at + 2, '$$');
      if (content) out.push(block(`$$\n${this.mathText(content)}\n$$`));
      return next;
    }
    const { content, next } = this.mathUpTo(src, at + 1, '$');
    if (content) out.push(`$${this.mathText(content)}$`);
    return next;
  }

  /**
   * The math opened by `opening` just before `from`, trimmed, and where the text goes on after
   * it; math left open ends where the text shows it must, with a warning.
   */
  private mathUpTo(src: string, from: number, opening: string): { content: string; next: number } {
    const math = this.mathEnds.end(src, from, opening);
    this.warnLeftOpen(src, from, opening, math);
    const content = src.slice(from, math.bodyEnd);
    if (math.stop === null) return { content: content.trim(), next: math.end };
    // Math left open ends with its last word: the blanks before what ended it stay in the text.
    const kept = content.trimEnd();
    return { content: kept.trim(), next: from + kept.length };
  }

  /**
   * Where a math environment opened just before `from` ends (see `MathEnds`). A subequations group
   * is no math: it holds displays, and blank lines between them, up to its own `\end`.
   */
  private mathEnvironmentEnd(src: string, from: number, name: string): MathEnd {
    if (name.replace(/\*$/, '') !== 'subequations') return this.mathEnds.end(src, from, `\\begin{${name}}`);
    const found = this.environmentEnds.end(src, from, name);
    return found.closed ? { bodyEnd: found.bodyEnd, end: found.end, stop: null } : this.mathEnds.groupEnd(src, from);
  }

  /** Math that no closing mark ended is named in a warning, with its first words and where it was ended. */
  private warnLeftOpen(src: string, from: number, opening: string, math: MathEnd): void {
    if (math.stop === null) return;
    // The start of the math, without a verbatim marker that the cut would split.
    const start = src.slice(from, Math.min(math.bodyEnd, from + 8 * MATH_WORDS)).replace(/\u0002V?\d*$/, '');
    const words = collapse(this.unprotect(start));
    this.warn(importerWarnings.unclosedMath(opening, quoted(words), math.stop));
  }

  /** What an environment, as `\begin` or `\end` names it, is to math: math, text, or something math may hold. */
  private environmentKind(name: string): EnvironmentKind {
    const base = name.endsWith('*') ? name.slice(0, -1) : name;
    if (MATH_ENVIRONMENTS.has(base)) return 'math';
    if (TEXT_ENVIRONMENTS.has(base) || LISTS.has(base) || QUOTATIONS.has(base) || this.theoremNames.has(base)) return 'text';
    return null;
  }

  /** A braced group; a group that opens with a font declaration becomes emphasis or code. */
  private declarationGroup(src: string, at: number, out: Output): number {
    const group = bracedAt(src, at)!;
    const declaration = DECLARATION.exec(group.content);
    if (!declaration) {
      out.push(this.convert(group.content));
      return group.end;
    }
    const rest = this.convert(group.content.slice(declaration[0].length));
    switch (declaration[1]) {
      case 'bf':
      case 'bfseries':
        out.push(wrap(rest, '**'));
        break;
      case 'tt':
      case 'ttfamily': {
        const code = plain(rest);
        out.push(code ? codeSpan(code) : rest);
        break;
      }
      default:
        out.push(wrap(rest, '*'));
    }
    return group.end;
  }

  /** A command with a letter name at `at`; writes its Markdown and answers where the text goes on. */
  private command(src: string, at: number, out: Output): number {
    NAME_AT.lastIndex = at + 1;
    const name = NAME_AT.exec(src)![0];
    let end = at + 1 + name.length;
    if (src[end] === '*') end++;
    const braced = () => bracedAfterSpace(src, end);

    if (name === 'begin') {
      const environment = braced();
      if (environment) return this.environment(src, at, environment.end, environment.content.trim(), out);
    } else if (name === 'end') {
      // The \end of math that was ended before it, where it had to end, closes nothing.
      const environment = braced();
      const closed = environment?.content.trim() ?? '';
      if (MATH_ENVIRONMENTS.has(closed.replace(/\*$/, ''))) {
        this.warn(importerWarnings.strayClosing(`\\end{${closed}}`));
        return environment!.end;
      }
    } else if (SECTION_HEADINGS.has(name)) {
      return this.section(src, end, name, out);
    } else if (name === 'maketitle') {
      if (this.title && !this.titleWritten) {
        out.push(block(`# ${this.title}`));
        if (this.author) out.push(`*${this.author}*\n\n`);
        this.titleWritten = true;
      }
      return end;
    } else if (name === 'title' || name === 'author') {
      const argument = optionalThenBraced(src, end, this.closings);
      if (!argument.braced) return argument.end;
      let content = argument.braced.content;
      if (name === 'author') content = content.split(/\\and(?![a-zA-Z])/).map((part) => part.trim()).join(', ');
      const text = collapse(plain(this.convert(content)));
      if (name === 'title') this.title = text;
      // Each \author adds its names: an article may give one command per author.
      else if (text !== '') this.author = this.author ? `${this.author}, ${text}` : text;
      return argument.end;
    } else if (DEFINITION_SHAPES.has(name)) {
      return this.definition(src, at, end, name);
    }

    const dropped = DROPPED_WITH_ARGUMENTS.get(name);
    if (dropped !== undefined) {
      for (let k = 0; k < dropped; k++) {
        const argument = optionalThenBraced(src, end, this.closings);
        end = argument.end;
        if (!argument.braced) break;
      }
      // Numbering a counter within another (equations by section) renumbers what the document
      // numbers 1, 2, 3… throughout, as a \theequation format would.
      if (name === 'numberwithin' || name === 'counterwithin') this.warn(importerWarnings.numberingFormat(quoted(collapse(this.unprotect(src.slice(at, end))))));
      return end;
    }
    if (DROPPED.has(name)) return name === 'label' ? (braced()?.end ?? end) : end;
    const symbol = SYMBOLS.get(name);
    if (symbol !== undefined) {
      out.push(symbol);
      return src.startsWith('{}', end) ? end + 2 : end;
    }
    if (LETTER_ACCENTS.has(name)) {
      const argument = braced();
      if (argument) {
        out.push(this.accent(argument.content, ACCENTS.get(name)!));
        return argument.end;
      }
    }
    const formatted = this.formatting(src, at, end, name, out);
    if (formatted >= 0) return formatted;
    if (PASS_THROUGH_COMMANDS.has(name)) {
      const argument = bracedAt(src, skipArgumentSpace(src, bracketsAfterSpace(src, end, this.closings).end));
      if (argument) {
        out.push(this.convert(argument.content));
        return argument.end;
      }
    }
    return this.unsupported(src, at, end, name, out);
  }

  /** Shows a command it does not know as source, with the arguments that follow it directly. */
  private unsupported(src: string, at: number, from: number, name: string, out: Output): number {
    let end = from;
    for (;;) {
      const argument = src[end] === '{' ? bracedAt(src, end) : bracketAt(src, end, this.closings);
      if (!argument) break;
      end = argument.end;
    }
    if (!this.quiet) this.warn(importerWarnings.unsupportedCommand(name));
    out.push(codeSpan(this.unprotect(src.slice(at, end)).replace(/\n/g, ' ')));
    return end;
  }

  private section(src: string, from: number, name: string, out: Output): number {
    const argument = optionalThenBraced(src, from, this.closings);
    if (!argument.braced) return argument.end;
    let end = argument.end;
    LABEL_AT.lastIndex = end;
    if (LABEL_AT.exec(src)) end = LABEL_AT.lastIndex;
    const title = collapse(this.convert(argument.braced.content));
    const marks = SECTION_HEADINGS.get(name);
    if (marks) out.push(block(`${marks} ${title}`));
    else out.push(`\n\n${title ? `**${title}** ` : ''}`);
    return end;
  }

  /**
   * A macro definition joins the definitions block of every equation, unless it is one that the
   * equations cannot take (see `leftOutDefinitions`); a broken one is left out.
   */
  private definition(src: string, at: number, nameEnd: number, name: string): number {
    const read = readDefinition(src, at, nameEnd, name, this.theoremNames.keys(), this.closings);
    if (!read) {
      const { head, key } = unreadDefinition(src, nameEnd, name);
      this.mathCommands.define(key);
      this.warn(importerWarnings.malformedDefinition(head));
      return nameEnd;
    }
    const { source, ...described } = read.definition;
    const text = this.unprotect(source).trim();
    if (!this.definitionTexts.has(text)) {
      this.definitionTexts.add(text);
      const definition: Definition = { ...described, text };
      this.definitions.push(definition);
      this.mathCommands.define(definition.key);
      this.warnings.add(definition);
      // What the definition uses, after the command that makes it.
      for (const marker of this.mathCommands.note(text.replace(/^\\[a-zA-Z]+\*?/, ''), definition)) this.warnings.add(marker);
    }
    return read.end;
  }

  /** The formatting and structure commands; answers -1 for a command that is none of them. */
  private formatting(src: string, at: number, from: number, name: string, out: Output): number {
    const braced = () => bracedAfterSpace(src, from);
    const convertArgument = (convert: (text: string) => string): number => {
      const argument = braced();
      if (!argument) return from;
      out.push(convert(argument.content));
      return argument.end;
    };
    switch (name) {
      case 'textbf':
        return convertArgument((text) => wrap(this.convert(text), '**'));
      case 'textit':
      case 'emph':
      case 'textsl':
        return convertArgument((text) => wrap(this.convert(text), '*'));
      case 'texttt':
        return convertArgument((text) => {
          const code = plain(this.convert(text));
          return code ? codeSpan(code) : '';
        });
      case 'underline':
      case 'uline':
        return convertArgument((text) => `<u>${this.convert(text)}</u>`);
      case 'textsuperscript':
        return convertArgument((text) => `<sup>${this.convert(text)}</sup>`);
      case 'textsubscript':
        return convertArgument((text) => `<sub>${this.convert(text)}</sub>`);
      case 'url':
        return convertArgument((text) => {
          const address = this.unprotect(text).trim();
          return AUTOLINK.test(address) ? `<${address}>` : `[${this.convert(text).trim()}](${destination(address)})`;
        });
      case 'href': {
        const address = braced();
        if (!address) return from;
        const label = bracedAfterSpace(src, address.end);
        if (!label) return address.end;
        out.push(`[${this.convert(label.content)}](${destination(this.unprotect(address.content))})`);
        return label.end;
      }
      case 'footnote': {
        const argument = optionalThenBraced(src, from, this.closings);
        if (argument.braced) out.push(` (${this.convert(argument.braced.content).trim()})`);
        return argument.end;
      }
      case 'includegraphics': {
        const path = bracedAt(src, skipArgumentSpace(src, bracketsAfterSpace(src, from, this.closings).end));
        if (!path) return from;
        out.push(`![](${destination(unbrace(path.content))})`);
        return path.end;
      }
      case 'par':
        out.push('\n\n');
        return from;
      case 'item':
        return from;
      case 'pageref':
        this.warn(importerWarnings.pageref);
        return braced()?.end ?? from;
      case 'bibliography':
      case 'addbibresource':
        this.warn(importerWarnings.bibFile);
        return optionalThenBraced(src, from, this.closings).end;
      case 'printbibliography':
        this.warn(importerWarnings.bibFile);
        return bracketsAfterSpace(src, from, this.closings).end;
      case 'input':
      case 'include': {
        // The file is named, never read: the page opens only what the user opened.
        const argument = braced();
        if (argument) {
          this.warn(importerWarnings.include(name, collapse(this.unprotect(argument.content))));
          return argument.end;
        }
        const bare = /[ \t]*([^\s{}\\%]*)/y;
        bare.lastIndex = from;
        const file = bare.exec(src)![1];
        this.warn(importerWarnings.include(name, file));
        return bare.lastIndex;
      }
      case 'caption': {
        const argument = optionalThenBraced(src, from, this.closings);
        if (!argument.braced) return argument.end;
        const caption = collapse(this.convert(argument.braced.content));
        if (caption) out.push(block(`*${caption}*`));
        return argument.end;
      }
    }
    if (CITE_COMMANDS.has(name)) {
      const locators = bracketsAfterSpace(src, from, this.closings);
      const keys = bracedAt(src, skipArgumentSpace(src, locators.end));
      if (!keys) return locators.end;
      const items = keys.content
        .split(',')
        .map((key) => key.trim())
        .filter((key) => key !== '')
        .map((key) => `@${key}`);
      const locator = collapse(locators.contents.length >= 2 ? locators.contents[1] : (locators.contents[0] ?? ''));
      if (items.length > 0) {
        if (locator) items[items.length - 1] += `, ${locator}`;
        out.push(`[${items.join('; ')}]`);
      }
      return keys.end;
    }
    if (REFERENCE_COMMANDS.has(name)) {
      const label = braced();
      if (!label) return from;
      this.reference(name, label.content, out);
      return label.end;
    }
    return -1;
  }

  /**
   * A reference to a label: a section's title in quotes; "[@label]" (which prints "Figure 2" and
   * the like itself, so a reference word before it is taken back); or, for an equation, the
   * `\eqref` that the equation typesetter numbers. A reference to several labels cites them in
   * one group, apart from those that print more than a citation does (a subfigure's letter, a
   * section's title), which stand on their own in order among the groups.
   */
  private reference(command: string, content: string, out: Output): void {
    const labels = content
      .split(',')
      .map((label) => label.trim())
      .filter((label) => label !== '');
    if (labels.length === 0) return;
    if (labels.length === 1) {
      const [label] = labels;
      const subfigure = this.subfigureLabels.get(label);
      const alone = this.referenceAlone(command, label);
      if (subfigure || alone !== null) {
        // A subfigure's citation prints its word ("Figure 1a"): the word written before it goes.
        // A section's title and a letter alone keep theirs.
        if (subfigure && !(command === 'subref' && subfigure.letter)) {
          const word = REFERENCE_WORD.exec(out.tail(RECENT));
          if (word) out.takeBack(word[1].length);
        }
        out.push(alone ?? `[@${subfigure!.figure}]`);
        return;
      }
      const word = REFERENCE_WORD.exec(out.tail(RECENT));
      const equation = this.equationLabels.has(label) && (command === 'ref' || command === 'eqref');
      // The citation prints its word capitalised ("Equation (1)"): a word written in lower case
      // in running text stays as written before an equation's bare number instead.
      if (word && !(equation && !startsUpperCase(word[1]))) {
        out.takeBack(word[1].length);
      } else if (equation) {
        out.push(`$\\${command}{${label}}$`);
        return;
      }
    }
    const pieces: string[] = [];
    let group = new Set<string>();
    const closeGroup = () => {
      if (group.size > 0) pieces.push(`[${[...group].map((label) => `@${label}`).join('; ')}]`);
      group = new Set();
    };
    for (const label of labels) {
      const alone = this.referenceAlone(command, label);
      if (alone === null) {
        group.add(this.subfigureLabels.get(label)?.figure ?? label);
      } else {
        closeGroup();
        pieces.push(alone);
      }
    }
    closeGroup();
    out.push(pieces.join(', '));
  }

  /**
   * What a reference to a label prints when a citation of it cannot print it: a lettered
   * subfigure's figure and letter ("[@f]a", "[@f]\(a)", or its letter alone for `\subref`), a
   * section's title in quotes; null for a label a citation prints.
   */
  private referenceAlone(command: string, label: string): string | null {
    const subfigure = this.subfigureLabels.get(label);
    if (subfigure?.letter) {
      if (command === 'subref') return `(${subfigure.letter})`;
      return `[@${subfigure.figure}]${subfigure.style === 'letter' ? subfigure.letter : `\\(${subfigure.letter})`}`;
    }
    if (subfigure) return null;
    const section = this.sectionLabels.get(label);
    return section === undefined ? null : `“${section}”`;
  }

  /** A command of one non-letter character. */
  private symbol(src: string, at: number, out: Output): number {
    const c = src[at + 1];
    if (c === undefined) return at + 1;
    switch (c) {
      case '\\': {
        let end = at + 2;
        if (src[end] === '*') end++;
        const spacing = bracketAt(src, end, this.closings);
        out.push('\n');
        return spacing ? spacing.end : end;
      }
      case '(': {
        const { content, next } = this.mathUpTo(src, at + 2, '\\(');
        if (content) out.push(`$${this.mathText(content)}$`);
        return next;
      }
      case '[': {
        const { content, next } = this.mathUpTo(src, at + 2, '\\[');
        if (content) out.push(block(`$$\n${this.mathText(content)}\n$$`));
        return next;
      }
      case ')':
      case ']':
        // Math ends where it must, and the closing mark that stood past that place closes nothing.
        this.warn(importerWarnings.strayClosing(`\\${c}`));
        return at + 2;
    }
    const mark = ACCENTS.get(c);
    if (mark !== undefined && !LETTER_ACCENTS.has(c)) {
      const next = at + 2;
      if (src[next] === '{') {
        const argument = bracedAt(src, next)!;
        out.push(this.accent(argument.content, mark, c));
        return argument.end;
      }
      const dotless = /\\([ij])(?![a-zA-Z])/y;
      dotless.lastIndex = next;
      const letter = dotless.exec(src);
      if (letter) {
        out.push(this.accent(letter[1], mark));
        return dotless.lastIndex;
      }
      if (next >= src.length || src[next] === '\n') return next;
      const character = String.fromCodePoint(src.codePointAt(next)!);
      out.push(this.accent(character, mark));
      return next + character.length;
    }
    const text: Record<string, string> = {
      '%': '%',
      '&': '&',
      '#': '\\#',
      _: '\\_',
      '{': '{',
      '}': '}',
      $: '\\$',
      ' ': ' ',
      '\n': ' ',
      ',': ' ',
      ';': ' ',
      ':': ' ',
      '!': '',
      '-': '',
      '@': '',
      '/': '',
      '|': '‖',
      '*': '\\*',
      '[': '\\[',
      '<': '\\<',
      '`': '\\`',
    };
    out.push(Object.hasOwn(text, c) ? text[c] : c);
    return at + 2;
  }

  /** A letter with an accent: the letter, then the combining mark, composed. */
  private accent(argument: string, mark: string, command = ''): string {
    const letter = this.convert(argument.replace(/\\([ij])(?![a-zA-Z])/g, '$1'));
    // "\~{}" and "\^{}" are how LaTeX writes the bare signs.
    if (letter === '') return command === '~' || command === '^' ? command : '';
    return (letter + mark).normalize('NFC');
  }

  /** `\begin{name}` at `at`, its name read up to `from`: the environment's Markdown. */
  private environment(src: string, at: number, from: number, name: string, out: Output): number {
    const base = name.endsWith('*') ? name.slice(0, -1) : name;
    // Math left open ends where the text shows it must, and is closed there.
    const math = MATH_ENVIRONMENTS.has(base) ? this.mathEnvironmentEnd(src, from, name) : null;
    if (math) this.warnLeftOpen(src, from, `\\begin{${name}}`, math);
    const { bodyEnd, end } = math ? { bodyEnd: math.bodyEnd, end: math.stop === null ? math.end : -1 } : this.environmentEnds.end(src, from, name);
    const body = src.slice(from, bodyEnd);
    const source = end < 0 ? `${src.slice(at, bodyEnd).trimEnd()}\n\\end{${name}}` : src.slice(at, end);
    const theorem = this.theoremNames.get(base);
    if (DISPLAY_MATH.has(base)) {
      out.push(block(this.mathText(source)));
    } else if (base === 'eqnarray') {
      const star = name.endsWith('*') ? '*' : '';
      this.warn(importerWarnings.eqnarray);
      const rows = this.mathText(body).replace(/&\s*=\s*&/g, '&=');
      out.push(block(`\\begin{align${star}}${rows}\\end{align${star}}`));
    } else if (base === 'displaymath') {
      out.push(block(`$$\n${this.mathText(body).trim()}\n$$`));
    } else if (base === 'math') {
      const content = this.mathText(body).trim();
      if (content) out.push(`$${content}$`);
    } else if (base === 'comment') {
      // left out, as LaTeX leaves it out
    } else if (theorem !== undefined) {
      out.push(block(this.theorem(theorem, body)));
    } else if (LISTS.has(base)) {
      out.push(block(this.list(base, body)));
    } else if (QUOTATIONS.has(base)) {
      const lines = tidy(this.convert(body)).split('\n');
      out.push(block(lines.map((line) => (line ? `> ${line}` : '>')).join('\n')));
    } else if (base === 'abstract') {
      out.push(block(`**Abstract.** ${this.convert(body).trim()}`));
    } else if (PASS_THROUGH.has(base)) {
      let content = body;
      if (base === 'minipage') {
        const width = bracedAt(content, skipArgumentSpace(content, bracketsAfterSpace(content, 0, this.closings).end));
        content = width ? content.slice(width.end) : content.slice(bracketsAfterSpace(content, 0, this.closings).end);
      }
      out.push(block(this.convert(content)));
    } else if (base === 'figure' || base === 'wrapfigure') {
      out.push(block(this.figure(base, body)));
    } else if (base === 'table') {
      out.push(block(this.table(body)));
    } else if (TABULARS.has(name)) {
      out.push(block(this.tabular(name, body)));
    } else if (base === 'thebibliography') {
      out.push(block(this.bibliography(body)));
    } else {
      this.warn(importerWarnings.unsupportedEnvironment(base));
      out.push(block(codeFence('latex', this.unprotect(source))));
    }
    return end < 0 ? bodyEnd : end;
  }

  /** A theorem-like environment as a ":::kind title {#label}" block. */
  private theorem(kind: TheoremKind, body: string): string {
    let rest = body;
    let title = '';
    const titleAt = skipArgumentSpace(rest, 0);
    const titled = bracketAt(rest, titleAt, this.closings);
    if (titled) {
      title = collapse(this.convert(titled.content));
      rest = rest.slice(titled.end);
    }
    let label = '';
    LABEL.lastIndex = 0;
    for (let match = LABEL.exec(rest); match; match = LABEL.exec(rest)) {
      const candidate = match[1].trim();
      if (this.equationLabels.has(candidate)) continue;
      label = candidate;
      rest = rest.slice(0, match.index) + rest.slice(match.index + match[0].length);
      break;
    }
    const header = [title, label ? `{#${label}}` : ''].filter((part) => part !== '').join(' ');
    let converted = tidy(this.convert(rest));
    if (/^:::/m.test(converted)) {
      this.warn(importerWarnings.nestedEnvironment);
      converted = converted.replace(/^:::/gm, '\\:::');
    }
    const opening = `:::${kind}${header ? ` ${header}` : ''}`;
    return converted ? `${opening}\n${converted}\n:::` : `${opening}\n:::`;
  }

  /**
   * itemize, enumerate and description as Markdown lists; nested lists nest by indentation. An
   * item may stand in a group of its own ("{\item …}"): the group's closing brace ends nothing
   * the item needs. The list's options ("[noitemsep]") and what stands before its first item go:
   * LaTeX has no place for text there, only for settings; text that went is named in a warning.
   */
  private list(kind: string, body: string): string {
    const { parts } = splitTopLevel(body.slice(bracketsAfterSpace(body, 0, this.closings).end), itemAt, ITEM_LEFT_OPEN);
    // What a setting shows once converted is the source of a command: that is no text.
    const before = collapse(this.quietly(() => this.convert(parts[0].replace(ASSIGNMENT, ' '))).replace(/(`+)(?!`)[\s\S]*?(?<!`)\1(?!`)/g, ' '));
    if (before !== '') this.warn(importerWarnings.textBeforeItem(quoted(before)));
    const items: string[] = [];
    parts.slice(1).forEach((part, index) => {
      let text = part;
      let lead = '';
      const labelled = bracketAt(text, skipArgumentSpace(text, 0), this.closings);
      if (labelled) {
        const label = collapse(this.convert(labelled.content));
        if (label) lead = `**${label}** `;
        text = text.slice(labelled.end);
      }
      const lines = tidy(lead + this.convert(text).trimStart())
        .split('\n')
        .filter((line) => line.trim() !== '');
      const marker = kind === 'enumerate' ? `${index + 1}. ` : '- ';
      const indent = ' '.repeat(marker.length);
      items.push(lines.length === 0 ? marker.trimEnd() : lines.map((line, k) => (k === 0 ? marker : indent) + line).join('\n'));
    });
    return items.join('\n');
  }

  /** A figure float's text after its placement (and, for a wrapfigure, its side and width). */
  private figureContent(base: string, body: string): string {
    let content = body.slice(bracketsAfterSpace(body, 0, this.closings).end);
    if (base === 'wrapfigure') {
      for (let k = 0; k < 2; k++) {
        const argument = bracedAfterSpace(content, 0);
        if (argument) content = content.slice(argument.end);
      }
    }
    return content;
  }

  /** The figure's label that the labels of its subfigures point at, and their letters. */
  private learnSubfigures(parts: FigureParts): void {
    const figure = this.figureLabel(parts);
    if (!figure) return;
    for (const subfigure of parts.subfigures) {
      for (const label of subfigure.labels) {
        if (label) this.subfigureLabels.set(label, { figure, letter: subfigure.letter, style: subfigure.style });
      }
    }
  }

  // A figure's own label, or else the first label of its subfigures, which then labels the figure.
  private figureLabel(parts: FigureParts): string {
    return labelsOf(parts.own)[0] ?? parts.subfigures.flatMap((subfigure) => subfigure.labels)[0] ?? '';
  }

  /**
   * A figure: one "![caption](path){#label}" line per image, the caption and the label on the
   * last. The caption and the label are the figure's own, outside its subfigures; the subfigures'
   * captions follow the figure's, each after its letter, and stand on their first image as its
   * text. Minipages that hold captions of their own are figures of their own, one after another.
   */
  private figure(base: string, body: string): string {
    const content = this.figureContent(base, body);
    const parts = figureParts(content);
    const panels = parts.panels.map((panel) => this.figure('figure', panel));
    if (panels.length > 0 && parts.images.length === 0) return panels.join('\n\n');
    const images = parts.images.map((image) => destination(unbrace(this.unprotect(image.path))));
    if (images.length === 0) {
      this.warn(importerWarnings.figureWithoutImage);
      return this.convert(content);
    }
    if (parts.subfigures.length > 0) this.warn(importerWarnings.subfigures);
    else if (images.length > 1) this.warn(importerWarnings.severalImages);
    const subcaptions = new Map(
      parts.subfigures
        .filter((subfigure) => subfigure.letter !== undefined)
        .map((subfigure) => {
          const text = collapse(this.convert(subfigure.caption!)).replace(/[\s.;,:]+$/, '');
          return [subfigure, `(${subfigure.letter})${text ? ` ${text}` : ''}`];
        }),
    );
    const own = this.captionOf(parts.own);
    let caption = own;
    if (subcaptions.size > 0) caption = `${own === '' ? '' : /[.!?]$/.test(own) ? `${own} ` : `${own}. `}${[...subcaptions.values()].join('; ')}.`;
    const label = this.figureLabel(parts);
    const seen = new Set<number>();
    const lines = images.map((path, k) => {
      const { subfigure } = parts.images[k];
      if (k === images.length - 1) return `![${bare(caption)}](${path})${label ? `{#${label}}` : ''}`;
      // The first image of a lettered subfigure carries its caption as its text.
      const first = subfigure >= 0 && !seen.has(subfigure);
      seen.add(subfigure);
      return `![${first ? bare(subcaptions.get(parts.subfigures[subfigure]) ?? '') : ''}](${path})`;
    });
    return [...panels, lines.join('\n\n')].join('\n\n');
  }

  /** The first `\caption`'s text, converted and on one line, or "". */
  private captionOf(body: string): string {
    const match = /\\caption(?![a-zA-Z])\*?/.exec(body);
    if (!match) return '';
    const argument = optionalThenBraced(body, match.index + match[0].length, this.closings);
    return argument.braced ? collapse(this.convert(argument.braced.content)) : '';
  }

  /** A table float: its first tabular as a pipe table, under a "Table:" caption line. */
  private table(body: string): string {
    const content = body.slice(bracketsAfterSpace(body, 0, this.closings).end);
    const opening = /\\begin\{(tabular\*?|tabularx|longtable)\}/.exec(content);
    if (!opening) {
      this.warn(importerWarnings.tableWithoutTabular);
      return this.convert(content);
    }
    const from = opening.index + opening[0].length;
    const { bodyEnd } = environmentEnd(content, from, opening[1]);
    const table = this.tabular(opening[1], content.slice(from, bodyEnd));
    const caption = this.captionOf(content);
    const label = /\\label\s*\{([^{}]*)\}/.exec(content)?.[1].trim() ?? '';
    if (label) return `Table: ${caption ? `${caption} ` : ''}{#${label}}\n${table}`;
    if (caption) return `*${caption}*\n\n${table}`;
    return table;
  }

  /** A tabular's rows and cells as a pipe table; the column specification gives the alignments. */
  private tabular(name: string, body: string): string {
    let at = 0;
    if (name === 'tabular*' || name === 'tabularx') {
      const width = bracedAfterSpace(body, at);
      if (width) at = width.end;
    }
    at = bracketsAfterSpace(body, at, this.closings).end;
    const spec = bracedAfterSpace(body, at);
    if (spec) at = spec.end;
    const rows = tabularRows(body.slice(at), this.closings).map((sources) =>
      sources.flatMap((source) => {
        const spanning = readMulticolumn(source);
        if (!spanning) return [this.cell(source)];
        this.warn(importerWarnings.multicolumn);
        return [this.cell(spanning.content), ...Array<string>(spanning.count - 1).fill('')];
      }),
    );
    return pipeTable(rows, spec ? columnAlignments(spec.content) : []);
  }

  private cell(source: string): string {
    return collapse(this.convert(source)).replace(/\|/g, '\\|');
  }

  /** A thebibliography as reference entry lines "[@key]: text". */
  private bibliography(body: string): string {
    const { parts } = splitTopLevel(body, (text, at) => (text.startsWith('\\bibitem', at) && !isLetter(text[at + 8]) ? 8 : 0));
    const entries: string[] = [];
    for (const part of parts.slice(1)) {
      const argument = optionalThenBraced(part, 0, this.closings);
      const key = argument.braced?.content.trim();
      if (!key) continue;
      entries.push(`[@${key}]: ${collapse(this.convert(part.slice(argument.end)))}`.trimEnd());
    }
    return entries.join('\n');
  }
}

/**
 * The Markdown of a LaTeX text, its title and the warnings. Never throws: a fault of the
 * importer itself shows the whole text as LaTeX source.
 */
export function latexToMarkdown(latex: string): LatexImport {
  try {
    return new LatexImporter().run(latex);
  } catch (error) {
    console.error('could not convert the LaTeX document', error);
    return {
      markdown: codeFence('latex', latex.replace(/\r\n?/g, '\n')),
      title: '',
      warnings: [importerWarnings.notConverted],
    };
  }
}
