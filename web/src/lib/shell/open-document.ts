// The record of one open document (one tab) and the pure functions over it: reading a file into
// a record, the name a tab shows, the file text a record writes, and the stored tab list.

import { commonEnds } from '../common-ends';
import { libraryDisplayName } from '../document/docnames';
import {
  hasFrontMatterField,
  joinFrontMatter,
  readFrontMatterFields,
  splitFrontMatter,
  updateFrontMatter,
  type FrontMatter,
  type FrontMatterChanges,
} from '../document/frontmatter';
import type { DocumentMode } from './records';
import { Tab } from './tab.svelte';

export type PublishStatus = 'draft' | 'public';

export interface OpenDocument {
  id: number;
  path: string;
  libraryName: string | null;
  root: string | null;
  rel: string | null;
  /**
   * The file came through a native open or save dialog (outside the library): saved only by an
   * explicit save, whatever folder it lies in.
   */
  picked: boolean;
  mode: DocumentMode;
  text: string;
  title: string;
  titleTouched: boolean;
  tags: string;
  publishStatus: PublishStatus;
  canonicalUrl: string;
  coverSrc: string;
  tagSuggestions: unknown[];
  frontmatter: FrontMatter | null;
  saved: string;
  dirty: boolean;
}

/** The fields of a document that decide the text written to its file. */
export type ComposeFields = Pick<
  OpenDocument,
  'mode' | 'frontmatter' | 'libraryName' | 'text' | 'title' | 'titleTouched' | 'tags' | 'canonicalUrl'
>;

let nextId = 1;

/** A new tab with the next id and the defaults, the given fields applied over them. */
export function createTab(fields: Partial<Omit<OpenDocument, 'id'>> = {}): Tab {
  return new Tab(nextId++, fields);
}

/** A record read from a file: LaTeX by extension, otherwise Markdown with its front matter split off. */
export function tabFromFile(
  path: string,
  text: string,
  libraryName: string | null,
  where?: { root: string; rel: string },
): Tab {
  const mode: DocumentMode = /\.tex$/i.test(path) ? 'latex' : 'markdown';
  const { frontmatter, body } = mode === 'latex' ? { frontmatter: null, body: text } : splitFrontMatter(text);
  const fields = readFrontMatterFields(frontmatter);
  return createTab({
    path,
    libraryName,
    root: where?.root ?? null,
    rel: where?.rel ?? null,
    mode,
    text: body,
    frontmatter,
    saved: text,
    title: fields.title ?? '',
    titleTouched: Boolean(fields.title),
    tags: (fields.tags ?? []).join(', '),
    canonicalUrl: fields.canonicalUrl ?? '',
  });
}

/** The name the tab bar, the quit dialog and messages show for a document. */
export function tabDisplayName(doc: Pick<OpenDocument, 'libraryName' | 'rel' | 'path' | 'mode'>): string {
  if (doc.libraryName) return libraryDisplayName(doc.libraryName);
  if (doc.rel) return doc.rel.split('/').pop() ?? doc.rel;
  if (doc.path) return lastPathPart(doc.path);
  return doc.mode === 'latex' ? 'untitled.tex' : 'untitled';
}

/** The last part of a path split at "/" or "\". */
export function lastPathPart(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

/** The folder of a path: the path without its last part; empty without a path. */
export function baseFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut);
}

/** The tags text split at commas, trimmed, without empty ones. */
export function parseTags(tags: string): string[] {
  return tags
    .split(',')
    .map((tag) => tag.trim())
    .filter(Boolean);
}

/** The whole file text of a document: its front matter, brought up to date, and its body. */
export function composeDocumentText(doc: ComposeFields): string {
  if (doc.mode === 'latex' || (!doc.frontmatter && !doc.libraryName)) return doc.text;
  const block = doc.frontmatter;
  const changes: FrontMatterChanges = {};
  if (doc.titleTouched) {
    const title = doc.title.trim();
    if (title) changes.title = title;
    else if (hasFrontMatterField(block, 'title')) changes.title = '';
  }
  const tags = parseTags(doc.tags);
  if (tags.length > 0) changes.tags = tags;
  else if (hasFrontMatterField(block, 'tags')) changes.tags = [];
  const canonical = doc.canonicalUrl.trim();
  if (canonical) changes.canonicalUrl = canonical;
  else if (hasFrontMatterField(block, 'canonicalUrl')) changes.canonicalUrl = '';
  return joinFrontMatter(updateFrontMatter(block, changes), doc.text);
}

const normalizeLineEnds = (text: string) => text.replace(/\r\n?/g, '\n');

/** Whether a composed text differs from the saved one, line ends aside. */
export function differsFromSaved(composed: string, saved: string): boolean {
  if (composed === saved) return false;
  // Asked on every keystroke: two texts without a carriage return differ as they stand, without
  // a copy of each.
  if (!composed.includes('\r') && !saved.includes('\r')) return true;
  return normalizeLineEnds(composed) !== normalizeLineEnds(saved);
}

