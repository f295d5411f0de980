// The line syntax of the scientific blocks: ":::kind title {#label}" theorem openings and ":::"
// closings, "![caption](path){#label}" figures, pipe tables and their "Table: caption {#label}"
// lines, and the rule that ties a caption to the table above or below it.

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

/** A figure line's caption, path and label, or null. */
export function readFigureLine(line: string): { caption: string; path: string; label: string } | null {
  if (!line.startsWith('![')) return null;
  const match = FIGURE.exec(line);
  return match ? { caption: match[1], path: match[2], label: match[3] } : null;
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
