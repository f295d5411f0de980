// The open documents: the tab list, the active tab, switching, opening and closing tabs, and the
// list kept for the next start. This is the only code that changes a tab: other areas read the
// tabs and call the verbs here. The one editor view is reached through `EditorPort`, so tabs swap
// editor states instead of building views; each document's image registry is kept beside its
// editor state.

import { untrack } from 'svelte';
import { timeStep } from '../timings';
import { titleFromHeading } from '../document/docnames';
import { readFrontMatterFields, type FrontMatter } from '../document/frontmatter';
import { openDoc, openMarkdown, workspaceLocate, workspaceRead } from './commands';
import {
  baseFolder,
  buildSavedTabs,
  showsSameDocument,
  composeDocumentText,
  WordCounter,
  createTab,
  differsFromSaved,
  followsOpenFolder,
  parseSavedTabs,
  tabDisplayName,
  tabFromDraft,
  tabFromFile,
  type OpenDocument,
  type SavedTabs,
} from './open-document';
import { PagePorts } from './page-ports.svelte';
import type { ImageRegistry, PagePortSet, PreviewPort, PreviewSchedule, RenderedPreview } from './ports';
import type { DocumentMode } from './records';
import { Saving, type SavingDocuments, type TabFile } from './saving.svelte';
import { readSetting, storageKeys, writeSetting } from './settings';
import { StatusLine } from './status.svelte';
import { Tab, type TabView } from './tab.svelte';
import { previewFailureNotice } from '../document/render-failure';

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
  /** A kept state (of a tab not in view) with one programmatic edit applied, and its whole text. */
  editState(state: unknown, changes: { from: number; to: number; insert: string }[]): { state: unknown; text: string };
  /** Switches the language and key bindings of the current state. */
  setMode(mode: DocumentMode): void;
  /** Replaces the whole text in one undoable edit of the program. */
  replaceText(text: string): void;
  /** Selects a range, scrolled to the vertical centre. */
  select(anchor: number, head?: number): void;
  focus(): void;
  /** Replaces the change gutter's markers (1-based lines); an empty list clears them. */
  setChangeMarkers(markers: readonly ChangeMarker[]): void;
}

/** One mark of the change gutter. */
export interface ChangeMarker {
  line: number;
  kind: 'added' | 'modified' | 'deleted';
}

/** The ports of other areas that the open documents call. */
export type DocumentsPorts = Pick<PagePortSet, 'explorer' | 'images' | 'preview' | 'grammar' | 'publish' | 'git' | 'exports'>;

/** The fields of a tab that the publish panel edits. */
export type PostFields = Partial<
  Pick<OpenDocument, 'title' | 'titleTouched' | 'tags' | 'publishStatus' | 'canonicalUrl' | 'coverSrc' | 'tagSuggestions'>
>;

/** Where a tab's text lives and what it was last written as; a mode switch sets them together. */
export type TabShape = Pick<OpenDocument, 'path' | 'libraryName' | 'root' | 'rel' | 'picked' | 'frontmatter' | 'saved' | 'mode'>;

export const DOCUMENT_MESSAGES = {
  keptUnsaved: (name: string) => `${name} keeps your unsaved changes; its file holds the other version until you save`,
};

/** How long a dirty tab waits for "Discard?" to be pressed. */
export const DISCARD_CONFIRM_MS = 4_000;
/** The change gutter follows the text this long after the last change. */
export const CHANGE_GUTTER_DELAY_MS = 300;
// A typed change's preview is drawn within about this long after it was put in (the next frame).
const TYPED_SHOWN_MS = 32;

/** A tab that is not shown: its editor state and its images, as it was left. */
interface StashEntry {
  state: unknown;
  images: ImageRegistry;
}

export class Documents {
  private list = $state<Tab[]>([]);
  activeId = $state<number | null>(null);
  previewMarkdown = $state('');
  /** The preview's last render, shown by identity (see `PreviewPort.renderPreviewHtml`). */
  previewHtml = $state.raw<RenderedPreview>({ html: '' });
  /** Why the preview still shows an older render (its last render failed); "" while it is current. */
  previewNotice = $state('');
  latexWarnings = $state<string[]>([]);
  wordCount = $state(0);
  blank = $state(true);
  /** The tab showing "Discard?", if any. */
  confirmingClose = $state<number | null>(null);

