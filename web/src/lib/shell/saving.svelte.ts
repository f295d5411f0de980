// Saving the active document: the explicit Save, autosave 1.2 s after the last change (and at
// least every 5 s while changes keep coming), retries of a failed autosave, and the untitled
// drafts kept in local storage so they survive a restart.

import { fileNameForTitle } from '../document/docnames';
import { saveMarkdown, saveMarkdownTo } from './commands';
import { DiskChanges, DISK_MESSAGES, type DiskChangeDocuments } from './disk-changes.svelte';
import { baseFolder, composeDocumentText, parseDrafts, tabDisplayName, type OpenDocument, type SavedDraft } from './open-document';
import type { ImageRegistry, PagePortSet } from './ports';
import type { DocumentMode } from './records';
import { readSetting, removeSetting, storageKeys, writeSetting } from './settings';
import type { StatusLine } from './status.svelte';
import type { TabView } from './tab.svelte';

/** Autosave waits this long after the last change. */
export const AUTOSAVE_DELAY_MS = 1_200;
/** Steady typing is autosaved at least this often, counted from the first unsaved change. */
export const AUTOSAVE_MAX_WAIT_MS = 5_000;
/** A failed autosave is tried again this long after it failed, while its tab stays dirty. */
export const SAVE_RETRY_MS = 5_000;
/**
 * An autosave due while the writer's last keystroke is on its way to the screen waits for it,
 * looking again this often, and at most this long in all.
 */
export const AUTOSAVE_SETTLE_CHECK_MS = 16;
export const AUTOSAVE_SETTLE_MAX_MS = 1_000;

export const SAVE_MESSAGES = {
  saved: 'Saved',
  couldNotSave: (name: string, error: unknown) => `Could not save ${name}: ${String(error)}`,
  couldNotKeepImages: (count: number, first: string) =>
    `Could not keep ${count} pasted image(s) next to the document: ${first}`,
  imageNotStored: (name: string) =>
    `Saved ${name} without an image pasted into it that is stored nowhere; paste the image again to keep it`,
};

/**
 * The text with the address this page made for a pasted image (`blob:`, the page's origin, "/"
 * and a UUID) left out wherever the document shows an image from it. Such an address dies with
 * the page, so no file takes one as an image's source: a new file takes the text without them
 * before the images are stored beside it, and a save whose images could not be stored writes the
 * rest. The same address in code or in a sentence is the writer's text and is written as it is.
 */
export async function withoutPageImageAddresses(text: string, mode: DocumentMode): Promise<string> {
  const prefix = `blob:${globalThis.location?.origin ?? 'null'}/`;
  if (!text.includes(prefix)) return text;
  // The Markdown lexer that tells images from code is loaded with the editor, after the first paint.
  const { withoutImageAddresses } = await import('../document/image-addresses');
  return withoutImageAddresses(text, prefix, mode === 'latex');
}

// Autosave writes library documents and the files of a folder opened from its tree; a file
// picked in a dialog is saved by the writer, also when it lies inside the open folder.
const isFileBacked = (doc: Pick<OpenDocument, 'libraryName' | 'rel' | 'root' | 'picked'>) =>
  Boolean(doc.libraryName || (doc.root && doc.rel && !doc.picked));

/** What an untitled document's draft keeps of it. */
type DraftFields = Pick<OpenDocument, 'text' | 'mode' | 'title' | 'titleTouched' | 'tags'>;

const draftOf = (doc: DraftFields): SavedDraft => ({
  content: doc.text,
  mode: doc.mode,
  title: doc.title,
  titleTouched: doc.titleTouched,
  tags: doc.tags,
});

/** A draft as one text, to tell whether a document still reads as its stored draft. */
const draftKey = (doc: DraftFields): string => JSON.stringify(draftOf(doc));

/** A tab's file: its path, its library name, and its place in the open workspace when it has one. */
export interface TabFile {
  path: string;
  libraryName: string | null;
  rel?: string | null;
  /** The file came through a dialog (see `OpenDocument.picked`); absent leaves it as it was. */
  picked?: boolean;
}

