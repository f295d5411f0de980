// The open documents: the tab list, the active document's live fields, switching, opening and
// closing tabs, and the list kept for the next start. The one editor view is reached through
// `EditorPort`, so tabs swap editor states instead of building views.

import { titleFromHeading } from '../library/docnames';
import { readFrontMatterFields, type FrontMatter } from '../library/frontmatter';
import { listDocs, openDoc, openMarkdown, workspaceRead } from './commands';
import { callHook, hasHook } from './hooks';
import {
  baseFolder,
  buildSavedTabs,
  composeDocumentText,
  countWords,
  createTab,
  differsFromSaved,
  parseSavedTabs,
  tabFromDraft,
  tabFromFile,
  type OpenDocument,
  type PublishStatus,
  type SavedTabs,
} from './open_document';
import type { DocumentMode } from './records';
import { Saving } from './saving.svelte';
import { readSetting, storageKeys, writeSetting } from './settings';
import { frameFacts } from './slots.svelte';
import { showStatus } from './status.svelte';

/** What the documents need of the one editor view. */
export interface EditorPort {
  /** A fresh editor state for a text and mode, in the current theme. */
  createState(text: string, mode: DocumentMode): unknown;
  /** Puts a state into the view. */
  switchState(state: unknown, mode: DocumentMode): void;
  /** The view's current state, to keep for a tab that is left. */
  currentState(): unknown;
  /** One programmatic edit of the current text. */
  applyChanges(changes: { from: number; to: number; insert: string }[]): void;
  /** Switches the language and key bindings of the current state. */
  setMode(mode: DocumentMode): void;
  /** Replaces the whole text in one undoable edit of the program. */
  replaceText(text: string): void;
  /** Selects a range, scrolled to the vertical centre. */
  select(anchor: number, head?: number): void;
  focus(): void;
}

/** How the preview is made from a document's text; the editor area supplies the real ones. */
export interface PreviewRenderers {
  /** `imageSource` answers the address that shows an image target (pasted or local images). */
  renderPreviewHtml(markdown: string, imageSource?: (target: string) => string | undefined): string;
  latexToMarkdown(latex: string): { markdown: string; warnings: string[] };
  /** Runs `run` once for any number of `schedule` calls before the next paint. */
  coalesce(run: () => void): PreviewSchedule;
}

export interface PreviewSchedule {
  schedule(): void;
  cancel(): void;
}

const plainRenderers: PreviewRenderers = {
  renderPreviewHtml: () => '',
  latexToMarkdown: (latex) => ({ markdown: latex, warnings: [] }),
  coalesce: (run) => ({ schedule: run, cancel: () => {} }),
};

/** The editable fields of the active document, live while its tab is active. */
export interface LiveDocument {
  text: string;
  path: string;
  libraryName: string | null;
  mode: DocumentMode;
  frontmatter: FrontMatter | null;
  title: string;
  titleTouched: boolean;
  tags: string;
  publishStatus: PublishStatus;
  canonicalUrl: string;
  coverSrc: string;
  tagSuggestions: unknown[];
}

export type PostFields = Partial<
  Pick<LiveDocument, 'title' | 'titleTouched' | 'tags' | 'publishStatus' | 'canonicalUrl'>
>;

/** How long a dirty tab waits for "Discard?" to be pressed. */
export const DISCARD_CONFIRM_MS = 4_000;
/** The change gutter follows the text this long after the last change. */
export const CHANGE_GUTTER_DELAY_MS = 300;

interface StashEntry {
  state: unknown;
  registry: unknown;
}

export class Documents {
  tabs = $state<OpenDocument[]>([]);
  activeId = $state<number | null>(null);
  live = $state<LiveDocument>(liveOf(createTab()));
  previewMarkdown = $state('');
  previewHtml = $state('');
  latexWarnings = $state<string[]>([]);
  wordCount = $state(0);
  blank = $state(true);
  /** The tab showing "Discard?", if any. */
  confirmingClose = $state<number | null>(null);

  readonly saving: Saving;
  editor: EditorPort | null = null;
  renderers: PreviewRenderers = plainRenderers;
  private stash = new Map<number, StashEntry>();
  private discardTimer: ReturnType<typeof setTimeout> | null = null;
  private gutterTimer: ReturnType<typeof setTimeout> | null = null;