  readonly saving: Saving;
  /** The one editor view, handed over when it is mounted. */
  editor: EditorPort | null = null;
  private stash = new Map<number, StashEntry>();
  // The active document's images, made at its first use.
  private activeImages: ImageRegistry | null = null;
  /** Changes whenever another registry becomes the active document's (a tab switch). */
  imageRegistryGeneration = 0;
  // The word counters of the recently shown documents, least recent first: a tab shown again
  // counts only what changed since it was last shown.
  private readonly words = new Map<number, WordCounter>();
  private discardTimer: ReturnType<typeof setTimeout> | null = null;
  private gutterTimer: ReturnType<typeof setTimeout> | null = null;
  // Stands for the active tab before the first one is made.
  private readonly none = new Tab(0);

  constructor(
    private readonly ports: DocumentsPorts = new PagePorts(),
    /** The page's status line, where the documents' flows report. */
    readonly status: StatusLine = new StatusLine(),
  ) {
    this.saving = new Saving(this.savingPort(), ports, status);
  }

  /** The image registry of the active document. */
  get images(): ImageRegistry {
    return (this.activeImages ??= this.ports.images.createImageRegistry());
  }

  /** The open tabs in tab order. */
  get tabs(): readonly TabView[] {
    this.followTypedChange();
    return this.list;
  }

  /** The active tab. */
  get active(): TabView | null {
    return this.activeTab;
  }

  private get activeTab(): Tab | null {
    this.followTypedChange();
    return this.list.find((tab) => tab.id === this.activeId) ?? null;
  }

  /** The active tab, or an empty one while none is. */
  get live(): TabView {
    return this.activeTab ?? this.none;
  }

  private tab(id: number): Tab | undefined {
    this.followTypedChange();
    return this.list.find((tab) => tab.id === id);
  }

  /** The folder of the active document, where its relative images live. */
  get baseFolder(): string {
    return baseFolder(this.live.path);
  }

  /**
   * Gives a tab its file (a new name or place of it); with `saved`, the text now written there.
   * A file given without its place in the open folder leaves that place to `followOpenFolder`.
   */
  attachFile(id: number, file: TabFile, saved?: string): void {
    const tab = this.tab(id);
    if (!tab) return;
    const moved = tab.path !== file.path;
    tab.path = file.path;
    tab.libraryName = file.libraryName;
    if (file.picked !== undefined) tab.picked = file.picked;
    if (file.rel !== undefined) {
      tab.rel = file.rel;
    } else if (moved && followsOpenFolder(tab)) {
      tab.root = null;
      tab.rel = null;
    }
    if (saved === undefined) return;
    tab.saved = saved;
    if (id === this.activeId) this.refreshDirty();
  }

  /** Records that a tab's file now holds `text`; edits made while it was written leave it dirty. */
  markSaved(id: number, text: string): void {
    const tab = this.tab(id);
    if (!tab) return;
    tab.saved = text;
    tab.dirty = (this.activeId === id ? this.composeDocumentText() : composeDocumentText(tab)) !== text;
  }

  /**
   * Changes a tab's text in one undoable edit of the program: in the view when the tab is shown,
   * else in the editor state kept for it (a tab never shown has no pasted images to point anew).
   */
  private editTabText(id: number, changes: { from: number; to: number; insert: string }[]): void {
    if (id === this.activeId) {
      this.editor?.applyChanges(changes);
      return;
    }
    const tab = this.tab(id);
    const entry = this.stash.get(id);
    if (!tab || !entry || !this.editor) return;
    const edited = this.editor.editState(entry.state, changes);
    entry.state = edited.state;
    tab.text = edited.text;
    tab.dirty = differsFromSaved(composeDocumentText(tab), tab.saved);
  }