/** What saving needs of the open documents. */
export interface SavingDocuments extends DiskChangeDocuments {
  tabs(): readonly TabView[];
  active(): TabView | null;
  hasEditor(): boolean;
  /** A tab's image registry: the active document's, or the one kept with a tab not in view. */
  imagesOf(id: number): ImageRegistry | null;
  /**
   * Whether the writer's last keystroke is still on its way to the screen: not followed yet, or
   * its preview just put in and not yet drawn.
   */
  settling(): boolean;
  /** One programmatic edit of a tab's text, in the view or in the editor state kept for it. */
  applyEdits(id: number, changes: { from: number; to: number; insert: string }[]): void;
  composeDocumentText(): string;
  markSaved(id: number, text: string): void;
  attachFile(id: number, file: TabFile, saved: string): void;
  saveOpenTabs(): void;
  /** Places tabs whose files lie inside the open folder there; answers those now in it. */
  followOpenFolder(ids: readonly number[]): Promise<number[]>;
}

/** The ports of other areas that saving calls. */
export type SavingPorts = Pick<PagePortSet, 'explorer' | 'git'>;

export class Saving {
  /** When the last autosave or save succeeded; once set, the title bar shows "● autosaved". */
  autosavedAt = $state<number | null>(null);
  /** Each untitled document's draft as it was last stored (`draftKey`), by tab id. */
  storedDrafts = $state.raw<ReadonlyMap<number, string>>(new Map());
  /** Tabs whose last save failed (their retry is pending) or waits for the writer's choice. */
  failedIds = $state<number[]>([]);
  /** Changes other programs made to the files of open tabs. */
  readonly disk: DiskChanges;
  private timer: ReturnType<typeof setTimeout> | null = null;
  // When the first change that no save has taken yet was made; bounds how long typing defers a save.
  private pendingSince: number | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  // The error each failed tab put into the status line, so its next good save can take it away.
  private shownErrors = new Map<number, string>();
  // The saves of documents the writer has left, under way.
  private leftSaves = new Set<Promise<void>>();
  // Every save under way, by tab id: closing a tab waits for its own.
  private running = new Map<number, Set<Promise<boolean>>>();

  constructor(
    private readonly docs: SavingDocuments,
    private readonly ports: SavingPorts,
    private readonly status: StatusLine,
  ) {
    this.disk = new DiskChanges(docs, status);
  }

  scheduleAutosave(): void {
    if (this.timer) clearTimeout(this.timer);
    const now = Date.now();
    this.pendingSince ??= now;
    const wait = Math.max(0, Math.min(AUTOSAVE_DELAY_MS, this.pendingSince + AUTOSAVE_MAX_WAIT_MS - now));
    this.timer = setTimeout(() => this.flushWhenSettled(Date.now() + AUTOSAVE_SETTLE_MAX_MS), wait);
  }

  // Saving a long text takes a while (the whole text is serialised and stored), so a save that
  // falls due while a keystroke is on its way to the screen waits until it is there: the save
  // then runs between two keystrokes instead of holding one up.
  private flushWhenSettled(latest: number): void {
    this.timer = null;
    if (this.docs.settling() && Date.now() < latest) {
      this.timer = setTimeout(() => this.flushWhenSettled(latest), AUTOSAVE_SETTLE_CHECK_MS);
      return;
    }
    void this.flushAutosave();
  }

  /** Whether a tab's document is not saved because its last save failed or waits for a choice. */
  notSaved(id: number | null): boolean {
    return id !== null && (this.failedIds.includes(id) || this.disk.conflictOf(id) !== null);
  }

  /**
   * Whether the title bar may say "autosaved" of a document: never while it holds a change that
   * is neither on disk nor in its stored draft. A file autosave writes (library, open folder)
   * once its text is on disk; one without a file (untitled, or just detached by a mode switch)
   * once its draft holds it; a file autosave never writes (opened through the dialog) never,
   * since the word would promise it what autosave does not do.
   */
  keeps(tab: DraftFields & Pick<TabView, 'id' | 'path' | 'libraryName' | 'root' | 'rel' | 'picked' | 'dirty'> | null): boolean {
    if (this.autosavedAt === null || !tab) return false;
    if (!tab.path) return this.storedDrafts.get(tab.id) === draftKey(tab);
    return isFileBacked(tab) && !tab.dirty;
  }

