// LaTeX tables as pipe tables: the column specification's alignments, the rows and cells of a
// tabular body (at top level only, so braces, math and nested environments keep their "&" and
// "\\"), spanning cells, and the pipe table written from converted cells.

import { bracedAfterSpace, bracedAt, bracketAt, type BracketClosings, isLetter, skipArgumentSpace, splitTopLevel } from './reading';
import { TABLE_RULES } from './vocabulary';

/** Widest a table is padded to from its column specification or a spanning cell alone. */
export const MAX_PADDED_COLUMNS = 64;

/**
 * The pipe-table alignment of each column of a specification: l, p, X, m and b give "---", c
 * ":-:", r "--:"; "@{…}", "!{…}", "<{…}", ">{…}" and any other braced group give nothing.
 */
export function columnAlignments(spec: string): string[] {
  const alignments: string[] = [];
  for (let i = 0; i < spec.length; i++) {
    const c = spec[i];
    const groupAt = '@!<>'.includes(c) ? skipArgumentSpace(spec, i + 1) : i;
    if (spec[groupAt] === '{') {
      i = bracedAt(spec, groupAt)!.end - 1;
    } else if ('lpXmb'.includes(c)) {
      alignments.push('---');
    } else if (c === 'c') {
      alignments.push(':-:');
    } else if (c === 'r') {
      alignments.push('--:');
    }
  }
  return alignments;
}

/**
 * The rows of a tabular body without its rules, each cut into its cells' source; empty rows go.
 * `closings` is the conversion's record of where bracket arguments close.
 */
export function tabularRows(body: string, closings?: BracketClosings): string[][] {
  const { parts } = splitTopLevel(body.replace(TABLE_RULES, ''), (text, i) => {
    if (text[i] !== '\\' || text[i + 1] !== '\\') return 0;
    let end = i + 2;
    if (text[end] === '*') end++;
    const spacing = bracketAt(text, end, closings);
    return (spacing ? spacing.end : end) - i;
  });
  const rows: string[][] = [];
  for (const part of parts) {
    const row = part.trim();
    if (row !== '') rows.push(splitTopLevel(row, (text, i) => (text[i] === '&' ? 1 : 0)).parts);
  }
  return rows;
}

/** A cell that is wholly `\multicolumn{n}{spec}{content}`: its content and span, or null. */
export function readMulticolumn(source: string): { count: number; content: string } | null {
  const cell = source.trim();
  if (!cell.startsWith('\\multicolumn') || isLetter(cell[12])) return null;
  const count = bracedAfterSpace(cell, 12);
  const spec = count && bracedAfterSpace(cell, count.end);
  const content = spec && bracedAfterSpace(cell, spec.end);
  if (!content || cell.slice(content.end).trim() !== '') return null;
  const span = Number.parseInt(count.content.trim(), 10);
  return { count: Number.isFinite(span) ? Math.min(Math.max(span, 1), MAX_PADDED_COLUMNS) : 1, content: content.content };
}

/** A pipe table: the first row is the header; every row is filled to the column count. */
export function pipeTable(rows: string[][], alignments: string[]): string {
  if (rows.length === 0) return '';
  const widest = rows.reduce((most, row) => Math.max(most, row.length), 0);
  const columns = Math.max(widest, Math.min(alignments.length, MAX_PADDED_COLUMNS));
  const line = (cells: string[]) => {
    const filled = cells.length < columns ? [...cells, ...Array<string>(columns - cells.length).fill('')] : cells;
    return `| ${filled.join(' | ')} |`;
  };
  const separator = `|${Array.from({ length: columns }, (_, k) => alignments[k] ?? '---').join('|')}|`;
  return [line(rows[0]), separator, ...rows.slice(1).map(line)].join('\n');
}