  /** The image registry of a tab: the active document's, or the one kept with a tab not in view. */
  private imagesOf(id: number): ImageRegistry | null {
    if (id === this.activeId) return this.images;
    return this.stash.get(id)?.images ?? null;
  }

  /**
   * Changes where the active document lives and what kind of text it is, all at once (a switch
   * between Markdown and LaTeX, and its undo); the text itself follows through the editor.
   */
  reshapeActive(shape: TabShape, titleTouched?: boolean): void {
    const tab = this.activeTab;
    if (!tab) return;
    Object.assign(tab, shape);
    if (titleTouched !== undefined) tab.titleTouched = titleTouched;
    this.saveOpenTabs();
  }

  /** The narrow view of the documents that saving works on. */
  private savingPort(): SavingDocuments {
    return {
      // Saving names files after the title, which a LaTeX text has only once converted.
      tabs: () => (this.convertPendingLatex(), this.tabs),
      active: () => (this.convertPendingLatex(), this.active),
      hasEditor: () => this.editor !== null,
      imagesOf: (id) => this.imagesOf(id),
      settling: () => this.typedText !== null || Date.now() - this.typedShownAt < TYPED_SHOWN_MS,
      applyEdits: (id, changes) => this.editTabText(id, changes),
      composeDocumentText: () => this.composeDocumentText(),
      markSaved: (id, text) => this.markSaved(id, text),
      attachFile: (id, file, saved) => this.attachFile(id, file, saved),
      saveOpenTabs: () => this.saveOpenTabs(),
      reloadFromDisk: (id, content) => this.reloadFromDisk(id, content),
      followOpenFolder: (ids) => this.followOpenFolder(ids),
      hasUnsavedText: (tab) =>
        differsFromSaved(tab.id === this.activeId ? this.composeDocumentText() : composeDocumentText(tab), tab.saved),
    };
  }

  /**
   * Shows a file's new text (written by another program) in its tab and records it as what the
   * file holds. The active tab gets it as one edit, so the text it replaces stays in the undo.
   */
  reloadFromDisk(id: number, content: string): void {
    const tab = this.tab(id);
    if (!tab) return;
    const where = tab.root && tab.rel ? { root: tab.root, rel: tab.rel } : undefined;
    const fresh = tabFromFile(tab.path, content, tab.libraryName, where);
    tab.frontmatter = fresh.frontmatter;
    tab.saved = content;
    tab.title = fresh.title;
    tab.titleTouched = fresh.titleTouched;
    tab.tags = fresh.tags;
    tab.canonicalUrl = fresh.canonicalUrl;
    if (id === this.activeId && this.editor) {
      if (this.live.text !== fresh.text) this.editor.replaceText(fresh.text);
      this.refreshDirty();
      return;
    }
    tab.text = fresh.text;
    tab.dirty = false;
    this.dropStash(id);
  }

  /**
   * Gives the open documents whose files lie inside the open folder their place there (root and
   * relative path, and the path by the folder's spelling), however they were opened or saved, so
   * that the folder's flows (status after a save, reload after git, its own trash) reach them.
   * Documents whose place only followed their file leave it when their file lies elsewhere or
   * no folder is open. `only` limits it to those tabs. Answers the ids now in the open folder.
   */
  async followOpenFolder(only?: readonly number[]): Promise<number[]> {
    const candidates = this.list.filter((tab) => tab.path && (only === undefined || only.includes(tab.id)));
    const root = this.ports.explorer.workspace?.root ?? null;
    if (candidates.length === 0) return [];
    if (root === null) {
      this.leaveFolder(candidates);
      return [];
    }
    const paths = candidates.map((tab) => tab.path);
    let places;
    try {
      places = await workspaceLocate(paths);
    } catch (error) {
      console.error('could not find the open documents in the open folder', error);
      return [];
    }
    // Another folder opened or closed meanwhile: its own call places the documents.
    if (!places || places.root !== root || this.ports.explorer.workspace?.root !== root) return [];
    const placed: number[] = [];
    const outside: Tab[] = [];
    candidates.forEach((tab, index) => {
      if (!this.list.includes(tab) || tab.path !== paths[index]) return;
      const place = places.files[index];
      if (!place) {
        outside.push(tab);
        return;
      }
      tab.path = place.path;
      tab.root = root;
      tab.rel = place.relPath;
      placed.push(tab.id);
    });
    this.leaveFolder(outside);
    return placed;
  }

