// What the diff view shows, worked out apart from the component: its two stored choices, the
// summary line and the rows of the line layout.

import { diffSequences, paragraphDiff, textLines, type DiffKind } from './diff';

export type DiffLayout = 'side' | 'inline';
export type DiffBy = 'words' | 'lines' | 'preview';

export const DIFF_LAYOUT_KEY = 'sorvane:diffLayout';
export const DIFF_BY_KEY = 'sorvane:diffBy';
export const HIDE_AUTO_COMMITS_KEY = 'sorvane:hideAutoCommits';

const LAYOUTS: readonly DiffLayout[] = ['side', 'inline'];
const GRAINS: readonly DiffBy[] = ['words', 'lines', 'preview'];

function readStored<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  try {
    const value = localStorage.getItem(key);
    return allowed.includes(value as T) ? (value as T) : fallback;
  } catch {
    return fallback;
  }
}

/** Stores a choice; a storage that refuses keeps the choice for this page only. */
export function storeChoice(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // The choice still holds while the page lives.
  }
}

export const readDiffLayout = (): DiffLayout => readStored(DIFF_LAYOUT_KEY, LAYOUTS, 'side');
export const readDiffBy = (): DiffBy => readStored(DIFF_BY_KEY, GRAINS, 'words');

/** Whether the history hides automatic commits ("true" stored; anything else, or no storage, is no). */
export function readHideAutoCommits(): boolean {
  try {
    return localStorage.getItem(HIDE_AUTO_COMMITS_KEY) === 'true';
  } catch {
    return false;
  }
}

/** "2 paragraphs changed · 1 added", counted by paragraph whatever the view shows; "No differences". */
export function diffSummary(before: string | null, after: string | null): string {
  let changed = 0;
  let added = 0;
  let removed = 0;
  for (const row of paragraphDiff(before ?? '', after ?? '')) {
    if (!row.changed) continue;
    if (row.before && row.after) changed++;
    else if (row.after) added++;
    else removed++;
  }
  const parts: string[] = [];
  if (changed) parts.push(`${changed} ${changed === 1 ? 'paragraph' : 'paragraphs'} changed`);
  if (added) parts.push(`${added} added`);
  if (removed) parts.push(`${removed} removed`);
  return parts.length ? parts.join(' · ') : 'No differences';
}

/** One line of the inline line layout: its numbers on each side (null where it has none). */
export interface LineRow {
  op: DiffKind;
  oldNumber: number | null;
  newNumber: number | null;
  text: string;
}

/** The lines of the two texts in order, each deleted, inserted or equal. */
export function lineRows(before: string | null, after: string | null): LineRow[] {
  const a = textLines(before ?? '');
  const b = textLines(after ?? '');
  const rows: LineRow[] = [];
  for (const step of diffSequences(a, b)) {
    if (step.op === 'equal') {
      for (let i = 0; i < step.aEnd - step.aStart; i++) {
        rows.push({ op: 'equal', oldNumber: step.aStart + i + 1, newNumber: step.bStart + i + 1, text: b[step.bStart + i] });
      }
    } else if (step.op === 'delete') {
      for (let i = step.aStart; i < step.aEnd; i++) rows.push({ op: 'delete', oldNumber: i + 1, newNumber: null, text: a[i] });
    } else {
      for (let i = step.bStart; i < step.bEnd; i++) rows.push({ op: 'insert', oldNumber: null, newNumber: i + 1, text: b[i] });
    }
  }
  return rows;
}

/** One row of the side-by-side line layout; a null side is a gap. */
export interface SideLineRow {
  left: LineRow | null;
  right: LineRow | null;
}

/** The line rows side by side: between two equal lines, the i-th deletion beside the i-th insertion. */
export function sideLineRows(rows: readonly LineRow[]): SideLineRow[] {
  const out: SideLineRow[] = [];
  let deleted: LineRow[] = [];
  let inserted: LineRow[] = [];
  const flush = () => {
    for (let i = 0; i < Math.max(deleted.length, inserted.length); i++) {
      out.push({ left: deleted[i] ?? null, right: inserted[i] ?? null });
    }
    deleted = [];
    inserted = [];
  };
  for (const row of rows) {
    if (row.op === 'delete') deleted.push(row);
    else if (row.op === 'insert') inserted.push(row);
    else {
      flush();
      out.push({ left: row, right: row });
    }
  }
  flush();
  return out;
}
