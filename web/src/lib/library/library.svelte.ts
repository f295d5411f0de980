// The library list: the documents of the library folder and the edits on them (open, rename,
// duplicate, delete, save an untitled document into it). The explorer shows it when no workspace
// is open; edits that touch open tabs go through the open documents' verbs.

import { deleteDoc, duplicateDoc, listDocs, newDoc, openDoc, renameDoc } from '../shell/commands';
import type { Documents } from '../shell/documents.svelte';
import { createTab, tabDisplayName, tabFromFile } from '../shell/open-document';
import { withoutPageImageAddresses } from '../shell/saving.svelte';
import type { PagePortSet } from '../shell/ports';
import type { LibraryDoc } from '../shell/records';
import type { StatusLine } from '../shell/status.svelte';
import type { TabView } from '../shell/tab.svelte';
import { checkDocumentRename, fileNameForTitle, isUntitledName, libraryDisplayName, uniqueName } from '../document/docnames';
import { EXPLORER_MESSAGES, errorText } from './explorer-texts';

export interface LibraryRename {
  name: string;
  value: string;
  error: string;
}

export class Library {
  libraryDocs = $state.raw<LibraryDoc[]>([]);
  libraryRoot = $state('');
  libraryError = $state('');
  libraryRename = $state<LibraryRename | null>(null);
  libraryDeleteMark = $state<string | null>(null);

  constructor(
    private readonly docs: Documents,
    private readonly ports: Pick<PagePortSet, 'git'>,
    private readonly status: StatusLine,
  ) {}

  /** The library names of every open tab. */
  get openLibraryNames(): Set<string> {
    return new Set(this.docs.tabs.flatMap((tab) => (tab.libraryName ? [tab.libraryName] : [])));
  }

  /** Whether "Save this document to the library" applies: an unsaved, changed document without a file. */
  get canSaveToLibrary(): boolean {
    return !this.docs.live.path && Boolean(this.docs.active?.dirty);
  }

  refreshLibrary = async (): Promise<void> => {
    try {
      const listing = await listDocs();
      this.libraryDocs = listing.docs;
      this.libraryRoot = listing.root;
      this.libraryError = '';
    } catch (error) {
      this.libraryError = EXPLORER_MESSAGES.libraryUnavailable(errorText(error));
    }
  };

  /** The library name of a path directly inside the library folder, else null. */
  libraryNameOfPath = (path: string): string | null => {
    const root = this.libraryRoot;
    if (!root || !path.startsWith(root)) return null;
    const match = /^[\\/]([^\\/]+)$/.exec(path.slice(root.length));
    return match ? match[1] : null;
  };

  newLibraryDocument = async (): Promise<void> => {
    try {
      const doc = await newDoc('untitled.md', '');
      const tab = tabFromFile(doc.path, doc.content, doc.name);
      await this.docs.openInTab(tab);
      // With the library open as the folder the document is one of its files as well, which the
      // folder's rename and delete reach.
      await this.docs.followOpenFolder([tab.id]);
    } catch (error) {
      await this.docs.openInTab(createTab());
      this.status.showStatus('err', EXPLORER_MESSAGES.couldNotCreateInLibrary(errorText(error)));
    }
    await this.refreshLibrary();
  };

  async openLibraryDocument(name: string): Promise<void> {
    const open = this.docs.tabs.find((tab) => tab.libraryName === name);
    if (open) {
      await this.docs.switchToTab(open.id);
      return;
    }
    try {
      const doc = await openDoc(name);
      await this.docs.openInTab(tabFromFile(doc.path, doc.content, doc.name));
    } catch (error) {
      this.status.showStatus('err', errorText(error));
      await this.refreshLibrary();
    }
  }

  /** Renames a library document and the tab that shows it; answers an error text or null. */
  async renameLibraryDocument(name: string, newName: string): Promise<string | null> {
    // A save of it, under way since it was left, ends before the rename.
    if (this.docs.tabs.some((t) => t.libraryName === name)) await this.docs.saving.flushAutosave();
    let doc;
    try {
      doc = await renameDoc(name, newName);
    } catch (error) {
      return errorText(error);
    }
    const tab = this.docs.tabs.find((t) => t.libraryName === name);
    if (tab) {
      this.docs.attachFile(tab.id, { path: doc.path, libraryName: doc.name });
      await this.docs.followOpenFolder([tab.id]);
    }
    this.docs.saveOpenTabs();
    await this.refreshLibrary();
    return null;
  }