  // Documents whose place in a folder only followed their file no longer have one.
  private leaveFolder(tabs: readonly Tab[]): void {
    for (const tab of tabs) {
      if (!followsOpenFolder(tab) || tab.root === null) continue;
      tab.root = null;
      tab.rel = null;
    }
    this.saveOpenTabs();
  }

  /** Looks for changes other programs made to the files of the open tabs (the window got the focus). */
  async checkOutsideChanges(): Promise<void> {
    await this.saving.disk.checkTabs();
  }

  /** The whole file text of the active document. */
  composeDocumentText(): string {
    return composeDocumentText(this.live);
  }

  /**
   * The editor's change callback. The program's edits are followed at once (their callers read
   * the result next); the writer's keystrokes once the frame that shows them is painted, with the
   * preview's render: the title, the dirty mark, autosave and the whole-text string wait for it,
   * so a keystroke's own task is the editor's alone. Whoever reads the documents before then gets
   * the change followed first.
   */
  handleEditorChange = (text: () => string, typed: boolean): void => {
    if (!typed) {
      this.handleDocumentChange(text());
      return;
    }
    this.typedText = text;
    // A blank document's hint goes with its first letter; the text is short then.
    if (this.blank) this.blank = !/\S/.test(text());
    this.previewRender.schedule();
  };

  // The whole text of the writer's last edit, while it is not yet followed, and when the
  // preview's render last followed one (Date.now()).
  private typedText: (() => string) | null = null;
  private typedShownAt = 0;

  // `render` false: the preview's render is what follows it, so none is asked for.
  private followTypedChange(render = true): void {
    const text = this.typedText;
    if (!text) return;
    this.typedText = null;
    // Readers may ask from inside a derived value or a template, where Svelte refuses a change
    // of state it tracks; the change is the editor's, not theirs.
    untrack(() => timeStep('document change', () => this.followDocumentChange(text(), render)));
  }

  refreshDirty(): void {
    const active = this.activeTab;
    if (active) active.dirty = differsFromSaved(this.composeDocumentText(), active.saved);
  }

  /**
   * Follows a new text of the active document: title, dirty flag and autosave now; the preview and
   * the word count once the next frame is painted (both read the whole document). A LaTeX text is
   * converted for the preview in that frame too, and its title and images follow from there.
   */
  handleDocumentChange = (text: string): void => timeStep('document change', () => this.followDocumentChange(text));

  private followDocumentChange(text: string, render = true): void {
    this.typedText = null;
    const tab = this.activeTab ?? this.none;
    tab.text = text;
    if (tab.mode === 'latex') {
      this.pendingLatex = text;
    } else {
      this.pendingLatex = null;
      this.previewMarkdown = text;
      this.latexWarnings = [];
      this.followPreviewMarkdown(tab);
    }
    this.blank = !/\S/.test(text);
    this.ports.grammar.relocateGrammarSuggestions(text);
    if (render) this.previewRender.schedule();
    this.refreshDirty();
    this.saving.scheduleAutosave();
    this.scheduleChangeGutter();
  }

  /** The LaTeX text whose Markdown the preview has not had yet, or null when it is current. */
  private pendingLatex: string | null = null;

  /** The Markdown the preview shows for the active document, converted now if a LaTeX change waits. */
  currentPreviewMarkdown(): string {
    this.followTypedChange();
    this.convertPendingLatex();
    return this.previewMarkdown;
  }

  private convertPendingLatex(): void {
    const latex = this.pendingLatex;
    if (latex === null) return;
    this.pendingLatex = null;
    const converted = this.ports.preview.latexToMarkdown(latex);
    this.previewMarkdown = converted.markdown;
    this.latexWarnings = converted.warnings;
    this.followPreviewMarkdown(this.activeTab ?? this.none);
  }