  /**
   * Whether a tab holds text that is neither on disk nor in its stored draft: such text goes only
   * when the writer says so, never with a file that is deleted or given git's version.
   */
  holdsUnsavedText(tab: TabView): boolean {
    if (!tab.path) return tab.text.trim() !== '' && this.storedDrafts.get(tab.id) !== draftKey(tab);
    return this.docs.hasUnsavedText(tab);
  }

  /** Resolves once no save of a tab is under way. */
  async savesSettled(id: number): Promise<void> {
    for (let saves = this.running.get(id); saves; saves = this.running.get(id)) await Promise.allSettled(saves);
  }

  /**
   * Autosaves now, and waits for the saves of documents just left; false only when an untitled
   * document's drafts could not be stored.
   */
  async flushAutosave(): Promise<boolean> {
    this.cancelAutosave();
    const active = this.docs.active();
    const stored = active && this.docs.hasEditor() ? await this.autosave(active) : true;
    await Promise.all(this.leftSaves);
    return stored;
  }

  /** Drops the pending autosave; its document is being saved by whoever calls this. */
  cancelAutosave(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pendingSince = null;
  }

  /**
   * Autosaves a document the writer has just left for another one; `flushAutosave` waits for
   * it too, so whoever flushes before touching files finds it written.
   */
  async saveLeftDocument(tab: TabView): Promise<void> {
    const saving = this.autosave(tab).then(() => {});
    this.leftSaves.add(saving);
    try {
      await saving;
    } finally {
      this.leftSaves.delete(saving);
    }
  }

  // A library or folder document goes to its file, an untitled one to the drafts; a file opened
  // through the dialog waits for an explicit save.
  private async autosave(tab: TabView): Promise<boolean> {
    if (tab.path) {
      if (isFileBacked(tab) && tab.dirty) await this.saveTab(tab);
      return true;
    }
    const stored = this.saveDrafts();
    if (stored && tab.text.trim() !== '') this.autosavedAt = Date.now();
    return stored;
  }

  /** Writes the active document to its file; answers whether it was saved. */
  async saveToPath(): Promise<boolean> {
    const tab = this.docs.active();
    if (!tab || !tab.path) return false;
    return this.saveTab(tab);
  }

  /**
   * Writes a tab's document to its file, with its pasted images stored first. Another program's
   * change to the file is never written over, unless `replaceChanged` (the writer chose their
   * version; the file's goes to the trash, and `movedTo` hears where). Answers whether it was
   * saved; a save of the active document is abandoned when another tab comes into view while its
   * images are stored.
   */
  async saveTab(tab: TabView, replaceChanged = false, movedTo?: (path: string | null) => void): Promise<boolean> {
    const saving = this.writeTab(tab, replaceChanged, movedTo);
    const saves = this.running.get(tab.id) ?? new Set();
    this.running.set(tab.id, saves.add(saving));
    try {
      return await saving;
    } finally {
      saves.delete(saving);
      if (saves.size === 0 && this.running.get(tab.id) === saves) this.running.delete(tab.id);
    }
  }

