// Reading LaTeX source by position: arguments, environment ends, top-level splits; and the few
// pieces of Markdown the importer writes (code spans and fences, plain text, tidying). Every
// reader answers a position in the text it was given and never throws on unbalanced input.

/** An argument read at a position: its content and where the text goes on after it. */
export interface Argument {
  content: string;
  end: number;
}

const isLetter = (c: string | undefined): boolean => c !== undefined && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
export { isLetter };

/**
 * The braced argument that starts at `at` ("{"): braces nest and a backslash protects the next
 * character. An unbalanced group runs to the end of the text.
 */
export function bracedAt(text: string, at: number): Argument | null {
  if (text[at] !== '{') return null;
  let depth = 0;
  for (let i = at; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) i++;
    else if (c === 123 /* { */) depth++;
    else if (c === 125 /* } */ && --depth === 0) return { content: text.slice(at + 1, i), end: i + 1 };
  }
  return { content: text.slice(at + 1), end: text.length };
}

/**
 * The bracket argument that starts at `at` ("["): it runs to the first "]" outside braces, a
 * backslash protecting the next character. Unterminated means there is none. With `closings`,
 * a text where one search found no "]" answers every later search at once.
 */
export function bracketAt(text: string, at: number, closings?: BracketClosings): Argument | null {
  if (text[at] !== '[') return null;
  const known = closings?.closingAfter(text, at + 1);
  if (known !== undefined) return known < 0 ? null : { content: text.slice(at + 1, known), end: known + 1 };
  let depth = 0;
  for (let i = at + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') i++;
    else if (c === '{') depth++;
    else if (c === '}') depth = Math.max(0, depth - 1);
    else if (c === ']' && depth === 0) return { content: text.slice(at + 1, i), end: i + 1 };
  }
  closings?.learn(text);
  return null;
}

/**
 * Where bracket arguments close, in the texts of one conversion. A search that finds no "]"
 * has read the rest of its text; without this, every command after an unclosed "[" would read
 * it again, and a text of many commands would take time in the square of its length. Once a
 * search in a text has failed, the text is read once more, from its end, and every later search
 * in it is answered from that reading. Owned by one conversion and dropped with it.
 */
export class BracketClosings {
  private readonly closings = new Map<string, Int32Array>();

  /**
   * The "]" that closes a bracket argument whose content starts at `from`, -1 for none, or
   * undefined when the text has not been read.
   */
  closingAfter(text: string, from: number): number | undefined {
    if (this.closings.size === 0) return undefined;
    return this.closings.get(text)?.[from];
  }

  /** Reads the text so that every search in it is answered at once. */
  learn(text: string): void {
    if (!this.closings.has(text)) this.closings.set(text, bracketClosings(text));
  }
}

/**
 * For each position where a search for "]" may be standing (a search starts after a "[", and
 * steps over a backslash with the character it protects), the first "]" it meets outside
 * braces, or -1. A "{" is passed over with its group; an unclosed one hides every "]" after it.
 */
function bracketClosings(text: string): Int32Array {
  const n = text.length;
  // First the "}" that closes each "{", kept at the "{" (a "}" that closes nothing is passed
  // over, as the search does); then, from the end, each entry becomes the closing "]".
  const closing = new Int32Array(n + 1).fill(-1);
  const open: number[] = [];
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) i++;
    else if (c === 123 /* { */) open.push(i);
    else if (c === 125 /* } */ && open.length > 0) closing[open.pop()!] = i;
  }
  for (let i = n - 1; i >= 0; i--) {
    const c = text.charCodeAt(i);
    if (c === 93 /* ] */) closing[i] = i;
    else if (c === 92 /* \ */) closing[i] = i + 2 <= n ? closing[i + 2] : -1;
    else if (c === 123 /* { */) closing[i] = closing[i] < 0 ? -1 : closing[closing[i] + 1];
    else closing[i] = closing[i + 1];
  }
  return closing;
}

/** Skips the space before an argument: spaces, tabs and single line breaks, never a blank line. */
export function skipArgumentSpace(text: string, at: number): number {
  let i = at;
  for (;;) {
    const c = text[i];
    if (c === ' ' || c === '\t') {
      i++;
    } else if (c === '\n') {
      let next = i + 1;
      while (text[next] === ' ' || text[next] === '\t') next++;
      if (text[next] === '\n') return i;
      i = next;
    } else {
      return i;
    }
  }
}

/** An optional bracket argument after argument space, then a braced one; either may be missing. */
export function optionalThenBraced(
  text: string,
  at: number,
  closings?: BracketClosings,
): { optional: string | null; braced: Argument | null; end: number } {
  let i = skipArgumentSpace(text, at);
  const optional = bracketAt(text, i, closings);
  if (optional) i = skipArgumentSpace(text, optional.end);
  const braced = bracedAt(text, i);
  if (braced) return { optional: optional?.content ?? null, braced, end: braced.end };
  return { optional: optional?.content ?? null, braced: null, end: optional ? optional.end : at };
}