  /** The title follows the preview's Markdown. */
  private followPreviewMarkdown(tab: Tab): void {
    if (!tab.titleTouched) tab.title = titleFromHeading(this.previewMarkdown);
  }

  /**
   * Renders the preview from the text as it stands when the frame comes, so a burst of keystrokes
   * costs one render and typing never waits on it; the editor's text stays the authority.
   */
  private previewSchedule: { preview: PreviewPort; schedule: PreviewSchedule } | null = null;

  private get previewRender(): PreviewSchedule {
    const { preview } = this.ports;
    if (this.previewSchedule?.preview !== preview) {
      this.previewSchedule?.schedule.cancel();
      const schedule = preview.coalesce(() => this.renderPreviewNow());
      this.previewSchedule = { preview, schedule };
    }
    return this.previewSchedule.schedule;
  }

  /** Brings the preview and the word count up to date at once (a tab switch, or a reader next). */
  renderPreviewNow(): void {
    if (this.typedText) this.typedShownAt = Date.now();
    this.followTypedChange(false);
    this.previewRender.cancel();
    const markdown = this.currentPreviewMarkdown();
    // The local images the text shows are read for the preview, so they are looked for when it
    // renders: a look through the whole text on every keystroke delayed the letter's frame.
    const { images } = this;
    images.resolveLocalImages(markdown, this.baseFolder, () => {
      if (this.activeImages === images) this.handleDocumentChange(this.live.text);
    });
    this.wordCount = timeStep('word count', () => this.wordCounter().count(markdown));
    // Images are swapped at render time, so every block's source range points into the editor's text.
    const { preview } = this.ports;
    try {
      this.previewHtml = timeStep('preview render', () =>
        preview.renderPreviewHtml(markdown, (target) => images.pastedImageSource(target), this.activeId ?? undefined),
      );
    } catch (error) {
      // Hostile input (a quote thousands of levels deep) can defeat the renderer: the last good
      // render stays in view with a notice, and the next edit tries again.
      console.error('could not render the preview', error);
      this.previewNotice = previewFailureNotice(error);
      return;
    }
    this.previewNotice = '';
    preview.typesetPreview();
  }

  private wordCounter(): WordCounter {
    const id = this.activeId ?? 0;
    const counter = this.words.get(id) ?? new WordCounter();
    this.words.delete(id);
    this.words.set(id, counter);
    if (this.words.size > 4) this.words.delete(this.words.keys().next().value!);
    return counter;
  }

  /** The publish panel's edits of the post fields. */
  updatePostFields(fields: PostFields): void {
    const tab = this.activeTab;
    if (!tab) return;
    Object.assign(tab, fields);
    this.refreshDirty();
    this.saving.scheduleAutosave();
  }

  private scheduleChangeGutter(): void {
    if (this.gutterTimer) clearTimeout(this.gutterTimer);
    this.gutterTimer = setTimeout(() => {
      this.gutterTimer = null;
      this.ports.git.refreshGutter();
    }, CHANGE_GUTTER_DELAY_MS);
  }

  /** Marks the editor's change gutter (the git area computes the markers). */
  /** Replaces the active tab's editor text in one undoable edit of the program. */
  replaceActiveText(text: string): void {
    this.editor?.replaceText(text);
  }

  showChangeMarkers(markers: readonly ChangeMarker[]): void {
    this.editor?.setChangeMarkers(markers);
  }

  /** Changes the active document's text in one undoable edit of the program (not typing). */
  editActiveText(changes: { from: number; to: number; insert: string }[]): void {
    this.editor?.applyChanges(changes);
  }

  /** Selects a range of the active document, scrolled to the centre, and focuses the editor. */
  revealInEditor(anchor: number, head: number): void {
    if (!this.editor) return;
    this.editor.select(anchor, head);
    this.editor.focus();
  }

  /** Keeps the active tab's editor state and images for when it is shown again. */
  stashActiveTab(): void {
    const active = this.active;
    if (!active) return;
    if (this.editor) this.stash.set(active.id, { state: this.editor.currentState(), images: this.takeImageRegistry() });
  }

