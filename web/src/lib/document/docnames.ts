// How documents are named: file names from titles, untitled names, unique names, the name
// shown for a library document, the check of a typed rename and the title of the first heading.

/** Slugs are at most this many UTF-16 code units. */
export const MAX_SLUG_LENGTH = 80;
/**
 * And at most this many UTF-8 bytes, so that the file name made from a slug (".tex" included)
 * stays within the 200-byte limit of a document name even for titles in CJK scripts.
 */
export const MAX_SLUG_BYTES = 196;
/** The longest document name, in UTF-8 bytes. */
export const MAX_NAME_BYTES = 200;
export const DOCUMENT_EXTENSIONS = /\.(md|markdown|tex)$/i;

export const RENAME_MESSAGES = {
  empty: 'A document needs a name.',
  characters: 'Names can\'t contain \\ / : * ? " < > |',
  dot: "Names can't start with a dot.",
  tooLong: 'That name is too long.',
} as const;

const encoder = new TextEncoder();
function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** Cuts to at most `units` code units and `bytes` UTF-8 bytes without splitting a surrogate pair. */
function cutWhole(text: string, units: number, bytes: number): string {
  let out = '';
  let size = 0;
  for (const ch of text) {
    const chBytes = utf8Length(ch);
    if (out.length + ch.length > units || size + chBytes > bytes) break;
    out += ch;
    size += chBytes;
  }
  return out;
}

/** A lower-case, hyphen-joined form of a title fit for a file name. */
export function slugify(text: string): string {
  const slug = text
    .normalize('NFKD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/['’]/g, '')
    .replace(/[^\p{L}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '');
  if (slug.length <= MAX_SLUG_LENGTH && utf8Length(slug) <= MAX_SLUG_BYTES) return slug;
  const cut = cutWhole(slug, MAX_SLUG_LENGTH, MAX_SLUG_BYTES);
  // Drop the last word, whole or cut, unless nothing would be left.
  const lastHyphen = cut.search(/-+[^-]*$/);
  return lastHyphen > 0 ? cut.slice(0, lastHyphen) : cut;
}

/** The file name for a title: its slug (or "untitled") with ".tex" or ".md". */
export function fileNameForTitle(title: string, mode: 'markdown' | 'latex'): string {
  return `${slugify(title) || 'untitled'}.${mode === 'latex' ? 'tex' : 'md'}`;
}

/** Whether a name is one the program gives untitled documents ("untitled-3.md"). */
export function isUntitledName(name: string): boolean {
  return /^untitled(?:-\d+)?\.(?:md|tex)$/i.test(name);
}

/** The name shown for a library document: without ".md" or ".markdown" (".tex" stays). */
export function libraryDisplayName(name: string): string {
  return name.replace(/\.(?:md|markdown)$/i, '');
}

/**
 * The name itself when free, else stem-2, stem-3, … (compared without regard to case). The stem
 * gives up its last characters where the suffix would take the name past `MAX_NAME_BYTES`.
 */
export function uniqueName(name: string, taken: Iterable<string>): string {
  const used = new Set(Array.from(taken, (n) => n.toLowerCase()));
  if (!used.has(name.toLowerCase())) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; ; n++) {
    const suffix = `-${n}${ext}`;
    const room = MAX_NAME_BYTES - utf8Length(suffix);
    const fitted = utf8Length(stem) <= room ? stem : cutWhole(stem, Infinity, room).replace(/-+$/, '');
    const candidate = fitted + suffix;
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}

/** Checks a name typed for a library rename; adds the old name's extension when none is given. */
export function checkDocumentRename(typed: string, oldName: string): { name: string } | { error: string } {
  let name = typed.trim();
  if (!name) return { error: RENAME_MESSAGES.empty };
  if (!DOCUMENT_EXTENSIONS.test(name)) {
    const ext = DOCUMENT_EXTENSIONS.exec(oldName);
    name += ext ? ext[0] : '.md';
  }
  if (/[\\/:*?"<>|\u0000-\u001f]/.test(name)) return { error: RENAME_MESSAGES.characters };
  if (name.startsWith('.')) return { error: RENAME_MESSAGES.dot };
  if (!name.replace(DOCUMENT_EXTENSIONS, '').trim()) return { error: RENAME_MESSAGES.empty };
  if (utf8Length(name) > MAX_NAME_BYTES) return { error: RENAME_MESSAGES.tooLong };
  return { name };
}

const SPACE = /\s/;

/**
 * The text of the first level-1 heading ("# Title"), or the empty text. Runs on every keystroke:
 * it walks the lines in place and stops at the heading, so the usual title near the top costs
 * next to nothing however long the document is.
 */
export function titleFromHeading(text: string): string {
  for (let start = 0; start <= text.length; ) {
    const newline = text.indexOf('\n', start);
    const end = newline < 0 ? text.length : newline;
    let at = start;
    while (at < end && SPACE.test(text[at])) at++;
    if (at + 2 <= end && text.startsWith('# ', at)) return text.slice(at + 2, end).trim();
    if (newline < 0) break;
    start = newline + 1;
  }
  return '';
}