  constructor() {
    this.saving = new Saving(this);
  }

  /** The active record (its editable fields are stale while it is active; read `live`). */
  get active(): OpenDocument | null {
    return this.tabs.find((tab) => tab.id === this.activeId) ?? null;
  }

  /** The folder of the active document, where its relative images live. */
  get baseFolder(): string {
    return baseFolder(this.live.path);
  }

  /** A record as it stands now: the live fields for the active tab, the record for others. */
  current(doc: OpenDocument): OpenDocument {
    return doc.id === this.activeId ? { ...doc, ...this.live } : doc;
  }

  setActivePath(path: string, libraryName: string | null): void {
    this.live.path = path;
    this.live.libraryName = libraryName;
    const active = this.active;
    if (active) {
      active.path = path;
      active.libraryName = libraryName;
    }
  }

  /** The whole file text of the active document. */
  composeDocumentText(): string {
    return composeDocumentText(this.live);
  }

  refreshDirty(): void {
    const active = this.active;
    if (active) active.dirty = differsFromSaved(this.composeDocumentText(), active.saved);
  }

  /**
   * The editor's document-change callback: title, dirty flag and autosave now; the preview and the
   * word count once the keystroke's frame is painted (both read the whole document).
   */
  handleDocumentChange = (text: string): void => {
    this.live.text = text;
    if (this.live.mode === 'latex') {
      const converted = this.renderers.latexToMarkdown(text);
      this.previewMarkdown = converted.markdown;
      this.latexWarnings = converted.warnings;
    } else {
      this.previewMarkdown = text;
      this.latexWarnings = [];
    }
    const markdown = this.previewMarkdown;
    this.blank = !/\S/.test(text);
    callHook('relocateGrammarSuggestions', text);
    this.previewRender.schedule();
    callHook('resolveLocalImages', markdown, this.baseFolder, () => this.handleDocumentChange(this.live.text));
    if (!this.live.titleTouched) this.live.title = titleFromHeading(markdown);
    this.refreshDirty();
    this.saving.scheduleAutosave();
    this.scheduleChangeGutter();
  };

  /**
   * Renders the preview from the text as it stands when the frame comes, so a burst of keystrokes
   * costs one render and typing never waits on it; the editor's text stays the authority.
   */
  private previewSchedule: { renderers: PreviewRenderers; schedule: PreviewSchedule } | null = null;

  private get previewRender(): PreviewSchedule {
    if (this.previewSchedule?.renderers !== this.renderers) {
      this.previewSchedule?.schedule.cancel();
      const schedule = this.renderers.coalesce(() => this.renderPreviewNow());
      this.previewSchedule = { renderers: this.renderers, schedule };
    }
    return this.previewSchedule.schedule;
  }

  /** Brings the preview and the word count up to date at once (a tab switch, or a reader next). */
  renderPreviewNow(): void {
    this.previewRender.cancel();
    const markdown = this.previewMarkdown;
    this.wordCount = countWords(markdown);
    // Images are swapped at render time, so every block's source range points into the editor's text.
    this.previewHtml = this.renderers.renderPreviewHtml(markdown, (target) => callHook('pastedImageSource', target));
    callHook('typesetPreview');
  }

  /** The publish panel's edits of the post fields. */
  updatePostFields(fields: PostFields): void {
    Object.assign(this.live, fields);
    this.refreshDirty();
    this.saving.scheduleAutosave();
  }

  private scheduleChangeGutter(): void {
    if (this.gutterTimer) clearTimeout(this.gutterTimer);
    this.gutterTimer = setTimeout(() => {
      this.gutterTimer = null;
      void callHook('refreshChangeGutter');
    }, CHANGE_GUTTER_DELAY_MS);
  }

  /** Copies the live fields into the active record and keeps its editor state and images. */
  stashActiveTab(): void {
    const active = this.active;
    if (!active) return;
    Object.assign(active, { ...this.live, tagSuggestions: [...this.live.tagSuggestions] });
    if (this.editor) {
      this.stash.set(active.id, { state: this.editor.currentState(), registry: callHook('takeImageRegistry') });
    }
  }