  /** Makes a tab of the list the active one, without saving or stashing the one that was. */
  activateTab(doc: TabView): void {
    if (!this.tab(doc.id)) return;
    this.activeId = doc.id;
    this.ports.grammar.clearGrammarSuggestions();
    this.ports.publish.clearPublishWarnings();
    const entry = this.stash.get(doc.id);
    this.stash.delete(doc.id);
    if (entry) {
      this.restoreImageRegistry(entry.images);
      this.editor?.switchState(entry.state, doc.mode);
    } else {
      this.resetImageRegistry();
      this.editor?.switchState(this.editor.createState(doc.text, doc.mode), doc.mode);
    }
    this.handleDocumentChange(doc.text);
    const cover = readFrontMatterFields(doc.frontmatter).cover;
    if (!entry && cover && doc.path) void this.loadCover(doc.id, cover, baseFolder(doc.path));
    this.saveOpenTabs();
    void this.ports.git.refreshChangeGutter();
  }

  /** Hands over the active document's images; the next document starts with an empty registry. */
  private takeImageRegistry(): ImageRegistry {
    const taken = this.images;
    this.activeImages = null;
    this.imageRegistryGeneration++;
    return taken;
  }

  /** Makes a kept registry the active document's; one disposed while it was kept comes back empty. */
  private restoreImageRegistry(images: ImageRegistry): void {
    if (images !== this.activeImages) this.activeImages?.disposeImageRegistry();
    this.activeImages = images.disposed ? this.ports.images.createImageRegistry() : images;
    this.imageRegistryGeneration++;
  }

  /** Disposes the active document's images and starts it with an empty registry. */
  private resetImageRegistry(): void {
    this.activeImages?.disposeImageRegistry();
    this.activeImages = this.ports.images.createImageRegistry();
    this.imageRegistryGeneration++;
  }

  private async loadCover(id: number, cover: string, folder: string): Promise<void> {
    const address = await this.images.loadCoverImage(cover, folder);
    const doc = this.tab(id);
    if (address && doc) doc.coverSrc = address;
  }

  /** Saves what autosave can save and names an untitled library document after its title. */
  async settleActiveDocument(): Promise<void> {
    this.convertPendingLatex();
    await this.saving.flushAutosave();
    await this.ports.explorer.nameAfterTitle();
  }

  /** The same for a document the writer has just left, while another one is in view. */
  private async settleLeftDocument(tab: Tab): Promise<void> {
    await this.saving.saveLeftDocument(tab);
    await this.ports.explorer.nameAfterTitle(tab);
  }

  /** Keeps the active tab's editor state for later; answers that tab, still the active one. */
  private leaveActiveTab(): Tab | null {
    // The title a LaTeX text names its file after comes from its conversion.
    this.convertPendingLatex();
    // Its pending autosave is taken over by the save that follows the switch.
    this.saving.cancelAutosave();
    this.stashActiveTab();
    return this.activeTab;
  }

  // Switching and opening put the document asked for into view in the task of the click itself,
  // before anything is awaited: keys pressed right after the click then reach that document, at
  // its cursor and in order, however long the one left takes to be saved. The verb ends once the
  // document left is settled, as callers that act on its file next expect.
  async switchToTab(id: number): Promise<void> {
    if (this.ports.git.mainViewOpen) this.ports.git.closeMainView();
    if (id === this.activeId) return;
    const doc = this.tab(id);
    if (!doc) return;
    const left = this.leaveActiveTab();
    timeStep('tab switch', () => this.activateTab(doc));
    this.editor?.focus();
    void this.saving.disk.checkTabs([doc]);
    if (left) await this.settleLeftDocument(left);
  }

