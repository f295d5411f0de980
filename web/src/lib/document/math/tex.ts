// Small readers of TeX text: the row breaks of an environment body, blocks that only define
// macros, and the numbering commands (\label, \tag, \notag, \eqref) an equation carries.

// Whitespace is allowed between a command and its brace; the braced argument holds no braces.
const LABEL = /\\label\s*\{([^{}]*)\}/g;
const TAG = /\\tag(\*?)\s*\{([^{}]*)\}/;
const TAGS = /\\tag\*?\s*\{[^{}]*\}/g;
const SUPPRESS = /\\(?:notag|nonumber)(?![a-zA-Z])/;
const SUPPRESSES = /\\(?:notag|nonumber)(?![a-zA-Z])/g;
const REFERENCES = /\\(eqref|ref)\s*\{([^{}]*)\}/g;
const WHOLE_REFERENCE = /^\s*\\(eqref|ref)\s*\{([^{}]*)\}\s*$/;

/** An environment body cut at its top-level row breaks; `rows` has one more entry than `separators`. */
export interface SplitRows {
  rows: string[];
  separators: string[];
}

/**
 * Cuts an environment body at its row breaks ("\\", an optional "*" and an optional bracketed
 * spacing) that stand outside braces and nested environments.
 */
export function splitRows(body: string): SplitRows {
  const rows: string[] = [];
  const separators: string[] = [];
  let braces = 0;
  let environments = 0;
  let rowStart = 0;
  let i = 0;
  while (i < body.length) {
    const c = body[i];
    if (c === '{') {
      braces++;
    } else if (c === '}') {
      braces--;
    } else if (c === '\\') {
      if (body.startsWith('\\begin', i) && !/[a-zA-Z]/.test(body[i + 6] ?? '')) environments++;
      else if (body.startsWith('\\end', i) && !/[a-zA-Z]/.test(body[i + 4] ?? '')) environments--;
      if (body[i + 1] === '\\' && braces === 0 && environments === 0) {
        let end = i + 2;
        if (body[end] === '*') end++;
        const spacing = /^\s*\[[^\]]*\]/.exec(body.slice(end));
        if (spacing) end += spacing[0].length;
        rows.push(body.slice(rowStart, i));
        separators.push(body.slice(i, end));
        rowStart = i = end;
        continue;
      }
      i += 2;
      continue;
    }
    i++;
  }
  rows.push(body.slice(rowStart));
  return { rows, separators };
}

const LETTERS = /[a-zA-Z]+/y;

// A reader over TeX text for `isDefinitionsOnly`; every method answers false on a mismatch.
class DefinitionReader {
  pos = 0;
  constructor(private readonly text: string) {}

  atEnd(): boolean {
    return this.pos >= this.text.length;
  }

  skipSpace(): void {
    const t = this.text;
    while (this.pos < t.length) {
      if (/\s/.test(t[this.pos])) {
        this.pos++;
      } else if (t[this.pos] === '%') {
        const eol = t.indexOf('\n', this.pos);
        this.pos = eol < 0 ? t.length : eol + 1;
      } else {
        break;
      }
    }
  }

  controlSequence(): string | null {
    const t = this.text;
    if (t[this.pos] !== '\\' || this.pos + 1 >= t.length) return null;
    // Sticky, so a definition read inside a long document never copies the rest of it.
    LETTERS.lastIndex = this.pos + 1;
    const letters = LETTERS.exec(t);
    const name = letters ? letters[0] : t[this.pos + 1];
    this.pos += 1 + name.length;
    return name;
  }

  group(): boolean {
    this.skipSpace();
    const t = this.text;
    if (t[this.pos] !== '{') return false;
    let depth = 0;
    for (let i = this.pos; i < t.length; i++) {
      const c = t[i];
      if (c === '\\') i++;
      else if (c === '{') depth++;
      else if (c === '}' && --depth === 0) {
        this.pos = i + 1;
        return true;
      }
    }
    return false;
  }

  name(): boolean {
    this.skipSpace();
    if (this.text[this.pos] === '{') return this.group();
    return this.controlSequence() !== null;
  }

  optionals(max: number): void {
    for (let n = 0; n < max; n++) {
      this.skipSpace();
      if (this.text[this.pos] !== '[') return;
      const close = this.text.indexOf(']', this.pos);
      this.pos = close < 0 ? this.text.length : close + 1;
    }
  }