  nameAfterTitle = async (tab: TabView = this.docs.live): Promise<void> => {
    const current = tab.libraryName;
    if (!current || !isUntitledName(current) || !tab.title.trim()) return;
    const wanted = fileNameForTitle(tab.title, tab.mode);
    if (isUntitledName(wanted)) return;
    const taken = this.libraryDocs.map((doc) => doc.name).filter((name) => name !== current);
    try {
      const failure = await this.renameLibraryDocument(current, uniqueName(wanted, taken));
      if (failure !== null) throw new Error(failure);
    } catch (error) {
      console.error('could not name the document after its title', error);
    }
  };

  startLibraryRename(name: string): void {
    this.libraryDeleteMark = null;
    this.libraryRename = { name, value: libraryDisplayName(name), error: '' };
  }

  async submitLibraryRename(): Promise<void> {
    const form = this.libraryRename;
    if (!form) return;
    const checked = checkDocumentRename(form.value, form.name);
    if ('error' in checked) {
      form.error = checked.error;
      return;
    }
    if (checked.name === form.name) {
      this.libraryRename = null;
      return;
    }
    const failure = await this.renameLibraryDocument(form.name, checked.name);
    if (this.libraryRename !== form) return;
    if (failure === null) this.libraryRename = null;
    else form.error = failure;
  }

  markLibraryDelete(name: string | null): void {
    this.libraryRename = null;
    this.libraryDeleteMark = name;
  }

  async duplicateLibraryDocument(name: string): Promise<void> {
    if (this.docs.live.libraryName === name) await this.docs.saving.flushAutosave();
    let copy: string | null = null;
    try {
      copy = await duplicateDoc(name);
    } catch (error) {
      this.status.showStatus('err', errorText(error));
    }
    await this.refreshLibrary();
    if (copy !== null) this.status.showStatus('ok', EXPLORER_MESSAGES.duplicated(copy));
  }

  async deleteLibraryDocument(name: string): Promise<void> {
    this.libraryDeleteMark = null;
    // What autosave writes goes to the trash with the file, a document left a moment ago too.
    if (this.docs.tabs.some((t) => t.libraryName === name)) await this.docs.saving.flushAutosave();
    try {
      await deleteDoc(name);
      const tab = this.docs.tabs.find((t) => t.libraryName === name);
      const shown = tab ? tabDisplayName(tab) : '';
      const kept = tab && (await this.docs.closeTabOfRemovedFile(tab.id)) ? [shown] : [];
      this.status.showStatus('ok', EXPLORER_MESSAGES.movedKeepingUnsaved(EXPLORER_MESSAGES.movedToLibraryTrash(name, this.libraryRoot), kept));
    } catch (error) {
      this.status.showStatus('err', errorText(error));
    }
    await this.refreshLibrary();
  }

  /** Gives the active untitled document a file in the library, named after its title. */
  async saveToLibrary(): Promise<void> {
    const tab = this.docs.active;
    if (!tab) return;
    // Pasted images are stored beside the new file once it exists; then the text is written again.
    const content = await withoutPageImageAddresses(tab.text, tab.mode);
    try {
      const doc = await newDoc(fileNameForTitle(tab.title, tab.mode), content);
      if (this.docs.activeId !== tab.id) return;
      await this.docs.saving.adoptFile(tab, { path: doc.path, libraryName: doc.name }, content);
      this.status.showStatus('ok', EXPLORER_MESSAGES.savedToLibrary(doc.name));
    } catch (error) {
      this.status.showStatus('err', EXPLORER_MESSAGES.couldNotSaveToLibrary(errorText(error)));
    }
    await this.refreshLibrary();
  }

  /** "Turn on version history": the library as the open folder, with git. */
  turnOnLibraryHistory(): void {
    void this.ports.git.turnOnLibraryHistory();
  }
}
