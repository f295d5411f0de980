// BibTeX entries inside ```bibtex blocks: a forgiving reader (a broken entry is reported and
// skipped, the rest still count) and the one-line Markdown text each entry is listed with.

import { isWhitespaceAt } from '../math/spans';
import type { BibEntry } from '../types';
import { bibtexProblems } from './messages';

/** The public DOI resolver that reference links point at. */
export const DOI_RESOLVER = 'https://doi.org/';

const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

class BibSyntaxError extends Error {}

const FIELD_NAME = /[A-Za-z][A-Za-z0-9_-]*/y;
const ENTRY_HEAD = /@([A-Za-z]+)\s*([{(])/y;

// A reader over one bibliography block; positions move forward only.
class BibReader {
  pos = 0;
  constructor(
    readonly text: string,
    private readonly macros: Map<string, string>,
  ) {}

  skipSpace(): void {
    while (this.pos < this.text.length && isWhitespaceAt(this.text, this.pos)) this.pos++;
  }

  peek(): string | undefined {
    return this.text[this.pos];
  }

  // Characters up to whitespace or one of `stops`.
  word(stops: string): string {
    const start = this.pos;
    while (this.pos < this.text.length && !isWhitespaceAt(this.text, this.pos) && !stops.includes(this.text[this.pos])) {
      this.pos++;
    }
    return this.text.slice(start, this.pos);
  }

  // "{...}" or "..." with nested braces; a backslash protects the next character.
  delimited(): string {
    const quoted = this.text[this.pos] === '"';
    const start = ++this.pos;
    let depth = 0;
    for (; this.pos < this.text.length; this.pos++) {
      const c = this.text[this.pos];
      if (c === '\\') this.pos++;
      else if (c === '{') depth++;
      else if (c === '}' && depth > 0) depth--;
      else if (depth === 0 && (quoted ? c === '"' : c === '}')) {
        return this.text.slice(start, this.pos++);
      }
    }
    throw new BibSyntaxError(bibtexProblems.unterminatedValue);
  }

  value(close: string): string {
    let value = '';
    for (;;) {
      this.skipSpace();
      const c = this.peek();
      if (c === '{' || c === '"') {
        value += this.delimited();
      } else {
        const word = this.word(',#}' + close);
        if (word === '') throw new BibSyntaxError(bibtexProblems.missingValue);
        value += this.macros.get(word.toLowerCase()) ?? word;
      }
      this.skipSpace();
      if (this.peek() !== '#') return value;
      this.pos++;
    }
  }

  // Skips to the closing delimiter that matches, counting only that pair.
  skipGroup(open: string, close: string): void {
    let depth = 1;
    for (; this.pos < this.text.length; this.pos++) {
      const c = this.text[this.pos];
      if (c === open) depth++;
      else if (c === close && --depth === 0) {
        this.pos++;
        return;
      }
    }
  }

  stringDefinition(close: string): void {
    this.skipSpace();
    const name = this.word('=' + close);
    if (name === '') throw new BibSyntaxError(bibtexProblems.stringWithoutName);
    this.skipSpace();
    if (this.peek() !== '=') throw new BibSyntaxError(bibtexProblems.stringWithoutEquals);
    this.pos++;
    this.macros.set(name.toLowerCase(), this.value(close));
    this.skipSpace();
    if (this.peek() === close) this.pos++;
  }

  entry(type: string, close: string): BibEntry {
    this.skipSpace();
    const key = this.word(',' + close);
    if (key === '') throw new BibSyntaxError(bibtexProblems.entryWithoutKey);
    const fields: Record<string, string> = {};
    for (;;) {
      this.skipSpace();
      if (this.peek() === ',') this.pos++;
      this.skipSpace();
      if (this.pos >= this.text.length) throw new BibSyntaxError(bibtexProblems.neverClosed(key));
      if (this.peek() === close) {
        this.pos++;
        return { type, key, fields };
      }
      FIELD_NAME.lastIndex = this.pos;
      const name = FIELD_NAME.exec(this.text);
      if (!name) throw new BibSyntaxError(bibtexProblems.malformedField(key));
      this.pos += name[0].length;
      this.skipSpace();
      if (this.peek() !== '=') throw new BibSyntaxError(bibtexProblems.malformedField(key));
      this.pos++;
      fields[name[0].toLowerCase()] = this.value(close);
    }
  }
}

/** The entries of a bibliography block in order, and a problem for each entry that could not be read. */
export function parseBibtex(text: string): { entries: BibEntry[]; problems: string[] } {
  const macros = new Map(MONTHS.map((month) => [month.slice(0, 3).toLowerCase(), month]));
  const reader = new BibReader(text, macros);
  const entries: BibEntry[] = [];
  const problems: string[] = [];
  for (;;) {
    const at = text.indexOf('@', reader.pos);
    if (at < 0) break;
    ENTRY_HEAD.lastIndex = at;
    const head = ENTRY_HEAD.exec(text);
    if (!head) {
      reader.pos = at + 1;
      continue;
    }
    const type = head[1].toLowerCase();
    const open = head[2];
    const close = open === '{' ? '}' : ')';
    reader.pos = at + head[0].length;
    try {
      if (type === 'comment' || type === 'preamble') reader.skipGroup(open, close);
      else if (type === 'string') reader.stringDefinition(close);
      else entries.push(reader.entry(type, close));
    } catch (error) {
      if (!(error instanceof BibSyntaxError)) throw error;
      const start = text.slice(at).split('\n')[0].slice(0, 40);
      problems.push(bibtexProblems.entry(start, error.message));
      const next = text.indexOf('\n@', at);
      reader.pos = next < 0 ? text.length : next + 1;
    }
  }
  return { entries, problems };
}

// ---------------------------------------------------------------------------------------------
// Field text

/** A piece of a field: running text, or a "$...$" math span kept as written. */
interface FieldPiece {
  text: string;
  math: boolean;
}

function splitMath(text: string): FieldPiece[] {
  const pieces: FieldPiece[] = [];
  let plainStart = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '\\') {
      i++;
      continue;
    }
    if (text[i] !== '$') continue;
    let j = i + 1;
    while (j < text.length && text[j] !== '$') j += text[j] === '\\' ? 2 : 1;
    if (j >= text.length || j === i + 1) continue;
    if (i > plainStart) pieces.push({ text: text.slice(plainStart, i), math: false });
    pieces.push({ text: text.slice(i, j + 1), math: true });
    plainStart = j + 1;
    i = j;
  }
  if (plainStart < text.length) pieces.push({ text: text.slice(plainStart), math: false });
  return pieces;
}