  parameters(): void {
    for (;;) {
      this.skipSpace();
      if (this.text[this.pos] !== '#' || !/[1-9]/.test(this.text[this.pos + 1] ?? '')) return;
      this.pos += 2;
    }
  }

  // `\let\name\target` or `\let\name=\target`; the target may also be one character.
  letTarget(): boolean {
    this.skipSpace();
    if (this.controlSequence() === null) return false;
    this.skipSpace();
    if (this.text[this.pos] === '=') {
      this.pos++;
      this.skipSpace();
    }
    if (this.controlSequence() !== null) return true;
    if (this.atEnd()) return false;
    this.pos += String.fromCodePoint(this.text.codePointAt(this.pos)!).length;
    return true;
  }

  definition(): boolean {
    const command = this.controlSequence();
    if (command === null) return false;
    if (this.text[this.pos] === '*') this.pos++;
    switch (command) {
      case 'newcommand':
      case 'renewcommand':
      case 'providecommand':
        if (!this.name()) return false;
        this.optionals(2);
        return this.group();
      case 'DeclareMathOperator':
        return this.name() && this.group();
      case 'def':
        this.skipSpace();
        if (this.controlSequence() === null) return false;
        this.parameters();
        return this.group();
      case 'let':
        return this.letTarget();
      case 'newenvironment':
      case 'renewenvironment':
        if (!this.group()) return false;
        this.optionals(2);
        return this.group() && this.group();
      default:
        return false;
    }
  }
}

/**
 * Whether the TeX holds one or more macro definitions (`\newcommand`, `\renewcommand`,
 * `\providecommand`, `\DeclareMathOperator`, `\def`, `\let`, `\newenvironment`,
 * `\renewenvironment`) and nothing else but whitespace and "%" comments; such a block becomes the
 * preamble of every equation of the document.
 */
export function isDefinitionsOnly(tex: string): boolean {
  if (!tex.includes('\\')) return false;
  const reader = new DefinitionReader(tex);
  let read = 0;
  for (;;) {
    reader.skipSpace();
    if (reader.atEnd()) return read > 0;
    if (!reader.definition()) return false;
    read++;
  }
}

/**
 * Where one macro definition that starts at `at` (its backslash) ends, or -1 when none can be read
 * there: the single-definition step of `isDefinitionsOnly`, for the LaTeX importer.
 */
export function readDefinitionAt(tex: string, at: number): number {
  const reader = new DefinitionReader(tex);
  reader.pos = at;
  return reader.definition() ? reader.pos : -1;
}

/** One definition of a definitions block: its text, its command and the name it makes. */
export interface MacroDefinition {
  /** The definition as written, trimmed. */
  text: string;
  /** The defining command without its backslash or star: "newcommand", "let"… */
  command: string;
  /** The control sequence it defines, with its backslash ("\\R"); an environment's bare name. */
  name: string;
  /** What follows the name: arguments and body, or a `\let`'s target. */
  rest: string;
}

/** The definition that starts at `at` (its backslash) and ends at `end`, read apart. */
export function macroDefinition(tex: string, at: number, end: number): MacroDefinition {
  const text = tex.slice(at, end);
  const command = /^\\[a-zA-Z]+\*?/.exec(text)![0];
  const reader = new DefinitionReader(text);
  reader.pos = command.length;
  reader.skipSpace();
  let name: string;
  if (text[reader.pos] === '{') {
    const from = reader.pos;
    reader.group();
    name = text.slice(from + 1, reader.pos - 1).trim();
  } else {
    const from = reader.pos;
    reader.controlSequence();
    name = text.slice(from, reader.pos);
  }
  return { text: text.trim(), command: command.slice(1).replace('*', ''), name, rest: text.slice(reader.pos) };
}

/** The definitions of a definitions-only text, in order, or null when it is not one. */
export function readDefinitions(tex: string): MacroDefinition[] | null {
  if (!tex.includes('\\')) return null;
  const reader = new DefinitionReader(tex);
  const definitions: MacroDefinition[] = [];
  for (;;) {
    reader.skipSpace();
    if (reader.atEnd()) return definitions.length > 0 ? definitions : null;
    const at = reader.pos;
    if (!reader.definition()) return null;
    definitions.push(macroDefinition(tex, at, reader.pos));
  }
}