  private async writeTab(tab: TabView, replaceChanged: boolean, movedTo?: (path: string | null) => void): Promise<boolean> {
    const path = tab.path;
    if (!path) return false;
    const active = this.docs.active()?.id === tab.id;
    const notKept = await this.keepPastedImages(tab);
    // A tab closed meanwhile was let go by the writer: nothing of it is written.
    const gone = () => !this.docs.tabs().includes(tab) || tab.path !== path;
    if ((active && this.docs.active()?.id !== tab.id) || gone()) return false;
    const composed = active ? this.docs.composeDocumentText() : composeDocumentText(tab);
    const name = tabDisplayName(tab);
    // An address of a pasted image not stored beside the document dies with the page: the file
    // takes the text without it, and the tab stays unsaved until the image is stored.
    const text = await withoutPageImageAddresses(composed, tab.mode);
    const imagesLeft = notKept ?? (text !== composed ? SAVE_MESSAGES.imageNotStored(name) : null);
    let verdict: 'write' | 'recreate' | 'stop' = 'write';
    // Written so already when only images that wait to be stored differ from the file.
    let unchanged = false;
    try {
      if (!replaceChanged) verdict = await this.disk.beforeSave(tab, path);
      if (verdict === 'stop' || gone()) return false;
      // The writer's own version always goes over another program's, even when it matches the
      // last save.
      unchanged = !replaceChanged && verdict === 'write' && imagesLeft !== null && text === tab.saved;
      if (!unchanged) {
        const moved = await saveMarkdownTo(path, text, replaceChanged);
        movedTo?.(moved ?? null);
      }
    } catch (error) {
      this.saveFailed(tab, SAVE_MESSAGES.couldNotSave(name, error));
      return false;
    }
    if (verdict === 'recreate') {
      this.status.showStatus('', DISK_MESSAGES.recreated(name));
      if (tab.libraryName) void this.ports.explorer.refreshLibrary();
      if (tab.rel) void this.ports.explorer.refreshTree();
    }
    if (!gone()) {
      this.docs.markSaved(tab.id, text);
      if (tab.rel && !unchanged) this.ports.git.scheduleGitStatusRefresh();
      if (imagesLeft !== null) {
        this.saveFailed(tab, imagesLeft);
        return false;
      }
      this.autosavedAt = Date.now();
      this.saveSucceeded(tab.id);
    }
    return imagesLeft === null;
  }

  /** The writer keeps their version of a tab whose file another program changed. */
  async keepMine(tab: TabView): Promise<void> {
    this.disk.resolve(tab.id);
    // Where the other version went is the core's to say: the open folder's trash or the one
    // beside the file, whatever the tab knows of its place.
    let movedTo: string | null = null;
    if (!(await this.saveTab(tab, true, (path) => (movedTo = path)))) return;
    this.status.showStatus('ok', DISK_MESSAGES.keptMine(tabDisplayName(tab), movedTo));
  }

  /** The writer takes the file's version of a tab whose file another program changed. */
  async takeFile(tab: TabView): Promise<void> {
    await this.disk.takeFile(tab);
    if (!tab.dirty) this.saveSucceeded(tab.id);
  }

  /** Forgets a closed tab's failures and choices. */
  forgetTab(id: number): void {
    this.disk.forget(id);
    this.failedIds = this.failedIds.filter((failed) => failed !== id);
    this.shownErrors.delete(id);
  }

  private saveFailed(tab: TabView, message: string): void {
    this.status.showStatus('err', message);
    this.shownErrors.set(tab.id, message);
    if (!this.failedIds.includes(tab.id)) this.failedIds = [...this.failedIds, tab.id];
    this.scheduleRetry();
  }

  private saveSucceeded(id: number): void {
    if (this.failedIds.includes(id)) this.failedIds = this.failedIds.filter((failed) => failed !== id);
    const shown = this.shownErrors.get(id);
    this.shownErrors.delete(id);
    if (shown !== undefined && this.status.kind === 'err' && this.status.text === shown) this.status.showStatus('', '');
  }