  /**
   * Opens a tab made by `createTab`, `tabFromFile` or `tabFromDraft`, and activates it; a
   * document that already has a tab (opened twice before the first open answered) gets no
   * second one: its tab is shown.
   */
  async openInTab(doc: Tab): Promise<void> {
    const open = this.list.find((tab) => showsSameDocument(tab, doc));
    if (open) return this.switchToTab(open.id);
    // A document coming into a tab is what the centre shows next, not a git view over it.
    if (this.ports.git.mainViewOpen) this.ports.git.closeMainView();
    let left = this.leaveActiveTab();
    if (left && isUntitled(left) && left.text.trim() === '') {
      this.dropStash(left.id);
      this.saving.forgetDraft(left.id);
      this.list[this.list.indexOf(left)] = doc;
      left = null;
    } else {
      this.list.push(doc);
    }
    const added = this.tab(doc.id);
    if (added) this.activateTab(added);
    this.editor?.focus();
    if (left) await this.settleLeftDocument(left);
  }

  async closeTab(id: number, force = false): Promise<void> {
    this.followTypedChange();
    if (id === this.activeId && !force) await this.settleActiveDocument();
    // A save under way decides whether anything is left to ask about.
    if (!force) await this.saving.savesSettled(id);
    const index = this.list.findIndex((tab) => tab.id === id);
    if (index < 0) return;
    this.cancelDiscardConfirmation();
    const doc = this.list[index];
    if (doc.dirty && !force) {
      this.confirmingClose = id;
      this.discardTimer = setTimeout(() => this.cancelDiscardConfirmation(), DISCARD_CONFIRM_MS);
      return;
    }
    const wasActive = id === this.activeId;
    if (wasActive) this.stashActiveTab();
    this.dropStash(id);
    this.ports.preview.forgetPreview(id);
    this.saving.forgetDraft(id);
    this.saving.forgetTab(id);
    this.list.splice(index, 1);
    if (!wasActive) {
      this.saveOpenTabs();
      return;
    }
    this.activeId = null;
    if (this.list.length === 0) this.list.push(createTab());
    this.activateTab(this.list[Math.min(index, this.list.length - 1)]);
    this.editor?.focus();
  }

  /**
   * Closes the tab of a file that went to the trash. A tab holding text that is on no disk and in
   * no draft stays open instead, as an untitled document with that text (kept as its draft), so
   * that only the writer lets it go. Answers whether the tab stayed.
   */
  async closeTabOfRemovedFile(id: number): Promise<boolean> {
    await this.saving.savesSettled(id);
    const tab = this.tab(id);
    if (!tab) return false;
    const text = id === this.activeId ? this.composeDocumentText() : composeDocumentText(tab);
    if (!this.saving.holdsUnsavedText(tab) || text.trim() === '') {
      await this.closeTab(id, true);
      return false;
    }
    Object.assign(tab, { path: '', libraryName: null, root: null, rel: null, picked: false, saved: '', dirty: true });
    this.saving.forgetTab(id);
    this.saving.saveDrafts();
    this.saveOpenTabs();
    return true;
  }

  /**
   * Shows the text the program itself put into a tab's file (git's version after a discard or a
   * resolved conflict). A tab holding text that is on no disk keeps it, unsaved against the
   * file's new text, and the status line says so; answers whether it kept it.
   */
  followFileChange(id: number, content: string): boolean {
    const tab = this.tab(id);
    if (!tab) return false;
    if (!this.saving.holdsUnsavedText(tab)) {
      this.reloadFromDisk(id, content);
      return false;
    }
    tab.saved = content;
    tab.dirty = differsFromSaved(id === this.activeId ? this.composeDocumentText() : composeDocumentText(tab), content);
    if (tab.dirty) this.status.showStatus('', DOCUMENT_MESSAGES.keptUnsaved(tabDisplayName(tab)));
    return tab.dirty;
  }

  cancelDiscardConfirmation(): void {
    if (this.discardTimer) clearTimeout(this.discardTimer);
    this.discardTimer = null;
    this.confirmingClose = null;
  }

  private dropStash(id: number): void {
    const entry = this.stash.get(id);
    if (entry) entry.images.disposeImageRegistry();
    this.stash.delete(id);
  }