  activateTab(doc: OpenDocument): void {
    this.activeId = doc.id;
    this.live = liveOf(doc);
    callHook('clearGrammarSuggestions');
    callHook('clearPublishWarnings');
    const entry = this.stash.get(doc.id);
    this.stash.delete(doc.id);
    if (entry) {
      callHook('restoreImageRegistry', entry.registry);
      this.editor?.switchState(entry.state, doc.mode);
    } else {
      callHook('resetImageRegistry');
      this.editor?.switchState(this.editor.createState(doc.text, doc.mode), doc.mode);
    }
    this.handleDocumentChange(doc.text);
    const cover = readFrontMatterFields(doc.frontmatter).cover;
    if (!entry && cover && doc.path) void this.loadCover(doc.id, cover, baseFolder(doc.path));
    this.saveOpenTabs();
    void callHook('refreshChangeGutter');
  }

  private async loadCover(id: number, cover: string, folder: string): Promise<void> {
    const address = await callHook('loadCoverImage', cover, folder);
    if (!address) return;
    if (this.activeId === id) this.live.coverSrc = address;
    else {
      const doc = this.tabs.find((tab) => tab.id === id);
      if (doc) doc.coverSrc = address;
    }
  }

  /** Saves what autosave can save and names an untitled library document after its title. */
  async settleActiveDocument(): Promise<void> {
    await this.saving.flushAutosave();
    await callHook('nameAfterTitle');
  }

  async switchToTab(id: number): Promise<void> {
    if (frameFacts.mainViewOpen) callHook('closeMainView');
    if (id === this.activeId) return;
    await this.settleActiveDocument();
    const doc = this.tabs.find((tab) => tab.id === id);
    if (!doc || doc.id === this.activeId) return;
    this.stashActiveTab();
    this.activateTab(doc);
    this.editor?.focus();
  }

  async openInTab(doc: OpenDocument): Promise<void> {
    await this.settleActiveDocument();
    this.stashActiveTab();
    const active = this.active;
    if (active && isUntitled(active) && this.live.text.trim() === '') {
      this.dropStash(active.id);
      this.saving.forgetDraft(active.id);
      this.tabs[this.tabs.indexOf(active)] = doc;
    } else {
      this.tabs.push(doc);
    }
    const added = this.tabs.find((tab) => tab.id === doc.id);
    if (added) this.activateTab(added);
    this.editor?.focus();
  }

  async closeTab(id: number, force = false): Promise<void> {
    if (id === this.activeId && !force) await this.settleActiveDocument();
    const index = this.tabs.findIndex((tab) => tab.id === id);
    if (index < 0) return;
    this.cancelDiscardConfirmation();
    const doc = this.tabs[index];
    if (doc.dirty && !force) {
      this.confirmingClose = id;
      this.discardTimer = setTimeout(() => this.cancelDiscardConfirmation(), DISCARD_CONFIRM_MS);
      return;
    }
    const wasActive = id === this.activeId;
    if (wasActive) this.stashActiveTab();
    this.dropStash(id);
    this.saving.forgetDraft(id);
    this.tabs.splice(index, 1);
    if (!wasActive) {
      this.saveOpenTabs();
      return;
    }
    this.activeId = null;
    if (this.tabs.length === 0) this.tabs.push(createTab());
    this.activateTab(this.tabs[Math.min(index, this.tabs.length - 1)]);
    this.editor?.focus();
  }

  cancelDiscardConfirmation(): void {
    if (this.discardTimer) clearTimeout(this.discardTimer);
    this.discardTimer = null;
    this.confirmingClose = null;
  }

  private dropStash(id: number): void {
    const entry = this.stash.get(id);
    if (entry) callHook('disposeImageRegistry', entry.registry);
    this.stash.delete(id);
  }

  saveOpenTabs(): void {
    const docs = this.tabs.map((doc) => this.current(doc));
    const active = docs.find((doc) => doc.id === this.activeId) ?? null;
    try {
      writeSetting(storageKeys.tabs, JSON.stringify(buildSavedTabs(docs, active)));
    } catch (error) {
      console.error('could not save the open tabs', error);
    }
  }

  readOpenTabs(): SavedTabs {
    return parseSavedTabs(readSetting(storageKeys.tabs));
  }