/** The braced argument after argument space, or null. */
export function bracedAfterSpace(text: string, at: number): Argument | null {
  return bracedAt(text, skipArgumentSpace(text, at));
}

/** Every bracket argument after argument space, in order. */
export function bracketsAfterSpace(text: string, at: number, closings?: BracketClosings): { contents: string[]; end: number } {
  const contents: string[] = [];
  let end = at;
  for (;;) {
    const next = bracketAt(text, skipArgumentSpace(text, end), closings);
    if (!next) return { contents, end };
    contents.push(next.content);
    end = next.end;
  }
}

/** Where an environment's body ends and the text goes on after its `\end`; whether it has one. */
export interface EnvironmentEnd {
  bodyEnd: number;
  end: number;
  closed: boolean;
}

/**
 * Where the environment that was opened just before `from` ends: the first `\end{name}` that
 * balances the nested `\begin{name}` of the same name. Answers the body's end and the position
 * after the `\end`; an unclosed environment runs to the end of the text.
 */
export function environmentEnd(text: string, from: number, name: string): EnvironmentEnd {
  const begin = `\\begin{${name}}`;
  const close = `\\end{${name}}`;
  // Both marks are searched in one pass that stops at whichever comes first, so that the work
  // ends at the balancing \end instead of looking past it for one more \begin.
  const marks = new RegExp(`${escapeRegExp(begin)}|${escapeRegExp(close)}`, 'g');
  marks.lastIndex = from;
  let depth = 1;
  for (let mark = marks.exec(text); mark; mark = marks.exec(text)) {
    if (mark[0] === begin) {
      depth++;
    } else if (--depth === 0) {
      return { bodyEnd: mark.index, end: mark.index + close.length, closed: true };
    }
  }
  return { bodyEnd: text.length, end: text.length, closed: false };
}

/**
 * Where environments end, in the texts of one conversion. A search reads from where the
 * environment opened to its `\end`, or, finding none, to the end of the text; without this,
 * every environment of the same name opened after an unclosed one, and left open too, would read
 * the rest again, and so would every one of many nested in each other, each reading to its own
 * `\end` past all those inside it: a text of many would take time in the square of its length.
 * Once a search for a name has failed in a text, or the searches for it have read as much as the
 * text holds, the text's `\begin` and `\end` of that name are read once, and every later search
 * is answered from them. Owned by one conversion and dropped with it.
 */
export class EnvironmentEnds {
  /** Per text and name: its marks once read, or how much the searches for it have read so far. */
  private readonly texts = new Map<string, Map<string, EnvironmentMarks | number>>();

  end(text: string, from: number, name: string): EnvironmentEnd {
    let names = this.texts.get(text);
    const known = names?.get(name);
    if (known instanceof EnvironmentMarks) return known.end(from);
    const found = environmentEnd(text, from, name);
    const read = (known ?? 0) + found.end - from;
    if (!names) this.texts.set(text, (names = new Map()));
    names.set(name, !found.closed || read > text.length ? new EnvironmentMarks(text, name) : read);
    return found;
  }
}

/**
 * The `\begin{name}` and `\end{name}` of a text, with the depth after each (the `\begin`s before
 * it, its own among them, less the `\end`s), and for each the next mark after it where the
 * depth falls below its own.
 */
class EnvironmentMarks {
  private readonly positions: Int32Array;
  private readonly depths: Int32Array;
  private readonly lower: Int32Array;
  private readonly closeLength: number;
  private readonly textLength: number;

  constructor(text: string, name: string) {
    this.textLength = text.length;
    const begin = `\\begin{${name}}`;
    const close = `\\end{${name}}`;
    this.closeLength = close.length;
    const marks = new RegExp(`${escapeRegExp(begin)}|${escapeRegExp(close)}`, 'g');
    const positions: number[] = [];
    const depths: number[] = [];
    let depth = 0;
    for (const mark of text.matchAll(marks)) {
      depth += mark[0] === begin ? 1 : -1;
      positions.push(mark.index);
      depths.push(depth);
    }
    this.positions = Int32Array.from(positions);
    this.depths = Int32Array.from(depths);
    this.lower = new Int32Array(depths.length).fill(-1);
    const waiting: number[] = [];
    for (let k = 0; k < depths.length; k++) {
      while (waiting.length > 0 && depths[waiting[waiting.length - 1]] > depths[k]) this.lower[waiting.pop()!] = k;
      waiting.push(k);
    }
  }