  saveOpenTabs(): void {
    try {
      writeSetting(storageKeys.tabs, JSON.stringify(buildSavedTabs(this.list, this.activeTab)));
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
    // The untitled document that was active comes back active (the others' turn is restoreTabs').
    const active = this.readOpenTabs().activeDraft;
    this.list = drafts.length > 0 ? drafts : [createTab()];
    this.activateTab((active !== undefined ? drafts[active] : undefined) ?? this.list[0]);
  }

  /** Reopens the library documents and folder files that were open at the last start. */
  async restoreTabs(saved: SavedTabs, startId: number): Promise<void> {
    const { explorer } = this.ports;
    await explorer.refreshLibrary();
    const libraryNames = new Set(explorer.libraryNames);
    for (const name of saved.open) {
      if (!libraryNames.has(name) || this.list.some((tab) => tab.libraryName === name)) continue;
      try {
        const doc = await openDoc(name);
        this.list.push(tabFromFile(doc.path, doc.content, name));
      } catch (error) {
        console.error('could not reopen', name, error);
      }
    }
    const root = explorer.workspace?.root ?? null;
    for (const file of saved.files) {
      if (file.root !== root || this.list.some((tab) => tab.root === file.root && tab.rel === file.rel)) continue;
      try {
        const read = await workspaceRead(file.rel);
        this.list.push(tabFromFile(read.path, read.content, null, { root: file.root, rel: read.relPath }));
      } catch (error) {
        console.error('could not reopen', file.rel, error);
      }
    }
    const considered = this.list.filter((tab) => tab.libraryName || tab.rel);
    if (considered.length === 0) return;
    const start = this.tab(startId);
    const startEmpty = start !== undefined && start.text.trim() === '' && this.live.text.trim() === '';
    let chosen = saved.activeFile
      ? considered.find((tab) => tab.root === saved.activeFile!.root && tab.rel === saved.activeFile!.rel)
      : considered.find((tab) => tab.libraryName !== null && tab.libraryName === saved.active);
    if (!chosen && startEmpty) chosen = considered[0];
    if (chosen && this.activeId === startId) {
      await this.switchToTab(chosen.id);
      if (startEmpty && this.activeId !== startId) await this.closeTab(startId, true);
    }
    // Library documents of a library open as the folder belong to it too.
    await this.followOpenFolder();
    this.saveOpenTabs();
  }

  /** Ctrl/Cmd+O: a Markdown file through the open dialog, or its tab when it is open already. */
  async openMarkdownFile(): Promise<void> {
    let opened;
    try {
      opened = await openMarkdown();
    } catch (error) {
      this.status.showStatus('err', String(error));
      return;
    }
    if (!opened) return;
    const existing = this.tabs.find((tab) => tab.path === opened.path);
    if (existing) {
      await this.switchToTab(existing.id);
      return;
    }
    this.ports.exports.clearBlockImageCache();
    const libraryName = this.ports.explorer.libraryNameOfPath(opened.path);
    const doc = tabFromFile(opened.path, opened.content, libraryName);
    doc.picked = libraryName === null;
    await this.openInTab(doc);
    // A file inside the open folder belongs to it; when the folder's tree had it open already,
    // that tab shows it.
    await this.followOpenFolder([doc.id]);
    const twin = this.list.find((tab) => tab !== doc && tab.root !== null && tab.root === doc.root && tab.rel === doc.rel);
    if (twin && this.list.includes(doc) && !doc.dirty) {
      await this.switchToTab(twin.id);
      await this.closeTab(doc.id, true);
    }
  }

  /** Releases timers and every image registry at tear-down. */
  dispose(): void {
    this.cancelDiscardConfirmation();
    if (this.gutterTimer) clearTimeout(this.gutterTimer);
    this.previewSchedule?.schedule.cancel();
    for (const id of [...this.stash.keys()]) this.dropStash(id);
    this.activeImages?.disposeImageRegistry();
    this.saving.dispose();
  }
}

/** An untitled document: no file, no library name, no folder. */
export const isUntitled = (doc: Pick<OpenDocument, 'path' | 'libraryName' | 'rel'>) =>
  !doc.path && !doc.libraryName && !doc.rel;

