// Switching the active document between Markdown and LaTeX. The switch replaces the text (a new
// LaTeX document, or the Markdown made of the LaTeX) and detaches the document from its file, so
// the file on disk is never overwritten by the other kind of text. While the switch's notice
// shows, "Undo" puts the document back as it was.

import { latexTemplateStart, newLatexTemplate } from '../document/latex-template';
import { isUntitledName } from '../document/docnames';
import { deleteDoc } from './commands';
import type { FrontMatter } from '../document/frontmatter';
import type { Documents } from './documents.svelte';
import type { PagePortSet } from './ports';
import type { DocumentMode } from './records';
import type { StatusLine } from './status.svelte';

export const MODE_SWITCH_NOTICES = {
  latex: 'Switched to a new LaTeX document.',
  markdown: 'Converted the LaTeX document to Markdown.',
  restored: 'Restored the document from before the switch.',
} as const;

/** The document as it was before a switch. */
interface UndoRecord {
  mode: DocumentMode;
  text: string;
  path: string;
  libraryName: string | null;
  root: string | null;
  rel: string | null;
  picked: boolean;
  frontmatter: FrontMatter | null;
  saved: string;
  message: string;
}

export class ModeSwitch {
  private record = $state<UndoRecord | null>(null);
  private lastNotice = $state('');

  constructor(
    private readonly docs: Documents,
    private readonly ports: Pick<PagePortSet, 'preview' | 'grammar' | 'explorer'>,
    private readonly status: StatusLine = docs.status,
  ) {}

  /** The notice of the last switch while it is still the status line, else empty. */
  get notice(): string {
    return this.lastNotice !== '' && this.status.text === this.lastNotice ? this.lastNotice : '';
  }

  /** Whether "Undo" is offered: the switch's notice is still the status line. */
  get canUndo(): boolean {
    return this.record !== null && this.status.text === this.record.message;
  }

  /** Switches the active document to the target mode (the menu has asked first when needed). */
  async switchTo(target: DocumentMode): Promise<void> {
    const { docs } = this;
    if (!docs.editor || docs.live.mode === target) return;
    const asked = docs.activeId;
    await docs.saving.flushAutosave();
    const editor = docs.editor;
    const active = docs.active;
    // The user may have left the tab while it was being saved; the switch was meant for that one.
    if (!editor || !active || active.id !== asked || docs.live.mode === target) return;
    const live = docs.live;
    const text = live.text;
    const message = MODE_SWITCH_NOTICES[target];
    this.record =
      text.trim() === ''
        ? null
        : {
            mode: live.mode,
            text,
            path: live.path,
            libraryName: live.libraryName,
            root: active.root,
            rel: active.rel,
            picked: active.picked,
            frontmatter: live.frontmatter,
            saved: active.saved,
            message,
          };
    // A blank library document the program named ("untitled-2.md") was only a place for this text
    // to go; detached from it, it would stay in the library as an empty file.
    const placeholder =
      text.trim() === '' && active.saved.trim() === '' && live.libraryName !== null && isUntitledName(live.libraryName)
        ? live.libraryName
        : null;
    const replacement = target === 'latex' ? newLatexTemplate : this.ports.preview.latexToMarkdown(text).markdown;
    this.ports.grammar.clearGrammarSuggestions();
    // Detached, the tab is an unsaved draft: a save asks where to write the new kind of text.
    docs.reshapeActive(
      { path: '', libraryName: null, root: null, rel: null, picked: false, frontmatter: null, saved: '', mode: target },
      false,
    );
    editor.setMode(target);
    editor.replaceText(replacement);
    if (target === 'latex') editor.select(latexTemplateStart);
    editor.focus();
    this.status.showStatus('ok', message);
    this.lastNotice = message;
    if (placeholder !== null) await this.dropPlaceholder(placeholder);
  }

  private async dropPlaceholder(name: string): Promise<void> {
    // Still open in another tab (it cannot be, but a file is never taken from under a tab).
    if (this.docs.tabs.some((tab) => tab.libraryName === name)) return;
    try {
      await deleteDoc(name);
    } catch (error) {
      console.error('could not remove the empty document left by a mode switch', name, error);
    }
    await this.ports.explorer.refreshLibrary();
  }

  /** Puts back the document from before the last switch. */
  undo(): void {
    const { docs } = this;
    const record = this.record;
    const active = docs.active;
    if (!record || !active || !docs.editor) return;
    this.record = null;
    const { path, libraryName, root, rel, picked, frontmatter, saved, mode } = record;
    docs.reshapeActive({ path, libraryName, root, rel, picked, frontmatter, saved, mode });
    docs.editor.setMode(record.mode);
    docs.editor.replaceText(record.text);
    docs.saveOpenTabs();
    docs.editor.focus();
    this.status.showStatus('ok', MODE_SWITCH_NOTICES.restored);
    this.lastNotice = MODE_SWITCH_NOTICES.restored;
  }

  /** Another tab became active: the record no longer applies, and its notice goes with it. */
  forget(): void {
    if (this.record && this.status.text === this.record.message) this.status.showStatus('', '');
    this.record = null;
    this.lastNotice = '';
  }
}
