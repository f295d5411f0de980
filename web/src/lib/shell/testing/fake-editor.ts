// A stand-in for the one editor view: states are plain texts, and every change of the text
// calls the document-change callback as the real view's update listener does.

import type { ChangeMarker, Documents, EditorPort } from '../documents.svelte';
import type { DocumentMode } from '../records';

export class FakeEditor implements EditorPort {
  text = '';
  mode: DocumentMode = 'markdown';
  focused = 0;
  selection = { anchor: 0, head: 0 };
  markers: readonly ChangeMarker[] = [];

  constructor(private readonly docs: Documents) {}

  createState(text: string, mode: DocumentMode) {
    return { text, mode };
  }

  switchState(state: unknown, mode: DocumentMode): void {
    this.text = (state as { text: string }).text;
    this.mode = mode;
  }

  currentState() {
    return { text: this.text, mode: this.mode };
  }

  applyChanges(changes: { from: number; to: number; insert: string }[]): void {
    this.change(spliced(this.text, changes), false);
  }

  editState(state: unknown, changes: { from: number; to: number; insert: string }[]) {
    const kept = state as { text: string; mode: DocumentMode };
    const text = spliced(kept.text, changes);
    return { state: { ...kept, text }, text };
  }

  setMode(mode: DocumentMode): void {
    this.mode = mode;
  }

  replaceText(text: string): void {
    this.change(text, false);
  }

  select(anchor: number, head = anchor): void {
    this.selection = { anchor, head };
  }

  focus(): void {
    this.focused++;
  }

  setChangeMarkers(markers: readonly ChangeMarker[]): void {
    this.markers = markers;
  }

  /** Replaces the text as typing would. */
  type(text: string): void {
    this.change(text, true);
  }

  /** How many times a receiver of a change asked for its whole text. */
  textReads = 0;

  private change(text: string, typed: boolean): void {
    this.text = text;
    this.docs.handleEditorChange(() => (this.textReads++, text), typed);
  }
}

/** A text with changes (in its own positions, not overlapping) applied. */
function spliced(text: string, changes: { from: number; to: number; insert: string }[]): string {
  for (const change of [...changes].sort((a, b) => b.from - a.from)) {
    text = text.slice(0, change.from) + change.insert + text.slice(change.to);
  }
  return text;
}