  /**
   * Where an environment opened just before `from` ends: at the first mark from `from` on where
   * the depth falls one below the depth at `from`. The depth moves by one from mark to mark: an
   * `\end` there is that mark; a `\begin` first comes back to the depth at `from` at its own
   * `\end`, and the next fall below that is the one looked for.
   */
  end(from: number): EnvironmentEnd {
    const { positions, depths, lower } = this;
    const low = indexAtOrAfter(positions, from);
    const depth = low > 0 ? depths[low - 1] : 0;
    let closing = low < positions.length ? low : -1;
    if (closing >= 0 && depths[closing] > depth) closing = lower[closing] < 0 ? -1 : lower[lower[closing]];
    if (closing < 0) return { bodyEnd: this.textLength, end: this.textLength, closed: false };
    return { bodyEnd: positions[closing], end: positions[closing] + this.closeLength, closed: true };
  }
}

/** The index of the first entry of an ascending list at or after `from` (the list's length when none is). */
export function indexAtOrAfter(list: Int32Array, from: number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (list[middle] < from) low = middle + 1;
    else high = middle;
  }
  return low;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Cuts the text at a separator that stands at top level: outside braces, outside nested
 * `\begin`/`\end` pairs and outside "$" math, which ends at a blank line as TeX ends it.
 * `separatorAt` answers the separator's length at a position where a backslash or another
 * character stands, or 0. A separator that none of the environments open around it can hold
 * (`leftOpen`, by name without star, and "$" for "$" math: math cannot hold an `\item`) shows that
 * they were left open, and cuts there too.
 */
export function splitTopLevel(
  text: string,
  separatorAt: (text: string, at: number) => number,
  leftOpen: ReadonlySet<string> = new Set(),
): { parts: string[]; separators: string[] } {
  const parts: string[] = [];
  const separators: string[] = [];
  let braces = 0;
  // The environments open here (by name, "" when it cannot be read), and how many of them could
  // hold a separator.
  const open: { name: string; holds: boolean }[] = [];
  let holding = 0;
  let math = false;
  const mathLeftOpen = leftOpen.has('$');
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (braces === 0 && holding === 0 && (!math || mathLeftOpen)) {
      const length = separatorAt(text, i);
      if (length > 0) {
        parts.push(text.slice(from, i));
        separators.push(text.slice(i, i + length));
        from = i + length;
        i = from - 1;
        open.length = 0;
        math = false;
        continue;
      }
    }
    if (c === '\\') {
      if (text.startsWith('\\begin', i) && !isLetter(text[i + 6])) {
        BEGIN_NAME.lastIndex = i + 6;
        const name = BEGIN_NAME.exec(text)?.[1] ?? '';
        const holds = !leftOpen.has(name.replace(/\*$/, ''));
        open.push({ name, holds });
        if (holds) holding++;
      } else if (text.startsWith('\\end', i) && !isLetter(text[i + 4])) {
        // An \end closes its own environment, and the environments left open inside it (looked
        // for a bounded way down, so that no text makes every \end read a long stack).
        BEGIN_NAME.lastIndex = i + 4;
        const name = BEGIN_NAME.exec(text)?.[1] ?? '';
        let depth = open.length - 1;
        while (depth > 0 && open[depth].name !== name && !open[depth].holds && open.length - depth < MAX_LEFT_OPEN) depth--;
        if (depth < 0 || open[depth].name !== name) depth = open.length - 1;
        for (const closed of open.splice(Math.max(0, depth))) if (closed.holds) holding--;
      }
      i++;
    } else if (c === '{') {
      braces++;
    } else if (c === '}') {
      braces = Math.max(0, braces - 1);
    } else if (c === '$') {
      math = !math;
    } else if (c === '\n' && math) {
      let next = i + 1;
      while (text[next] === ' ' || text[next] === '\t') next++;
      if (text[next] === '\n') math = false;
    }
  }
  parts.push(text.slice(from));
  return { parts, separators };
}

const BEGIN_NAME = /\s*\{\s*([^{}\s]*)\s*\}/y;
const MAX_LEFT_OPEN = 64;

function longestRun(text: string, char: string): number {
  let longest = 0;
  let run = 0;
  for (const c of text) {
    run = c === char ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

/** An inline code span of the text, fenced by a backtick run longer than any inside. */
export function codeSpan(code: string): string {
  const ticks = '`'.repeat(longestRun(code, '`') + 1);
  const pad = code.startsWith('`') || code.endsWith('`') ? ' ' : '';
  return `${ticks}${pad}${code}${pad}${ticks}`;
}

/**
 * A fenced code block with its info string, fenced by a run longer than any inside (at least 3).
 * The info string is one line without backticks: a backtick in it would make the fence line text.
 */
export function codeFence(language: string, code: string): string {
  const ticks = '`'.repeat(Math.max(3, longestRun(code, '`') + 1));
  return `${ticks}${language.replace(/`/g, '').replace(/\s+/g, ' ').trim()}\n${code}\n${ticks}`;
}

/** Converted text as plain words: Markdown escapes and emphasis marks removed, trimmed. */
export function plain(markdown: string): string {
  return markdown
    .replace(/\\([\\*_[\]<`#$])/g, '$1')
    .replace(/\*/g, '')
    .trim();
}

