// The front-matter block of a Markdown document: a small YAML-like header between two "---"
// lines carrying a post's title, tags, cover, draft flag and canonical address. Read and
// written without a YAML library, so that every line we do not change comes back byte for byte.

import { minOf, pushAll } from '../arrays';

/** A run of lines of the block: a keyed entry, or (key "") a group of blank and comment lines. */
export interface FrontMatterEntry {
  key: string;
  lines: string[];
}

/** A parsed block. */
export interface FrontMatter {
  entries: FrontMatterEntry[];
  /** The line break of the opening line, used for every line written. */
  eol: '\n' | '\r\n';
  /** The blank lines between the closing line and the body, kept as they were. */
  gap: string;
}

/** The fields read from a block; each is present only when found. */
export interface FrontMatterFields {
  title?: string;
  tags?: string[];
  cover?: string;
  draft?: boolean;
  canonicalUrl?: string;
}

export type FrontMatterField = keyof FrontMatterFields;

/** The keys accepted for each field; the first is written for a new entry. */
export const FRONT_MATTER_KEYS: Readonly<Record<FrontMatterField, readonly string[]>> = {
  title: ['title'],
  tags: ['tags'],
  cover: ['cover', 'cover_image', 'image', 'thumbnail'],
  draft: ['draft'],
  canonicalUrl: ['canonical_url', 'canonicalUrl', 'canonicalURL', 'canonical'],
};

/** Changes for `updateFrontMatter`: undefined leaves a field, null removes it, a value sets it. */
export interface FrontMatterChanges {
  title?: string | null;
  tags?: string[] | null;
  draft?: boolean | null;
  canonicalUrl?: string | null;
}

