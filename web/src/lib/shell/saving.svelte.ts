// Saving the active document: the explicit Save, autosave 1.2 s after the last change, and the
// untitled drafts kept in local storage so they survive a restart.

import { fileNameForTitle } from '../library/docnames';
import { saveMarkdown, saveMarkdownTo } from './commands';
import { parseDrafts, tabDisplayName, type OpenDocument, type SavedDraft } from './open-document';
import type { PagePortSet } from './ports';
import { readSetting, removeSetting, storageKeys, writeSetting } from './settings';
import { showStatus } from './status.svelte';
import type { TabView } from './tab.svelte';

/** Autosave waits this long after the last change. */
export const AUTOSAVE_DELAY_MS = 1_200;

export const SAVE_MESSAGES = {
  saved: 'Saved',
  couldNotSave: (name: string, error: unknown) => `Could not save ${name}: ${String(error)}`,
  couldNotKeepImages: (count: number, first: string) =>
    `Could not keep ${count} pasted image(s) next to the document: ${first}`,
};

const isFileBacked = (doc: Pick<OpenDocument, 'libraryName' | 'rel' | 'root'>) =>
  Boolean(doc.libraryName || (doc.root && doc.rel));

/** A tab's file: its path, its library name, and its place in the open workspace when it has one. */
export interface TabFile {
  path: string;
  libraryName: string | null;
  rel?: string | null;
}

/** What saving needs of the open documents. */
export interface SavingDocuments {
  tabs(): readonly TabView[];
  active(): TabView | null;
  /** The folder of the active document. */
  baseFolder(): string;
  hasEditor(): boolean;
  /** One programmatic edit of the active document's text in the editor. */
  applyEdits(changes: { from: number; to: number; insert: string }[]): void;
  composeDocumentText(): string;
  markSaved(id: number, text: string): void;
  attachFile(id: number, file: TabFile, saved: string): void;
  saveOpenTabs(): void;
}

/** The ports of other areas that saving calls. */
export type SavingPorts = Pick<PagePortSet, 'explorer' | 'images' | 'git'>;

export class Saving {
  /** When the last autosave or save succeeded; once set, the title bar shows "● autosaved". */
  autosavedAt = $state<number | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly docs: SavingDocuments,
    private readonly ports: SavingPorts,
  ) {}

  scheduleAutosave(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flushAutosave();
    }, AUTOSAVE_DELAY_MS);
  }

  /** Autosaves now; false only when an untitled document's drafts could not be stored. */
  async flushAutosave(): Promise<boolean> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const active = this.docs.active();
    if (!active || !this.docs.hasEditor()) return true;
    if (active.path) {
      if (isFileBacked(active) && active.dirty) await this.saveToPath();
      return true;
    }
    const stored = this.saveDrafts();
    if (stored && active.text.trim() !== '') this.autosavedAt = Date.now();
    return stored;
  }

  /** Writes the active document to its file; answers whether it was saved. */
  async saveToPath(): Promise<boolean> {
    const tab = this.docs.active();
    const path = tab?.path;
    if (!tab || !path) return false;
    await this.keepPastedImages(tab);
    if (this.docs.active()?.id !== tab.id || tab.path !== path) return false;
    const text = this.docs.composeDocumentText();
    try {
      await saveMarkdownTo(path, text);
    } catch (error) {
      showStatus('err', SAVE_MESSAGES.couldNotSave(tabDisplayName(tab), error));
      return false;
    }
    if (tab.path === path) {
      this.docs.markSaved(tab.id, text);
      this.autosavedAt = Date.now();
      if (tab.rel) this.ports.git.scheduleGitStatusRefresh();
    }
    return true;
  }

  /** Stores pasted images beside the document and points the text at the stored copies. */
  async keepPastedImages(tab: TabView): Promise<void> {
    if (!tab.text.includes('blob:')) return;
    const outcome = await this.ports.images.persistPastedImages(tab.text, this.docs.baseFolder());
    if (outcome.failures.length > 0) {
      showStatus('err', SAVE_MESSAGES.couldNotKeepImages(outcome.failures.length, outcome.failures[0]));
    }
    if (this.docs.active()?.id !== tab.id || !this.docs.hasEditor()) return;
    const text = tab.text;
    const changes: { from: number; to: number; insert: string }[] = [];
    for (const { from, to } of outcome.replacements) {
      for (let at = text.indexOf(from); at >= 0; at = text.indexOf(from, at + from.length)) {
        changes.push({ from: at, to: at + from.length, insert: to });
      }
    }
    if (changes.length === 0) return;
    changes.sort((a, b) => a.from - b.from);
    this.docs.applyEdits(changes);
  }

  /** The Save action (Ctrl/Cmd+S). */
  async saveDocument(): Promise<void> {
    const tab = this.docs.active();
    if (!tab) return;
    if (tab.path) {
      if (!(await this.saveToPath())) return;
      await this.ports.explorer.nameAfterTitle();
      showStatus('ok', SAVE_MESSAGES.saved);
      return;
    }
    const text = this.docs.composeDocumentText();
    let chosen: string | null;
    try {
      chosen = await saveMarkdown(text, tab.mode === 'latex', fileNameForTitle(tab.title, tab.mode));
    } catch (error) {
      showStatus('err', SAVE_MESSAGES.couldNotSave(tabDisplayName(tab), error));
      return;
    }
    if (chosen === null) return;
    const libraryName = this.ports.explorer.libraryNameOfPath(chosen);
    if (!(await this.adoptFile(tab, { path: chosen, libraryName }, text))) return;
    if (libraryName) await this.ports.explorer.refreshLibrary();
    showStatus('ok', SAVE_MESSAGES.saved);
  }

  /**
   * Gives an untitled document the file its text was just written to (`written`), then saves
   * what that copy lacks: edits made meanwhile, and pasted images. Answers whether all is saved.
   */
  async adoptFile(tab: TabView, file: TabFile, written: string): Promise<boolean> {
    this.docs.attachFile(tab.id, file, written);
    this.forgetDraft(tab.id);
    this.docs.saveOpenTabs();
    if (this.docs.active()?.id !== tab.id) return true;
    if (tab.dirty || tab.text.includes('blob:')) return this.saveToPath();
    return true;
  }

  /** Stores every untitled document's text except one; answers whether storage took it. */
  saveDrafts(excludedId: number | null = null): boolean {
    const drafts: SavedDraft[] = this.docs
      .tabs()
      .filter((tab) => tab.id !== excludedId)
      .filter((doc) => !doc.path && doc.text.trim() !== '')
      .map((doc) => ({
        content: doc.text,
        mode: doc.mode,
        title: doc.title,
        titleTouched: doc.titleTouched,
        tags: doc.tags,
      }));
    try {
      if (drafts.length > 0) writeSetting(storageKeys.autosave, JSON.stringify({ drafts }));
      else removeSetting(storageKeys.autosave);
      return true;
    } catch (error) {
      console.error('could not autosave the untitled documents', error);
      return false;
    }
  }

  forgetDraft(id: number): void {
    this.saveDrafts(id);
  }

  readDrafts(): SavedDraft[] {
    return parseDrafts(readSetting(storageKeys.autosave));
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