// A fence line as the Markdown parser reads one: its info string holds no backtick.
const FENCE_OPEN = /^ *(`{3,})[^`]*$/;

/**
 * Tidies converted Markdown line by line: trailing blanks go, a single leading space goes (two
 * or more stay, they indent), runs of blank lines become one and leading blank lines go. Lines
 * of a backtick code fence stay as they are.
 */
export function tidy(markdown: string): string {
  const lines = markdown.split('\n');
  const out: string[] = [];
  let fence: string | null = null;
  let lastBlank = true;
  for (const line of lines) {
    if (fence !== null) {
      out.push(line);
      const trimmed = line.trim();
      if (trimmed.length >= fence.length && /^`+$/.test(trimmed)) fence = null;
      continue;
    }
    let end = line.length;
    while (end > 0 && (line[end - 1] === ' ' || line[end - 1] === '\t')) end--;
    let text = end === line.length ? line : line.slice(0, end);
    if (text.startsWith(' ') && !text.startsWith('  ')) text = text.slice(1);
    if (text === '') {
      if (!lastBlank) out.push('');
      lastBlank = true;
      continue;
    }
    const opening = FENCE_OPEN.exec(text);
    if (opening) fence = opening[1];
    out.push(text);
    lastBlank = false;
  }
  return out.join('\n').trim();
}

/** Runs of whitespace as one space, trimmed. */
export function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** Where a "%" comment starts in a line (a "%" after an even run of backslashes), or -1. */
export function commentStart(line: string): number {
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '\\') i++;
    else if (c === '%') return i;
  }
  return -1;
}

/**
 * Reads the lines of a text for a scan that only moves forward: whether a "%" comment has begun
 * before a position, and where the character at a position stands next on its line. Each line
 * is found and read a bounded number of times however many positions in it are asked about, so
 * a long line with thousands of them takes time in its length.
 */
export class LineCursor {
  private lineStart = 0;
  private lineEnd = -1;
  // The comment search on the current line: where it began, how far it has read, and whether
  // it met a "%".
  private commentFrom = -1;
  private commentRead = 0;
  private commented = false;
  // For each position of the current line, the next position on it with the same character.
  private sameNext: Int32Array | null = null;

  constructor(private readonly text: string) {}

  /**
   * Whether a "%" comment begins before `at` on its line, read from `from` when that is later
   * than the line's start. Positions must not go back, nor `from`.
   */
  commentBefore(at: number, from: number): boolean {
    this.moveTo(at);
    const start = Math.max(this.lineStart, from);
    if (start !== this.commentFrom) {
      this.commentFrom = start;
      this.commentRead = start;
      this.commented = false;
    }
    while (!this.commented && this.commentRead < at) {
      const c = this.text.charCodeAt(this.commentRead);
      if (c === 92 /* \ */) this.commentRead += 2;
      else if (c === 37 /* % */) this.commented = true;
      else this.commentRead++;
    }
    return this.commented;
  }

  /** The next position after `at` on its line that holds the same UTF-16 unit, or -1. */
  sameCharacterAfter(at: number): number {
    this.moveTo(at);
    if (this.sameNext === null) {
      const next = new Int32Array(this.lineEnd - this.lineStart);
      const seen = new Map<number, number>();
      for (let i = this.lineEnd - 1; i >= this.lineStart; i--) {
        const c = this.text.charCodeAt(i);
        next[i - this.lineStart] = seen.get(c) ?? -1;
        seen.set(c, i);
      }
      this.sameNext = next;
    }
    return this.sameNext[at - this.lineStart];
  }

  private moveTo(at: number): void {
    if (at < this.lineEnd) return;
    this.lineStart = this.text.lastIndexOf('\n', at - 1) + 1;
    const end = this.text.indexOf('\n', at);
    this.lineEnd = end < 0 ? this.text.length : end;
    this.sameNext = null;
  }
}

/** Removes "%" comments; a line that was only a comment goes with its line break. */
export function removeComments(text: string): string {
  const lines = text.split('\n');
  const kept: string[] = [];
  for (const line of lines) {
    let text = line;
    const comment = line.includes('%') ? commentStart(line) : -1;
    if (comment >= 0) {
      text = line.slice(0, comment);
      if (text.trim() === '') continue;
    }
    const first = text.charCodeAt(0);
    kept.push(first === 32 || first === 9 ? text.replace(/^[ \t]+/, '') : text);
  }
  return kept.join('\n');
}