// The counters of an article and of its theorems, whose printed form `\the<counter>` gives.
const COUNTERS = new Set(
  (
    'part chapter section subsection subsubsection paragraph subparagraph page equation figure table ' +
    'footnote mpfootnote enumi enumii enumiii enumiv subfigure subtable theorem lemma corollary ' +
    'proposition definition example remark'
  ).split(' '),
);
const COUNTER_FORMAT = /\\(?:arabic|alph|Alph|roman|Roman|fnsymbol|value)(?![a-zA-Z])/;

/**
 * The counter whose printed form a definition sets (`\renewcommand{\theequation}{A.\arabic{equation}}`
 * sets equation's), or null: a definition of `\the` and the name of a counter of the article, of
 * one of `counters`, or of any name when its body prints a counter's value.
 */
export function numberingFormatOf(definition: MacroDefinition, counters: Iterable<string> = []): string | null {
  const counter = /^\\the([a-zA-Z]+)$/.exec(definition.name)?.[1];
  if (counter === undefined || definition.command === 'newenvironment' || definition.command === 'renewenvironment') return null;
  if (COUNTERS.has(counter) || new Set(counters).has(counter) || COUNTER_FORMAT.test(definition.rest)) return counter;
  return null;
}

/**
 * The text as TeX reads it past its "%" comments: an unescaped "%" drops the rest of its line, the
 * line break and the blanks that start the next line.
 */
export function stripComments(tex: string): string {
  if (!tex.includes('%')) return tex;
  let out = '';
  let from = 0;
  for (let i = 0; i < tex.length; i++) {
    if (tex[i] === '\\') {
      i++;
    } else if (tex[i] === '%') {
      out += tex.slice(from, i);
      const eol = tex.indexOf('\n', i);
      if (eol < 0) return out;
      let next = eol + 1;
      while (tex[next] === ' ' || tex[next] === '\t') next++;
      from = next;
      i = next - 1;
    }
  }
  return out + tex.slice(from);
}

/** The numbering commands of one numbering unit (an equation or one row). */
export interface UnitMarks {
  labels: string[];
  tag?: { text: string; starred: boolean };
  suppressed: boolean;
}

/** Every label (trimmed, in order), the first tag and whether \notag or \nonumber is present. */
export function readUnitMarks(tex: string): UnitMarks {
  // Most equations carry no numbering command at all: look for a backslash before any pattern.
  if (!tex.includes('\\')) return { labels: [], tag: undefined, suppressed: false };
  const tag = tex.includes('\\tag') ? TAG.exec(tex) : null;
  return {
    labels: readLabels(tex),
    tag: tag ? { text: tag[2].trim(), starred: tag[1] === '*' } : undefined,
    suppressed: tex.includes('\\no') && SUPPRESS.test(tex),
  };
}

/** The labels in a text. */
export function readLabels(tex: string): string[] {
  if (!tex.includes('\\label')) return [];
  return [...tex.matchAll(LABEL)].map((m) => m[1].trim());
}

/** The text with every \label removed. */
export function stripLabels(tex: string): string {
  if (!tex.includes('\\label')) return tex;
  return tex.replace(LABEL, '');
}

/** The text with every \label, \tag, \notag and \nonumber removed. */
export function stripNumbering(tex: string): string {
  if (tex.includes('\\label')) tex = tex.replace(LABEL, '');
  if (tex.includes('\\tag')) tex = tex.replace(TAGS, '');
  if (tex.includes('\\no')) tex = tex.replace(SUPPRESSES, '');
  return tex;
}

/** The labels that the text's \eqref and \ref commands point at, in order. */
export function readReferences(tex: string): string[] {
  if (!tex.includes('ref')) return [];
  return [...tex.matchAll(REFERENCES)].map((m) => m[2].trim());
}

/** A reference command that makes up a whole span, or null. */
export function readWholeReference(tex: string): { command: 'eqref' | 'ref'; label: string } | null {
  const match = WHOLE_REFERENCE.exec(tex);
  return match ? { command: match[1] as 'eqref' | 'ref', label: match[2].trim() } : null;
}

/** The text with every \eqref and \ref replaced by what `print` answers for it. */
export function replaceReferences(tex: string, print: (command: 'eqref' | 'ref', label: string) => string): string {
  if (!tex.includes('ref')) return tex;
  return tex.replace(REFERENCES, (_, command: 'eqref' | 'ref', label: string) => print(command, label.trim()));
}
