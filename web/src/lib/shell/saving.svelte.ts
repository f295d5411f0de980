// Saving the active document: the explicit Save, autosave 1.2 s after the last change, and the
// untitled drafts kept in local storage so they survive a restart.

import { fileNameForTitle } from '../library/docnames';
import { saveMarkdown, saveMarkdownTo } from './commands';
import type { Documents } from './documents.svelte';
import { callHook } from './hooks';
import { parseDrafts, tabDisplayName, type OpenDocument, type SavedDraft } from './open_document';
import { readSetting, removeSetting, storageKeys, writeSetting } from './settings';
import { showStatus } from './status.svelte';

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

export class Saving {
  /** When the last autosave or save succeeded; once set, the title bar shows "● autosaved". */
  autosavedAt = $state<number | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly docs: Documents) {}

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
    const active = this.docs.active;
    if (!active || !this.docs.editor) return true;
    if (this.docs.live.path) {
      if (isFileBacked(active) && active.dirty) await this.saveToPath();
      return true;
    }
    const stored = this.saveDrafts();
    if (stored && this.docs.live.text.trim() !== '') this.autosavedAt = Date.now();
    return stored;
  }

  /** Writes the active document to its file; answers whether it was saved. */
  async saveToPath(): Promise<boolean> {
    const tab = this.docs.active;
    const path = this.docs.live.path;
    if (!tab || !path) return false;
    await this.keepPastedImages(tab);
    if (this.docs.active?.id !== tab.id || this.docs.live.path !== path) return false;
    const text = this.docs.composeDocumentText();
    try {
      await saveMarkdownTo(path, text);
    } catch (error) {
      showStatus('err', SAVE_MESSAGES.couldNotSave(tabDisplayName(this.docs.current(tab)), error));
      return false;
    }
    if (tab.path === path) {
      tab.saved = text;
      tab.dirty = this.docs.active?.id === tab.id && this.docs.composeDocumentText() !== text;
      this.autosavedAt = Date.now();
      if (tab.rel) callHook('scheduleGitStatusRefresh');
    }
    return true;
  }

  /** Stores pasted images beside the document and points the text at the stored copies. */
  async keepPastedImages(tab: OpenDocument): Promise<void> {
    if (!this.docs.live.text.includes('blob:')) return;
    const outcome = await callHook('persistPastedImages', this.docs.live.text, this.docs.baseFolder);
    if (!outcome) return;
    if (outcome.failures.length > 0) {
      showStatus('err', SAVE_MESSAGES.couldNotKeepImages(outcome.failures.length, outcome.failures[0]));
    }
    if (this.docs.active?.id !== tab.id || !this.docs.editor) return;
    const text = this.docs.live.text;
    const changes: { from: number; to: number; insert: string }[] = [];
    for (const { from, to } of outcome.replacements) {
      for (let at = text.indexOf(from); at >= 0; at = text.indexOf(from, at + from.length)) {
        changes.push({ from: at, to: at + from.length, insert: to });
      }
    }
    if (changes.length === 0) return;
    changes.sort((a, b) => a.from - b.from);
    this.docs.editor.applyChanges(changes);
  }

  /** The Save action (Ctrl/Cmd+S). */
  async saveDocument(): Promise<void> {
    const tab = this.docs.active;
    if (!tab) return;
    if (this.docs.live.path) {
      if (!(await this.saveToPath())) return;
      await callHook('nameAfterTitle');
      showStatus('ok', SAVE_MESSAGES.saved);
      return;
    }
    const text = this.docs.composeDocumentText();
    const live = this.docs.live;
    let chosen: string | null;
    try {
      chosen = await saveMarkdown(text, live.mode === 'latex', fileNameForTitle(live.title, live.mode));
    } catch (error) {
      showStatus('err', SAVE_MESSAGES.couldNotSave(tabDisplayName(this.docs.current(tab)), error));
      return;
    }
    if (chosen === null) return;
    const libraryName = callHook('libraryNameOfPath', chosen) ?? null;
    tab.path = chosen;
    tab.libraryName = libraryName;
    tab.saved = text;
    this.forgetDraft(tab.id);
    if (this.docs.active?.id === tab.id) {
      this.docs.setActivePath(chosen, libraryName);
      this.docs.refreshDirty();
      if (this.docs.live.text.includes('blob:') && !(await this.saveToPath())) return;
    }
    this.docs.saveOpenTabs();
    if (libraryName) await callHook('refreshLibrary');
    showStatus('ok', SAVE_MESSAGES.saved);
  }

  /** Stores every untitled document's text except one; answers whether storage took it. */
  saveDrafts(excludedId: number | null = null): boolean {
    const drafts: SavedDraft[] = this.docs.tabs
      .filter((tab) => tab.id !== excludedId)
      .map((tab) => this.docs.current(tab))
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