const ACCENTS: Record<string, string> = {
  "'": '\u0301', '`': '\u0300', '^': '\u0302', '"': '\u0308', '~': '\u0303', '=': '\u0304', '.': '\u0307',
  c: '\u0327', v: '\u030C', u: '\u0306', H: '\u030B', r: '\u030A', k: '\u0328',
};
const SPECIAL_LETTERS: Record<string, string> = {
  ss: 'ß', o: 'ø', O: 'Ø', ae: 'æ', AE: 'Æ', aa: 'å', AA: 'Å', l: 'ł', L: 'Ł', oe: 'œ', OE: 'Œ', i: 'ı',
  TeX: 'TeX', LaTeX: 'LaTeX',
};
// An accented letter may be a dotless \i or \j: the accent goes on the plain letter, so that NFC
// composes it ("\'{\i}" is "í").
const ACCENT_LETTER = String.raw`(\\[ij](?![A-Za-z])|[A-Za-z])`;
const SYMBOL_ACCENT = new RegExp(String.raw`\\(['\x60^"~=.])(?:\{\s*${ACCENT_LETTER}\s*\}|${ACCENT_LETTER})`, 'g');
const LETTER_ACCENT = new RegExp(String.raw`\\([cvuHrk])(?:\s*\{\s*${ACCENT_LETTER}\s*\}|\s+([A-Za-z]))`, 'g');
const SPECIAL_LETTER = /\\(ss|oe|OE|ae|AE|aa|AA|o|O|l|L|i|TeX|LaTeX)(?![A-Za-z]) ?/g;

function accented(command: string, letter: string): string {
  const base = letter.startsWith('\\') ? letter.slice(1) : letter;
  return base + ACCENTS[command];
}

