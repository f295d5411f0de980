// Puts the one editor view into its host element and hands it to the open documents. The view
// lives as long as the page; tabs swap editor states inside it.

import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { Documents } from '../shell/documents.svelte';
import type { PagePortSet } from '../shell/ports';
import type { DocumentMode } from '../shell/records';
import {
  applyEditorChanges,
  createEditor,
  createEditorState,
  editEditorState,
  replaceEditorText,
  selectAndReveal,
  setEditorMode,
  setEditorTheme,
  switchEditorState,
} from './editor';
import { setChangeMarkers } from './change-gutter';

export interface EditorHostOptions {
  dark: () => boolean;
  mode: DocumentMode;
  onWritingActivity: (delta: { authoredWords: number; authoredGraphemes: number }) => void;
}

/** The page's one editor view, once mounted. */
export class EditorHost {
  private mounted: EditorView | null = null;

  constructor(
    private readonly docs: Documents,
    private readonly ports: Pick<PagePortSet, 'statistics'>,
  ) {}

  /** The view, while it is mounted. */
  view = (): EditorView | null => this.mounted;

  /** Mounts the editor and hands it to the documents; answers the function that unmounts it. */
  mount(host: HTMLElement, options: EditorHostOptions): () => void {
    const { docs } = this;
    const view = createEditor(
      host,
      '',
      {
        onDocumentChange: docs.handleEditorChange,
        onWritingActivity: options.onWritingActivity,
        // Without the image registry a pasted image is left to the editor's own handling.
        onImageFile: (file) => docs.images.registerImageFile(file),
        activityDetector: () => this.ports.statistics.writingActivityDetector,
      },
      options.dark(),
      options.mode,
    );
    this.mounted = view;
    docs.editor = {
      createState: (text, mode) => createEditorState(view, text, mode, options.dark()),
      switchState: (state, mode) => switchEditorState(view, state as EditorState, mode, options.dark()),
      currentState: () => view.state,
      applyChanges: (changes) => applyEditorChanges(view, changes),
      editState: (state, changes) => {
        const edited = editEditorState(state as EditorState, changes);
        return { state: edited, text: edited.doc.toString() };
      },
      setMode: (mode) => setEditorMode(view, mode),
      replaceText: (text) => replaceEditorText(view, text),
      select: (anchor, head) => selectAndReveal(view, anchor, head),
      focus: () => view.focus(),
      setChangeMarkers: (markers) => setChangeMarkers(view, markers),
    };
    return () => {
      docs.editor = null;
      this.mounted = null;
      view.destroy();
    };
  }

  /** Re-themes the view. */
  applyTheme(dark: boolean): void {
    if (this.mounted) setEditorTheme(this.mounted, dark);
  }

  /** Asks the view to re-measure itself after it was hidden. */
  remeasure(): void {
    this.mounted?.requestMeasure();
  }
}
