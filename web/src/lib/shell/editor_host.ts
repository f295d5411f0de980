// Puts the one editor view into its host element and offers it to the open documents.
// Until the code editor is wired in, a plain text area stands in with the same behaviour:
// one view for the page's life, one saved state per tab, every change reported.

import type { Documents } from './documents.svelte';
import type { DocumentMode } from './records';

export interface EditorHostOptions {
  dark: () => boolean;
  mode: DocumentMode;
  onWritingActivity: (delta: { authoredWords: number; authoredGraphemes: number }) => void;
}

/** Mounts the editor and hands it to the documents; answers the function that unmounts it. */
export function mountEditor(host: HTMLElement, docs: Documents, _options: EditorHostOptions): () => void {
  const area = document.createElement('textarea');
  area.className = 'plain-editor';
  area.spellcheck = false;
  area.setAttribute('aria-label', 'Document text');
  host.append(area);
  const onInput = () => docs.handleDocumentChange(area.value);
  area.addEventListener('input', onInput);
  docs.editor = {
    createState: (text, mode) => ({ text, mode, selection: 0 }),
    switchState: (state) => {
      const s = state as { text: string; selection: number };
      area.value = s.text;
      area.setSelectionRange(s.selection, s.selection);
    },
    currentState: () => ({ text: area.value, selection: area.selectionStart }),
    applyChanges: (changes) => {
      let text = area.value;
      for (const change of [...changes].sort((a, b) => b.from - a.from)) {
        text = text.slice(0, change.from) + change.insert + text.slice(change.to);
      }
      area.value = text;
      onInput();
    },
    focus: () => area.focus(),
  };
  return () => {
    area.removeEventListener('input', onInput);
    docs.editor = null;
    area.remove();
  };
}