const WORD = /[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu;

/** The words of a text as the status bar counts them. */
export function countWords(text: string): number {
  return text.match(WORD)?.length ?? 0;
}

/**
 * Counts the words of one text after another as `countWords` does: no word spans a line break,
 * so the count of a text changes by the words of the lines an edit touched, before and after it.
 */
export class WordCounter {
  private last: { text: string; words: number } | null = null;

  count(text: string): number {
    const last = this.last;
    let words: number;
    if (!last) {
      words = countWords(text);
    } else {
      const { prefix, suffix } = commonEnds(last.text, text);
      const from = prefix === 0 ? 0 : last.text.lastIndexOf('\n', prefix - 1) + 1;
      const lineEnd = (of: string, at: number) => {
        const end = of.indexOf('\n', at);
        return end < 0 ? of.length : end;
      };
      const before = last.text.slice(from, lineEnd(last.text, last.text.length - suffix));
      const after = text.slice(from, lineEnd(text, text.length - suffix));
      words = last.words - countWords(before) + countWords(after);
    }
    this.last = { text, words };
    return words;
  }
}

export interface FolderFileRef {
  root: string;
  rel: string;
}

/**
 * Whether a document's place in an open folder comes only from where its file lies (a library
 * document, or a file picked in a dialog): it follows the folder that is open, and leaves it.
 * A document opened from the folder's tree belongs to that folder whatever opens later.
 */
export const followsOpenFolder = (doc: Pick<OpenDocument, 'picked' | 'libraryName'>) =>
  doc.picked || doc.libraryName !== null;

/** A document of an open folder that comes back at the next start with that folder. */
const isFolderFile = (doc: OpenDocument) => Boolean(doc.root && doc.rel) && !followsOpenFolder(doc);

/** The open library documents and folder files, kept in local storage for the next start. */
export interface SavedTabs {
  open: string[];
  active: string | null;
  files: FolderFileRef[];
  activeFile: FolderFileRef | null;
  /** The active untitled document, as its place among the stored drafts; absent for others. */
  activeDraft?: number;
}

const emptySavedTabs = (): SavedTabs => ({ open: [], active: null, files: [], activeFile: null });

/** The untitled documents whose text is kept as drafts, in tab order (as autosave stores them). */
const draftTabs = (docs: readonly OpenDocument[]) => docs.filter((doc) => !doc.path && doc.text.trim() !== '');

const isFileRef = (value: unknown): value is FolderFileRef =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as FolderFileRef).root === 'string' &&
  typeof (value as FolderFileRef).rel === 'string';

/**
 * Whether two records show the same document: the same library document, the same file of the
 * same open folder, or the same file.
 */
export const showsSameDocument = (a: OpenDocument, b: OpenDocument) =>
  (a.libraryName !== null && a.libraryName === b.libraryName) ||
  (a.root !== null && a.rel !== null && a.root === b.root && a.rel === b.rel) ||
  (a.path !== '' && a.path === b.path);

/** Builds the stored tab list from records in tab order, each document once. */
export function buildSavedTabs(docs: readonly OpenDocument[], active: OpenDocument | null): SavedTabs {
  const folderFiles = docs.filter(isFolderFile);
  return {
    open: [...new Set(docs.flatMap((doc) => (doc.libraryName ? [doc.libraryName] : [])))],
    active: active?.libraryName ?? null,
    files: folderFiles
      .filter((doc, i) => folderFiles.findIndex((other) => other.root === doc.root && other.rel === doc.rel) === i)
      .map((doc) => ({ root: doc.root!, rel: doc.rel! })),
    activeFile: active && isFolderFile(active) ? { root: active.root!, rel: active.rel! } : null,
    activeDraft: active && draftTabs(docs).includes(active) ? draftTabs(docs).indexOf(active) : undefined,
  };
}

/** Reads a stored tab list; anything malformed reads as nothing open. */
export function parseSavedTabs(stored: string | null): SavedTabs {
  try {
    const value = JSON.parse(stored ?? '{}');
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return emptySavedTabs();
    const open = Array.isArray(value.open) ? value.open.filter((name: unknown) => typeof name === 'string') : [];
    const files = Array.isArray(value.files) ? value.files.filter(isFileRef) : [];
    return {
      open,
      active: typeof value.active === 'string' ? value.active : null,
      files: files.map((f: FolderFileRef) => ({ root: f.root, rel: f.rel })),
      activeFile: isFileRef(value.activeFile) ? { root: value.activeFile.root, rel: value.activeFile.rel } : null,
      activeDraft: Number.isInteger(value.activeDraft) && value.activeDraft >= 0 ? value.activeDraft : undefined,
    };
  } catch {
    return emptySavedTabs();
  }
}

/** One untitled document kept in local storage. */
export interface SavedDraft {
  content: string;
  mode: DocumentMode;
  title: string;
  titleTouched: boolean;
  tags: string;
}

/** Reads the stored drafts, accepting the older single-draft form; a parse failure gives none. */
export function parseDrafts(stored: string | null): SavedDraft[] {
  let value: unknown;
  try {
    value = JSON.parse(stored ?? 'null');
  } catch {
    return [];
  }
  let entries: unknown[] = [];
  if (typeof value === 'object' && value !== null) {
    const record = value as Record<string, unknown>;
    if (Array.isArray(record.drafts)) entries = record.drafts;
    else if ('content' in record && !('path' in record)) entries = [record];
  }
  return entries.flatMap((entry) => {
    if (typeof entry !== 'object' || entry === null) return [];
    const draft = entry as Record<string, unknown>;
    if (typeof draft.content !== 'string' || draft.content.trim() === '') return [];
    return [
      {
        content: draft.content,
        mode: draft.mode === 'latex' ? 'latex' : 'markdown',
        title: typeof draft.title === 'string' ? draft.title : '',
        titleTouched: draft.titleTouched === true,
        tags: typeof draft.tags === 'string' ? draft.tags : '',
      } satisfies SavedDraft,
    ];
  });
}

/** A tab made from a draft: untitled and unsaved. */
export function tabFromDraft(draft: SavedDraft): Tab {
  return createTab({
    mode: draft.mode,
    text: draft.content,
    title: draft.title,
    titleTouched: draft.titleTouched,
    tags: draft.tags,
    dirty: true,
  });
}