const OPENING = /^---[ \t]*(\r?\n)/;
const CLOSING = /^(?:---|\.\.\.)[ \t]*$/;
// Word characters in the Unicode sense: letters, marks, decimal digits, connectors.
const KEY_LINE = /^([A-Za-z_][\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200c\u200d.-]*)[ \t]*:(?:[ \t]|$)/u;
const BLANK_OR_COMMENT = /^[ \t]*(?:#.*)?$/;
const CONTINUATION = /^(?:[ \t]+\S|-(?:[ \t]|$))/;
const BLOCK_SCALAR_HEADER = /^\s*([|>])[-+1-9]*\s*(?:#.*)?$/;
const LIST_ITEM = /^-(?:\s|$)/;

/** Splits a leading block from the body; the block is null when the text has no valid one. */
export function splitFrontMatter(text: string): { frontmatter: FrontMatter | null; body: string } {
  const none = { frontmatter: null, body: text };
  const opening = OPENING.exec(text);
  if (!opening) return none;
  const eol = opening[1] as '\n' | '\r\n';
  const entries: FrontMatterEntry[] = [];
  let pos = opening[0].length;
  let closed = false;
  while (pos < text.length) {
    const nl = text.indexOf('\n', pos);
    const end = nl < 0 ? text.length : nl;
    let line = text.slice(pos, end);
    if (line.endsWith('\r')) line = line.slice(0, -1);
    pos = nl < 0 ? text.length : nl + 1;

    if (CLOSING.test(line)) {
      closed = true;
      break;
    }
    const key = KEY_LINE.exec(line);
    if (key) {
      entries.push({ key: key[1], lines: [line] });
      continue;
    }
    if (BLANK_OR_COMMENT.test(line)) {
      const last = entries[entries.length - 1];
      if (last && last.key === '') last.lines.push(line);
      else entries.push({ key: '', lines: [line] });
      continue;
    }
    if (CONTINUATION.test(line)) {
      let last = entries[entries.length - 1];
      if (!last) return none;
      if (last.key === '') {
        const keyed = entries[entries.length - 2];
        if (!keyed) return none;
        pushAll(keyed.lines, last.lines);
        entries.pop();
        last = keyed;
      }
      last.lines.push(line);
      continue;
    }
    return none;
  }
  if (!closed || !entries.some((e) => e.key !== '')) return none;

  const rest = text.slice(pos);
  const gap = /^(?:[ \t]*\r?\n)*/.exec(rest)![0];
  return { frontmatter: { entries, eol, gap }, body: rest.slice(gap.length) };
}

/** Writes the block back in front of the body (a block closed by "..." comes back with "---"). */
export function joinFrontMatter(frontmatter: FrontMatter | null, body: string): string {
  if (!frontmatter || !frontmatter.entries.some((e) => e.key !== '')) return body;
  const { eol } = frontmatter;
  const lines = frontmatter.entries.flatMap((e) => e.lines);
  return `---${eol}${lines.join(eol)}${eol}---${eol}${frontmatter.gap}${body}`;
}

/** The first entry, in file order, whose key is one of `keys`. */
export function findFrontMatterEntry(
  frontmatter: FrontMatter | null,
  keys: readonly string[],
): FrontMatterEntry | undefined {
  return frontmatter?.entries.find((e) => e.key !== '' && keys.includes(e.key));
}

/** Whether an entry for any key of the field exists. */
export function hasFrontMatterField(frontmatter: FrontMatter | null, field: FrontMatterField): boolean {
  return findFrontMatterEntry(frontmatter, FRONT_MATTER_KEYS[field]) !== undefined;
}

function rawValue(entry: FrontMatterEntry): string {
  const first = entry.lines[0];
  return first.slice(first.indexOf(':') + 1);
}

/** Reads a scalar as written after a key: quoted forms unescaped, a plain one without comment. */
export function unquoteScalar(text: string): string {
  const t = text.trim();
  if (t.startsWith('"')) {
    let out = '';
    for (let i = 1; i < t.length; i++) {
      const c = t[i];
      if (c === '"') return out;
      if (c === '\\' && i + 1 < t.length) {
        const n = t[++i];
        out += n === 'n' ? '\n' : n === 't' ? '\t' : n;
      } else {
        out += c;
      }
    }
    return out;
  }
  if (t.startsWith("'")) {
    let out = '';
    for (let i = 1; i < t.length; i++) {
      const c = t[i];
      if (c === "'") {
        if (t[i + 1] === "'") {
          out += "'";
          i++;
          continue;
        }
        return out;
      }
      out += c;
    }
    return out;
  }
  return t.replace(/(?:^|[ \t])#.*$/, '').trim();
}

function continuation(entry: FrontMatterEntry): string[] {
  return entry.lines.slice(1);
}

function isBlankOrComment(line: string): boolean {
  return BLANK_OR_COMMENT.test(line);
}

/** The scalar text of an entry: plain, quoted, block scalar (| or >) or folded plain lines. */
export function entryScalar(entry: FrontMatterEntry): string {
  const raw = rawValue(entry);
  const more = continuation(entry);
  if (more.length === 0) return unquoteScalar(raw);

  const header = BLOCK_SCALAR_HEADER.exec(raw);
  if (header) {
    const indents = more
      .filter((l) => l.trim() !== '')
      .map((l) => /^[ \t]*/.exec(l)![0].length);
    const cut = indents.length ? minOf(indents) : 0;
    const lines = more.map((l) => l.slice(Math.min(cut, /^[ \t]*/.exec(l)![0].length)).replace(/\s+$/, ''));
    if (header[1] === '|') return lines.join('\n').trim();
    const paragraphs: string[] = [];
    let current: string[] = [];
    for (const line of lines) {
      if (line.trim() === '') {
        if (current.length) paragraphs.push(current.join(' '));
        current = [];
      } else {
        current.push(line);
      }
    }
    if (current.length) paragraphs.push(current.join(' '));
    return paragraphs.join('\n').trim();
  }

  const meaningful = more.filter((l) => !isBlankOrComment(l)).map((l) => l.trim());
  if (meaningful.some((l) => KEY_LINE.test(l) || LIST_ITEM.test(l))) return '';
  return unquoteScalar([raw.trim(), ...meaningful].join(' '));
}

/** Cuts at every "," outside single or double quotes; the pieces are not trimmed. */
export function splitOutsideQuotes(text: string): string[] {
  const pieces: string[] = [];
  let quote: '"' | "'" | null = null;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote === '"') {
      if (c === '\\') i++;
      else if (c === '"') quote = null;
    } else if (quote === "'") {
      if (c === "'") quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ',') {
      pieces.push(text.slice(start, i));
      start = i + 1;
    }
  }
  pieces.push(text.slice(start));
  return pieces;
}

function isBlockList(entry: FrontMatterEntry): boolean {
  const more = continuation(entry);
  return rawValue(entry).trim() === '' && more.some((l) => /^\s*-/.test(l));
}

/** The list of an entry: a block list, a flow list in brackets, or comma-separated text. */
export function entryList(entry: FrontMatterEntry): string[] {
  let items: string[];
  const raw = rawValue(entry).trim();
  if (isBlockList(entry)) {
    items = continuation(entry)
      .map((l) => /^\s*-\s+(.*)$/.exec(l))
      .filter((m): m is RegExpExecArray => m !== null)
      .map((m) => unquoteScalar(m[1]));
  } else if (raw.startsWith('[')) {
    const close = raw.lastIndexOf(']');
    const inner = raw.slice(1, close > 0 ? close : raw.length);
    items = splitOutsideQuotes(inner).map(unquoteScalar);
  } else {
    items = splitOutsideQuotes(unquoteScalar(raw)).map((s) => s.trim());
  }
  return items.filter((s) => s !== '');
}

/** true/yes/on and false/no/off in any case; anything else is no boolean. */
export function scalarBoolean(text: string): boolean | undefined {
  const t = text.toLowerCase();
  if (t === 'true' || t === 'yes' || t === 'on') return true;
  if (t === 'false' || t === 'no' || t === 'off') return false;
  return undefined;
}

/** Reads the five fields of a block. */
export function readFrontMatterFields(frontmatter: FrontMatter | null): FrontMatterFields {
  const fields: FrontMatterFields = {};
  if (!frontmatter) return fields;
  const scalar = (field: FrontMatterField) => {
    const entry = findFrontMatterEntry(frontmatter, FRONT_MATTER_KEYS[field]);
    return entry ? entryScalar(entry) : '';
  };
  const title = scalar('title');
  if (title) fields.title = title;
  const cover = scalar('cover');
  if (cover) fields.cover = cover;
  const canonical = scalar('canonicalUrl');
  if (canonical) fields.canonicalUrl = canonical;
  const tags = findFrontMatterEntry(frontmatter, FRONT_MATTER_KEYS.tags);
  if (tags) fields.tags = entryList(tags);
  const draft = findFrontMatterEntry(frontmatter, FRONT_MATTER_KEYS.draft);
  if (draft) {
    const value = scalarBoolean(entryScalar(draft));
    if (value !== undefined) fields.draft = value;
  }
  return fields;
}

const RESERVED_WORDS = new Set(['true', 'false', 'yes', 'no', 'on', 'off', 'null', '~']);
const NUMBER_LIKE = /^[+-]?\d[\d_]*(?:\.\d*)?(?:[eE][+-]?\d+)?$|^[+-]?\.\d+(?:[eE][+-]?\d+)?$/;

/** Writes a text as it goes after a key: bare when that reads back the same, else quoted. */
export function quoteScalar(text: string, inList = false): string {
  const bare =
    /^[\p{L}\p{N}_/]/u.test(text) &&
    !/[\n\r\t"\\]/.test(text) &&
    !text.includes(': ') &&
    !text.includes(' #') &&
    !text.endsWith(':') &&
    !/\s$/u.test(text) &&
    !(inList && /[,[\]{}]/.test(text)) &&
    !RESERVED_WORDS.has(text.toLowerCase()) &&
    !NUMBER_LIKE.test(text);
  if (bare) return text;
  const escaped = text
    .replace(/[\\"]/g, (c) => `\\${c}`)
    .replace(/\n/g, '\\n')
    .replace(/\t/g, '\\t');
  return `"${escaped}"`;
}

function sameValue(field: 'title' | 'tags' | 'draft' | 'canonicalUrl', entry: FrontMatterEntry, value: unknown): boolean {
  if (field === 'tags') {
    const have = entryList(entry);
    const want = value as string[];
    return have.length === want.length && have.every((t, i) => t === want[i]);
  }
  if (field === 'draft') return scalarBoolean(entryScalar(entry)) === value;
  return entryScalar(entry) === value;
}

function linesFor(
  field: 'title' | 'tags' | 'draft' | 'canonicalUrl',
  key: string,
  value: string | string[] | boolean,
  existing: FrontMatterEntry | undefined,
): string[] {
  if (field === 'draft') return [`${key}: ${value ? 'true' : 'false'}`];
  if (field === 'tags') {
    const tags = value as string[];
    if (existing && isBlockList(existing)) {
      const firstItem = continuation(existing).find((l) => /^\s*-/.test(l)) ?? '- ';
      const indent = /^[ \t]*/.exec(firstItem)![0];
      return [`${key}:`, ...tags.map((t) => `${indent}- ${quoteScalar(t)}`)];
    }
    return [`${key}: [${tags.map((t) => quoteScalar(t, true)).join(', ')}]`];
  }
  return [`${key}: ${quoteScalar(value as string)}`];
}

/**
 * Applies title, tags, draft and canonical-address changes to a copy of the block. Entries that
 * already hold the value stay untouched. Answers null when no keyed entry is left.
 */
export function updateFrontMatter(frontmatter: FrontMatter | null, changes: FrontMatterChanges): FrontMatter | null {
  const copy: FrontMatter = frontmatter
    ? { eol: frontmatter.eol, gap: frontmatter.gap, entries: frontmatter.entries.map((e) => ({ key: e.key, lines: [...e.lines] })) }
    : { entries: [], eol: '\n', gap: '\n' };
  for (const field of ['title', 'tags', 'draft', 'canonicalUrl'] as const) {
    const value = changes[field];
    if (value === undefined) continue;
    const keys = FRONT_MATTER_KEYS[field];
    if (value === null) {
      copy.entries = copy.entries.filter((e) => e.key === '' || !keys.includes(e.key));
      continue;
    }
    const existing = findFrontMatterEntry(copy, keys);
    if (existing) {
      if (!sameValue(field, existing, value)) existing.lines = linesFor(field, existing.key, value, existing);
    } else {
      copy.entries.push({ key: keys[0], lines: linesFor(field, keys[0], value, undefined) });
    }
  }
  return copy.entries.some((e) => e.key !== '') ? copy : null;
}