// Most fields hold none of the characters a step looks for, so each step runs only when its
// character is there.
function cleanText(text: string): string {
  if (text.includes('\\')) {
    text = text
      .replace(SYMBOL_ACCENT, (_, command: string, braced?: string, bare?: string) => accented(command, braced ?? bare ?? ''))
      .replace(LETTER_ACCENT, (_, command: string, braced?: string, bare?: string) => accented(command, braced ?? bare ?? ''))
      .replace(SPECIAL_LETTER, (_, name: string) => SPECIAL_LETTERS[name])
      .replace(/\\&/g, '&')
      .replace(/\\([%$#_])/g, '$1');
  }
  if (text.includes('--')) text = text.replace(/---/g, '—').replace(/--/g, '–');
  if (text.includes('~')) text = text.replace(/~/g, '\u00A0');
  if (text.includes('{') || text.includes('}')) text = text.replace(/[{}]/g, '');
  return text;
}

/** A field's text for display: accents and special letters as Unicode, math kept as written. */
export function cleanField(value: string): string {
  const cleaned = value.includes('$')
    ? splitMath(value)
        .map((piece) => (piece.math ? piece.text : cleanText(piece.text)))
        .join('')
    : cleanText(value);
  return cleaned.replace(/[^\S\u00A0]+/g, ' ').trim().normalize('NFC');
}

/** The text with Markdown's emphasis, code and link characters escaped outside math. */
function escapeMarkdown(text: string): string {
  if (!/[*_`[\]]/.test(text)) return text;
  return splitMath(text)
    .map((piece) => (piece.math ? piece.text : piece.text.replace(/[*_`[\]]/g, '\\$&')))
    .join('');
}

function formatName(name: string): string {
  const parts = name.split(',').map((part) => part.trim());
  if (parts.length === 2) return `${parts[1]} ${parts[0]}`.trim();
  if (parts.length === 3) return `${parts[2]} ${parts[0]}, ${parts[1]}`.trim();
  return name;
}

function formatNames(field: string | undefined): string {
  if (field === undefined) return '';
  const names = cleanField(field)
    .split(/\s+and\s+/i)
    .map((name) => name.trim())
    .filter((name) => name !== '')
    .map(formatName);
  if (names.length === 0) return '';
  if (names[names.length - 1].toLowerCase() === 'others') {
    return `${names.slice(0, -1).join(', ')} et al.`;
  }
  if (names.length <= 2) return names.join(' and ');
  return `${names.slice(0, -1).join(', ')}, and ${names[names.length - 1]}`;
}

const ITALIC_TITLE_TYPES = new Set(['book', 'phdthesis', 'mastersthesis', 'manual', 'proceedings']);
const PUBLISHING_FIELDS = ['school', 'institution', 'organization', 'publisher', 'howpublished'];

function entryLink(fields: Record<string, string>): string {
  const doi = (fields.doi ?? '').trim().replace(/^https?:\/\/(?:dx\.)?doi\.org\//i, '');
  const link = doi ? DOI_RESOLVER + doi : (fields.url ?? '').trim();
  if (!/^https?:\/\/[^\s()]+$/i.test(link)) return '';
  return doi ? ` [doi:${doi}](${link})` : ` [${link}](${link})`;
}

/** The entry's reference text as one line of Markdown: names, title, details and link. */
export function formatBibEntry(entry: BibEntry): string {
  const f = entry.fields;
  const cleaned = new Map<string, string>();
  const field = (name: string): string => {
    if (f[name] === undefined) return '';
    let text = cleaned.get(name);
    if (text === undefined) cleaned.set(name, (text = cleanField(f[name])));
    return text;
  };
  const escaped = (name: string): string => escapeMarkdown(field(name));

  let names = formatNames(f.author);
  if (!names && f.editor !== undefined) {
    names = formatNames(f.editor);
    if (names) names += ', editors';
  }
  const title = escaped('title');
  const venue = escaped('journal') || escaped('booktitle');
  const volume = field('volume');
  const number = field('number');
  const details: string[] = [];
  const volumeText = volume && number ? `${volume}(${number})` : volume;
  if (venue) details.push(volumeText ? `*${venue}* ${volumeText}` : `*${venue}*`);
  else if (volume) details.push(`vol. ${volumeText}`);
  if (field('pages')) details.push(`pp. ${field('pages')}`);
  if (entry.type === 'phdthesis') details.push('PhD thesis');
  if (entry.type === 'mastersthesis') details.push("Master's thesis");
  for (const name of PUBLISHING_FIELDS) if (escaped(name)) details.push(escaped(name));
  const date = [field('month'), field('year')].filter((part) => part !== '').join(' ');
  if (date) details.push(date);

  const parts = [
    escapeMarkdown(names),
    title && ITALIC_TITLE_TYPES.has(entry.type) ? `*${title}*` : title,
    details.join(', '),
  ]
    .map((part) => part.replace(/[.\s]+$/, ''))
    .filter((part) => part !== '');
  const text = parts.length > 0 ? parts.join('. ') + '.' : '';
  const link = entryLink(f);
  if (!text && !link) return entry.key;
  return text + link;
}