  private scheduleRetry(): void {
    if (this.retryTimer) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.retryFailedSaves();
    }, SAVE_RETRY_MS);
  }

  /** Tries the failed autosaves again, while their tabs stay dirty and autosave may write them. */
  async retryFailedSaves(): Promise<void> {
    for (const id of [...this.failedIds]) {
      const tab = this.docs.tabs().find((candidate) => candidate.id === id);
      if (!tab || !tab.dirty || !isFileBacked(tab)) {
        this.forgetFailure(id);
        continue;
      }
      if (this.disk.conflictOf(id)) continue;
      // Pasted images of a tab that is not shown wait until it is shown again.
      if (this.docs.active()?.id !== id && tab.text.includes('blob:')) continue;
      await this.saveTab(tab);
    }
    if (this.failedIds.some((id) => !this.disk.conflictOf(id))) this.scheduleRetry();
  }

  private forgetFailure(id: number): void {
    this.failedIds = this.failedIds.filter((failed) => failed !== id);
    this.shownErrors.delete(id);
  }

  /**
   * Stores pasted images beside the document and points the text at the stored copies, whether
   * the tab is in view or was just left. Answers why some could not be stored, or null.
   */
  async keepPastedImages(tab: TabView): Promise<string | null> {
    if (!tab.text.includes('blob:')) return null;
    const images = this.docs.imagesOf(tab.id);
    if (!images) return null;
    const outcome = await images.persistPastedImages(tab.text, baseFolder(tab.path));
    const failure =
      outcome.failures.length > 0 ? SAVE_MESSAGES.couldNotKeepImages(outcome.failures.length, outcome.failures[0]) : null;
    if (failure !== null) this.status.showStatus('err', failure);
    // The text as it stands now (the writer may have typed meanwhile), in the tab that holds it.
    if (!this.docs.tabs().includes(tab) || !this.docs.hasEditor() || this.docs.imagesOf(tab.id) !== images) return failure;
    const text = tab.text;
    const changes: { from: number; to: number; insert: string }[] = [];
    for (const { from, to } of outcome.replacements) {
      for (let at = text.indexOf(from); at >= 0; at = text.indexOf(from, at + from.length)) {
        changes.push({ from: at, to: at + from.length, insert: to });
      }
    }
    if (changes.length === 0) return failure;
    changes.sort((a, b) => a.from - b.from);
    this.docs.applyEdits(tab.id, changes);
    return failure;
  }

  /** The Save action (Ctrl/Cmd+S). */
  async saveDocument(): Promise<void> {
    const tab = this.docs.active();
    if (!tab) return;
    if (tab.path) {
      if (!(await this.saveToPath())) return;
      await this.ports.explorer.nameAfterTitle();
      this.status.showStatus('ok', SAVE_MESSAGES.saved);
      return;
    }
    // The images pasted into it are stored once the file has a folder, and the text written again.
    const text = await withoutPageImageAddresses(this.docs.composeDocumentText(), tab.mode);
    let chosen: string | null;
    try {
      chosen = await saveMarkdown(text, tab.mode === 'latex', fileNameForTitle(tab.title, tab.mode));
    } catch (error) {
      this.status.showStatus('err', SAVE_MESSAGES.couldNotSave(tabDisplayName(tab), error));
      return;
    }
    if (chosen === null) return;
    const libraryName = this.ports.explorer.libraryNameOfPath(chosen);
    if (!(await this.adoptFile(tab, { path: chosen, libraryName, picked: libraryName === null }, text))) return;
    if (libraryName) await this.ports.explorer.refreshLibrary();
    this.status.showStatus('ok', SAVE_MESSAGES.saved);
  }

  /**
   * Gives an untitled document the file its text was just written to (`written`), then saves
   * what that copy lacks: edits made meanwhile, and pasted images. Answers whether all is saved.
   */
  async adoptFile(tab: TabView, file: TabFile, written: string): Promise<boolean> {
    this.docs.attachFile(tab.id, file, written);
    this.forgetDraft(tab.id);
    this.docs.saveOpenTabs();
    // A file written into the open folder is one of its files: its tree and status show it.
    if ((await this.docs.followOpenFolder([tab.id])).includes(tab.id)) {
      void this.ports.explorer.refreshTree();
      this.ports.git.scheduleGitStatusRefresh();
    }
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
      .map(draftOf);
    try {
      if (drafts.length > 0) writeSetting(storageKeys.autosave, JSON.stringify({ drafts }));
      else removeSetting(storageKeys.autosave);
      this.storedDrafts = new Map(
        this.docs
          .tabs()
          .filter((tab) => tab.id !== excludedId && !tab.path && tab.text.trim() !== '')
          .map((tab) => [tab.id, draftKey(tab)] as const),
      );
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
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.timer = null;
    this.retryTimer = null;
  }
}