  /** Builds the first tabs from the drafts (or one untitled tab) and activates the first. */
  start(): void {
    const drafts = this.saving.readDrafts().map(tabFromDraft);
    this.tabs = drafts.length > 0 ? drafts : [createTab()];
    this.activateTab(this.tabs[0]);
  }

  /** Reopens the library documents and folder files that were open at the last start. */
  async restoreTabs(saved: SavedTabs, startId: number): Promise<void> {
    await this.refreshLibraryNames();
    const libraryNames = new Set(frameFacts.libraryDocs);
    for (const name of saved.open) {
      if (!libraryNames.has(name) || this.tabs.some((tab) => tab.libraryName === name)) continue;
      try {
        const doc = await openDoc(name);
        this.tabs.push(tabFromFile(doc.path, doc.content, name));
      } catch (error) {
        console.error('could not reopen', name, error);
      }
    }
    const root = frameFacts.folder?.root ?? null;
    for (const file of saved.files) {
      if (file.root !== root || this.tabs.some((tab) => tab.root === file.root && tab.rel === file.rel)) continue;
      try {
        const read = await workspaceRead(file.rel);
        this.tabs.push(tabFromFile(read.path, read.content, null, { root: file.root, rel: read.relPath }));
      } catch (error) {
        console.error('could not reopen', file.rel, error);
      }
    }
    const considered = this.tabs.filter((tab) => tab.libraryName || tab.rel);
    if (considered.length === 0) return;
    const start = this.tabs.find((tab) => tab.id === startId);
    const startEmpty =
      start !== undefined && this.current(start).text.trim() === '' && this.live.text.trim() === '';
    let chosen = saved.activeFile
      ? considered.find((tab) => tab.root === saved.activeFile!.root && tab.rel === saved.activeFile!.rel)
      : considered.find((tab) => tab.libraryName !== null && tab.libraryName === saved.active);
    if (!chosen && startEmpty) chosen = considered[0];
    if (chosen && this.activeId === startId) {
      await this.switchToTab(chosen.id);
      if (startEmpty && this.activeId !== startId) await this.closeTab(startId, true);
    }
    this.saveOpenTabs();
  }

  // The explorer keeps the library list when it is loaded; without it the list is read here.
  private async refreshLibraryNames(): Promise<void> {
    if (hasHook('refreshLibrary')) {
      await callHook('refreshLibrary');
      return;
    }
    try {
      frameFacts.libraryDocs = (await listDocs()).docs.map((doc) => doc.name);
    } catch (error) {
      console.error('could not list the library', error);
    }
  }

  /** Ctrl/Cmd+O: a Markdown file through the open dialog, or its tab when it is open already. */
  async openMarkdownFile(): Promise<void> {
    let opened;
    try {
      opened = await openMarkdown();
    } catch (error) {
      showStatus('err', String(error));
      return;
    }
    if (!opened) return;
    const existing = this.tabs.find((tab) => tab.path === opened.path);
    if (existing) {
      await this.switchToTab(existing.id);
      return;
    }
    callHook('clearBlockImageCache');
    const libraryName = callHook('libraryNameOfPath', opened.path) ?? null;
    await this.openInTab(tabFromFile(opened.path, opened.content, libraryName));
  }

  /** Releases timers and every stashed image registry at tear-down. */
  dispose(): void {
    this.cancelDiscardConfirmation();
    if (this.gutterTimer) clearTimeout(this.gutterTimer);
    this.previewSchedule?.schedule.cancel();
    for (const id of [...this.stash.keys()]) this.dropStash(id);
    this.saving.dispose();
  }
}

/** An untitled document: no file, no library name, no folder. */
export const isUntitled = (doc: Pick<OpenDocument, 'path' | 'libraryName' | 'rel'>) =>
  !doc.path && !doc.libraryName && !doc.rel;

function liveOf(doc: OpenDocument): LiveDocument {
  return {
    text: doc.text,
    path: doc.path,
    libraryName: doc.libraryName,
    mode: doc.mode,
    frontmatter: doc.frontmatter,
    title: doc.title,
    titleTouched: doc.titleTouched,
    tags: doc.tags,
    publishStatus: doc.publishStatus,
    canonicalUrl: doc.canonicalUrl,
    coverSrc: doc.coverSrc,
    tagSuggestions: [...doc.tagSuggestions],
  };
}
