// Puts the one editor view into its host element and offers it to the open documents. The view
// lives as long as the page; tabs swap editor states inside it.

import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import {
  applyEditorChanges,
  createEditor,
  createEditorState,
  replaceEditorText,
  selectAndReveal,
  setEditorMode,
  setEditorTheme,
  switchEditorState,
} from '../editor/editor';
import type { Documents } from './documents.svelte';
import { callHook } from './hooks';
import type { DocumentMode } from './records';

export interface EditorHostOptions {
  dark: () => boolean;
  mode: DocumentMode;
  onWritingActivity: (delta: { authoredWords: number; authoredGraphemes: number }) => void;
}

/** The page's one editor view, once mounted. */
let mountedView: EditorView | null = null;
export const editorView = (): EditorView | null => mountedView;

/** Mounts the editor and hands it to the documents; answers the function that unmounts it. */
export function mountEditor(host: HTMLElement, docs: Documents, options: EditorHostOptions): () => void {
  const view = createEditor(
    host,
    '',
    {
      onDocumentChange: docs.handleDocumentChange,
      onWritingActivity: options.onWritingActivity,
      // Without the image registry a pasted image is left to the editor's own handling.
      onImageFile: (file) => callHook('registerImageFile', file) ?? '',
    },
    options.dark(),
    options.mode,
  );
  mountedView = view;
  docs.editor = {
    createState: (text, mode) => createEditorState(view, text, mode, options.dark()),
    switchState: (state, mode) => switchEditorState(view, state as EditorState, mode, options.dark()),
    currentState: () => view.state,
    applyChanges: (changes) => applyEditorChanges(view, changes),
    setMode: (mode) => setEditorMode(view, mode),
    replaceText: (text) => replaceEditorText(view, text),
    select: (anchor, head) => selectAndReveal(view, anchor, head),
    focus: () => view.focus(),
  };
  return () => {
    docs.editor = null;
    mountedView = null;
    view.destroy();
  };
}

/** Re-themes the view. */
export function applyEditorTheme(dark: boolean): void {
  if (mountedView) setEditorTheme(mountedView, dark);
}

/** Asks the view to re-measure itself after it was hidden. */
export function remeasureEditor(): void {
  mountedView?.requestMeasure();
}
