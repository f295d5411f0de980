// The line syntax of the scientific blocks: ":::kind title {#label}" theorem openings and ":::"
// closings, "![caption](path){#label}" figures, "[@key]: text" reference entries, pipe tables and
// their "Table: caption {#label}" lines, and the rule that ties a caption to the table above or
// below it.

import { indexInLexed } from '../lexed-text';
import { paragraphWindow } from '../math/display-math';
import type { TheoremEntry, TheoremKind } from '../types';

/** The theorem kinds and their headings, in order. */
export const theoremTitles: Record<TheoremKind, string> = {
  theorem: 'Theorem',
  lemma: 'Lemma',
  corollary: 'Corollary',
  proposition: 'Proposition',
  definition: 'Definition',
  example: 'Example',
  remark: 'Remark',
  proof: 'Proof',
};

/** The kinds set in italics in the preview and in the plain theorem style of the exports. */
export const numberedTheoremKinds: TheoremKind[] = ['theorem', 'lemma', 'corollary', 'proposition'];

/** A citation key: a letter, digit or "_", then letters, digits, "_" and `:.#$%&+?<>~/-`. */
export const CITATION_KEY = String.raw`[\p{L}\p{N}_][\p{L}\p{N}_:.#$%&+?<>~/\-]*`;

const THEOREM_OPENING = /^:::[ \t]*([a-z]+)\b[ \t]*(.*)$/;
const TRAILING_LABEL = /[ \t]*\{#([^\s{}]+)\}[ \t]*$/;
const CLOSING = /^:::[ \t]*$/;
const FIGURE = /^!\[([^\]\n]*)\]\(([^)\n]*)\)\{#([^\s{}]+)\}[ \t]*$/;
const CAPTION = /^(?:[Tt]able:|:(?!:))[ ]*(.*?)[ ]*\{#([^\s{}]+)\}[ \t]*$/;
const SEPARATOR_CELL = /^:?-+:?$/;

/** A theorem opening line of a known kind, parsed (without a number), or null. */
export function readTheoremOpening(line: string): TheoremEntry | null {
  if (!line.startsWith(':::')) return null;
  const match = THEOREM_OPENING.exec(line);
  if (!match || !Object.hasOwn(theoremTitles, match[1])) return null;
  let title = match[2];
  const label = TRAILING_LABEL.exec(title);
  if (label) title = title.slice(0, label.index);
  const entry: TheoremEntry = { kind: match[1] as TheoremKind, title: title.trim() };
  if (label) entry.label = label[1];
  return entry;
}

/** Whether the line closes a theorem block (":::" and optional spaces or tabs). */
export function isClosingLine(line: string): boolean {
  return line.startsWith(':::') && CLOSING.test(line);
}

/** The heading of a theorem: "Lemma 2", or the kind's heading alone when it has no number. */
export function theoremHeading(entry: TheoremEntry): string {
  const title = theoremTitles[entry.kind];
  return entry.number ? `${title} ${entry.number}` : title;
}

/** A theorem block at the start of a text: its opening line and its body, without the closing line. */
export interface TheoremBlock {
  entry: TheoremEntry;
  /** The opening line as written. */
  opening: string;
  body: string;
  /** The block through its closing line and that line's break. */
  raw: string;
}

// The first line of the text and the index after its line break (or the text's end). The line
// break is found from the lexer's memory: a line that holds many blocks is asked at each.
function firstLine(src: string): { line: string; next: number } {
  const eol = indexInLexed(src, '\n');
  return eol < 0 ? { line: src, next: src.length } : { line: src.slice(0, eol), next: eol + 1 };
}

/**
 * The theorem block that the text begins with: an opening line of a known kind, then the lines
 * up to the first closing line. Null without an opening, or when no closing line follows.
 */
export function theoremBlockAt(src: string): TheoremBlock | null {
  const { line: opening, next } = firstLine(src);
  const entry = readTheoremOpening(opening);
  if (!entry) return null;
  for (let at = next; at < src.length; ) {
    const { line, next: after } = firstLine(src.slice(at));
    if (isClosingLine(line)) return { entry, opening, body: src.slice(next, at), raw: src.slice(0, at + after) };
    at += after;
  }
  return null;
}

/**
 * Where the first line beginning with `marker` starts in a block extension's `start` text, or
 * undefined; `marker` matches a line break and what follows it. The parser asks with the
 * paragraph's text from its second character on, so the text's own start is never where a line
 * begins: a block found there would cut the paragraph one character in.
 */
export function blockLineStart(src: string, marker: RegExp): number | undefined {
  const window = paragraphWindow(src);
  // The search starts at the window's first line break, found from the lexer's memory, and not
  // at the start of a line that may hold many blocks, each of which asks.
  const from = indexInLexed(src, '\n');
  if (from < 0 || from >= window.length) return undefined;
  const match = marker.exec(window.slice(from));
  return match ? from + match.index + 1 : undefined;
}

/** A figure line's caption, path and label, or null. */
export function readFigureLine(line: string): { caption: string; path: string; label: string } | null {
  if (!line.startsWith('![')) return null;
  const match = FIGURE.exec(line);
  return match ? { caption: match[1], path: match[2], label: match[3] } : null;
}

const REFERENCE_ENTRY = new RegExp(String.raw`^\[@(${CITATION_KEY})\]:`, 'u');

/** The key of a reference entry line ("[@key]: text"), or null. */
export function referenceEntryKey(line: string): string | null {
  if (!line.startsWith('[@')) return null;
  return REFERENCE_ENTRY.exec(line)?.[1] ?? null;
}

/** A table caption line's caption and label, or null. */
export function readCaptionLine(line: string): { caption: string; label: string } | null {
  if (!line.includes('{#')) return null;
  const match = CAPTION.exec(line);
  return match ? { caption: match[1], label: match[2] } : null;
}

/** The cells of a table line; "\|" stands for a pipe inside a cell. */
export function splitTableRow(line: string): string[] {
  let row = line.trim();
  if (row.startsWith('|')) row = row.slice(1);
  if (row.endsWith('|') && !row.endsWith('\\|')) row = row.slice(0, -1);
  return row.split(/(?<!\\)\|/).map((cell) => cell.trim().replace(/\\\|/g, '|'));
}

function isSeparatorLine(line: string): boolean {
  const cells = splitTableRow(line);
  return cells.length > 0 && cells.every((cell) => SEPARATOR_CELL.test(cell));
}

function isBlank(line: string | undefined): boolean {
  return line !== undefined && line.trim() === '';
}

/** The index after the pipe table that starts at line `at`, or -1 when none starts there. */
export function tableEnd(lines: string[], at: number): number {
  const head = lines[at];
  const separator = lines[at + 1];
  if (head === undefined || separator === undefined || !head.includes('|') || !isSeparatorLine(separator)) return -1;
  if (splitTableRow(head).length !== splitTableRow(separator).length) return -1;
  let end = at + 2;
  while (end < lines.length && !isBlank(lines[end]) && lines[end].includes('|')) end++;
  return end;
}

/** A pipe table with its caption: the table's lines are tableFrom..tableTo (exclusive); `end` follows it all. */
export interface CaptionedTable {
  caption: string;
  label: string;
  tableFrom: number;
  tableTo: number;
  end: number;
}

// A caption at `at` that heads the table on the next line, or on the one after a blank line.
function captionAbove(lines: string[], at: number): CaptionedTable | null {
  const caption = readCaptionLine(lines[at] ?? '');
  if (!caption) return null;
  const from = isBlank(lines[at + 1]) ? at + 2 : at + 1;
  const to = tableEnd(lines, from);
  return to < 0 ? null : { ...caption, tableFrom: from, tableTo: to, end: to };
}

/**
 * The captioned table that starts at line `at`: a caption directly or one blank line above a
 * table, or a table with its caption exactly one blank line below (unless that caption heads
 * the next table). Null otherwise.
 */
export function findCaptionedTable(lines: string[], at: number): CaptionedTable | null {
  const above = captionAbove(lines, at);
  if (above) return above;
  const to = tableEnd(lines, at);
  if (to < 0 || !isBlank(lines[to])) return null;
  const caption = readCaptionLine(lines[to + 1] ?? '');
  if (!caption || captionAbove(lines, to + 1)) return null;
  return { ...caption, tableFrom: at, tableTo: to, end: to + 2 };
}

// The lines of a text up to and including its second blank line: enough to see a caption, a
// table and a caption below it, without splitting the rest of the document. The empty text has
// one empty line (the parser asks where a block starts in what follows a one-letter paragraph).
function leadingLines(src: string): string[] {
  if (src === '') return [''];
  const lines: string[] = [];
  let blanks = 0;
  for (let start = 0; start < src.length && blanks < 2; ) {
    const eol = indexInLexed(src, '\n', start);
    const line = src.slice(start, eol < 0 ? src.length : eol);
    lines.push(line);
    if (line.trim() === '') blanks++;
    if (eol < 0) break;
    start = eol + 1;
  }
  return lines;
}

/**
 * Where a captioned table block begins in a block extension's `start` text: the first line, other
 * than the very first, where a captioned table starts; undefined when none does.
 */
export function captionedTableStart(src: string): number | undefined {
  const lines = leadingLines(src);
  let offset = lines[0].length + 1;
  for (let i = 1; i < lines.length; offset += lines[i].length + 1, i++) {
    if (findCaptionedTable(lines, i)) return offset;
  }
  return undefined;
}

/** A captioned table block at the start of a text, with its table as the parser lexed it. */
export interface CaptionedTableBlock<T> {
  caption: string;
  label: string;
  table: T;
  /** The caption and the table, and the line break after them when more text follows. */
  raw: string;
}

/**
 * The captioned table block that the text begins with: its first line holds "|" or is a caption
 * line, a captioned table starts there, and `lexTable` answers its table lines as one table (null
 * when they lex otherwise). Null when there is none.
 */
export function captionedTableAt<T>(src: string, lexTable: (text: string) => T | null): CaptionedTableBlock<T> | null {
  // Neither a "|" nor a caption's "{#" on the first line: no table, and no need to read the line.
  let eol = indexInLexed(src, '\n');
  if (eol < 0) eol = src.length;
  const pipe = indexInLexed(src, '|');
  const label = indexInLexed(src, '{#');
  if ((pipe < 0 || pipe >= eol) && (label < 0 || label >= eol)) return null;
  const lines = leadingLines(src);
  if (!lines[0].includes('|') && !readCaptionLine(lines[0])) return null;
  const found = findCaptionedTable(lines, 0);
  if (!found) return null;
  const table = lexTable(lines.slice(found.tableFrom, found.tableTo).join('\n'));
  if (table === null) return null;
  let raw = lines.slice(0, found.end).join('\n');
  if (src.length > raw.length) raw += '\n';
  return { caption: found.caption, label: found.label, table, raw };
}
