// What the folder tree shows of the open folder's entries: which rows are visible under the
// expanded folders, the git status each row carries (rolled up to folders), and the small rules
// of its rows (picture files, the part of a name selected for editing).

import type { TreeEntry } from '../shell/records';

import type { GitStatusWord } from '../shell/git-status';

/** How strongly a status marks a folder: a folder shows the heaviest status below it. */
export const STATUS_WEIGHTS: Readonly<Record<GitStatusWord, number>> = {
  conflict: 4,
  modified: 3,
  deleted: 2,
  added: 2,
  untracked: 1,
  renamed: 1,
};

/** The folder of a relative path: its text before the last "/", or "" for the root. */
export function parentPath(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}

/**
 * The entries whose every ancestor folder is expanded, in the order given. The list is in
 * depth-first order, so a folder is always met before its items: one pass suffices.
 */
export function visibleEntries(entries: readonly TreeEntry[], expanded: ReadonlySet<string>): TreeEntry[] {
  const openFolders = new Set<string>(['']);
  const visible: TreeEntry[] = [];
  for (const entry of entries) {
    if (!openFolders.has(parentPath(entry.path))) continue;
    visible.push(entry);
    if (entry.dir && expanded.has(entry.path)) openFolders.add(entry.path);
  }
  return visible;
}

/**
 * A new listing that keeps the previous entry object wherever an entry is unchanged, and the
 * previous list itself when nothing changed: the tree then redraws only the rows that differ
 * (a listing comes back after every expand and window focus, most of it as it was).
 */
export function keepUnchangedEntries(previous: readonly TreeEntry[], next: TreeEntry[]): TreeEntry[] {
  const byPath = new Map(previous.map((entry) => [entry.path, entry]));
  let same = previous.length === next.length;
  const kept = next.map((entry, index) => {
    const old = byPath.get(entry.path);
    const unchanged =
      old !== undefined &&
      old.name === entry.name &&
      old.dir === entry.dir &&
      old.editable === entry.editable &&
      old.depth === entry.depth;
    if (!unchanged || previous[index] !== old) same = false;
    return unchanged ? old : entry;
  });
  return same ? (previous as TreeEntry[]) : kept;
}

/**
 * Every path's own status plus, for each ancestor folder, the heaviest status below it; on equal
 * weight the first one met stays. Files keep their own status, folders their rolled-up one.
 */
export function rollUpStatuses(statuses: ReadonlyMap<string, GitStatusWord>): Map<string, GitStatusWord> {
  const folders = new Map<string, GitStatusWord>();
  for (const [path, status] of statuses) {
    for (let folder = parentPath(path); folder !== ''; folder = parentPath(folder)) {
      const held = folders.get(folder);
      if (held === undefined || STATUS_WEIGHTS[status] > STATUS_WEIGHTS[held]) folders.set(folder, status);
    }
  }
  return folders;
}

/** The status a row shows: a folder's rolled-up one, a file's own. */
export function rowStatus(
  entry: Pick<TreeEntry, 'path' | 'dir'>,
  statuses: ReadonlyMap<string, GitStatusWord>,
  folderStatuses: ReadonlyMap<string, GitStatusWord>,
): GitStatusWord | undefined {
  return entry.dir ? folderStatuses.get(entry.path) : statuses.get(entry.path);
}

const PICTURE_NAME = /\.(?:png|jpe?g|gif|webp|svg|avif|bmp|tiff?)$/i;

/** Whether a file name is a picture's (shown with a picture icon). */
export function isPictureName(name: string): boolean {
  return PICTURE_NAME.test(name);
}

/** Where the selection of a name being edited ends: before its last dot, or at its end. */
export function nameSelectionEnd(name: string): number {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? dot : name.length;
}
