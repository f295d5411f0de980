// The one text editor of the window: a CodeMirror view that shows the active tab's document in
// Markdown or LaTeX mode. Tabs swap editor states inside the one view; every state is built by
// the view's own factory, so all of them share the extension set and the activity detector.

import { timeStep } from '../timings';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { stex } from '@codemirror/legacy-modes/mode/stex';
import {
  Annotation,
  Compartment,
  EditorSelection,
  EditorState,
  type ChangeSpec,
  type Extension,
} from '@codemirror/state';
import { EditorView, gutters, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';
import {
  createWritingActivityDetector,
  type WritingActivityDelta,
  type WritingActivityDetectorFactory,
} from '../shell/writing-activity';
import { changeGutter } from './change-gutter';
import { DocumentText } from './document-text';
import { insertLink, toggleWrap } from './formatting';
import { indentListItems, outdentListItems } from './lists';
import { defaultTreeBindings, markdownTreeKeymap, markdownTreeSupport } from './markdown-tree';
import { editorTheme, latexHighlightStyle } from './theme';
import { markdownTyping } from './typing';

export type EditorMode = 'markdown' | 'latex';

/** The three callbacks of the editor, given once to `createEditor`. */
export interface EditorCallbacks {
  /**
   * Receives every change of the document, programmatic ones included: `text` answers the whole
   * new text (built on its first call, so a receiver that puts the work off builds no string per
   * keystroke), and `typed` is true for the writer's own edits, false for the program's.
   */
  onDocumentChange: (text: () => string, typed: boolean) => void;
  /** Receives each authored-text delta that the writing-activity detector measured. */
  onWritingActivity: (delta: WritingActivityDelta) => void;
  /** Receives a pasted or dropped image file and answers the URL to write into the document. */
  onImageFile?: (file: File) => string;
  /** The writing-activity detector factory of the statistics area, once there is one. */
  activityDetector?: () => WritingActivityDetectorFactory | null;
}

/** Marks a transaction as an edit of the program, not typed by the user. */
export const programmaticEdit = Annotation.define<boolean>();

/** One change of `applyEditorChanges`, in positions of the present document (UTF-16 units). */
export interface EditorChange {
  from: number;
  to: number;
  insert: string;
}

const languageCompartment = new Compartment();
const themeCompartment = new Compartment();

type StateFactory = (doc: string, mode: EditorMode, dark: boolean) => EditorState;
const viewModes = new WeakMap<EditorView, EditorMode>();
const stateFactories = new WeakMap<EditorView, StateFactory>();

const latexLanguage = StreamLanguage.define(stex);

// The mode's key map sits inside the language compartment, before the default key maps, so its
// bindings win over theirs for the same keys. Markdown's syntax tree is made only when a command
// reads it (see markdown-tree.ts), so those commands come from there.
const MODE_EXTENSIONS: Record<EditorMode, Extension> = {
  latex: [
    latexLanguage,
    syntaxHighlighting(latexHighlightStyle),
    keymap.of([
      { key: 'Mod-b', run: (view) => toggleWrap(view, '\\textbf{', '}') },
      { key: 'Mod-i', run: (view) => toggleWrap(view, '\\emph{', '}') },
      { key: 'Mod-u', run: (view) => toggleWrap(view, '\\underline{', '}') },
    ]),
  ],
  markdown: [
    markdownTreeSupport,
    markdownTreeKeymap,
    markdownTyping,
    keymap.of([
      { key: 'Mod-b', run: (view) => toggleWrap(view, '**') },
      { key: 'Mod-i', run: (view) => toggleWrap(view, '*') },
      { key: 'Mod-u', run: (view) => toggleWrap(view, '<u>', '</u>') },
      { key: 'Mod-k', run: insertLink },
      { key: 'Tab', run: indentListItems },
      { key: 'Shift-Tab', run: outdentListItems },
      ...defaultTreeBindings,
    ]),
  ],
};

/** The language, highlighting and key bindings of a mode. */
export function modeExtensions(mode: EditorMode): Extension {
  return MODE_EXTENSIONS[mode];
}

/** The mode the view shows now. */
export function editorMode(view: EditorView): EditorMode {
  return viewModes.get(view) ?? 'markdown';
}

/** Markup that shows an image in the view's mode. */
export function imageMarkup(view: EditorView, name: string, url: string): string {
  return editorMode(view) === 'latex' ? `\\includegraphics{${url}}` : `![${name}](${url})`;
}

function firstImage(files: Iterable<File> | undefined | null): File | null {
  for (const file of files ?? []) if (file.type.startsWith('image/')) return file;
  return null;
}

function pastedImage(data: DataTransfer | null): File | null {
  if (!data) return null;
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === 'file' && item.type.startsWith('image/')) {
      const file = item.getAsFile();
      if (file) return file;
    }
  }
  return firstImage(Array.from(data.files ?? []));
}

function insertImage(view: EditorView, file: File, url: string, from: number, to: number, userEvent: string): void {
  const markup = imageMarkup(view, file.name.replace(/\.[^.]*$/, ''), url);
  view.dispatch({
    changes: { from, to, insert: markup },
    selection: EditorSelection.cursor(from + markup.length),
    scrollIntoView: true,
    userEvent,
  });
}

function imageHandlers(callbacks: EditorCallbacks): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const file = pastedImage(event.clipboardData);
      if (!file || !callbacks.onImageFile) return false;
      event.preventDefault();
      const { from, to } = view.state.selection.main;
      insertImage(view, file, callbacks.onImageFile(file), from, to, 'input.paste');
      return true;
    },
    drop(event, view) {
      const file = firstImage(Array.from(event.dataTransfer?.files ?? []));
      if (!file || !callbacks.onImageFile) return false;
      event.preventDefault();
      const at = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.from;
      insertImage(view, file, callbacks.onImageFile(file), at, at, 'input.drop');
      return true;
    },
  });
}

function stateFactoryFor(callbacks: EditorCallbacks): StateFactory {
  const detector = createWritingActivityDetector({ onActivity: callbacks.onWritingActivity }, callbacks.activityDetector);
  const texts = new DocumentText();
  const shared: Extension = [
    keymap.of([...defaultKeymap, ...historyKeymap]),
    EditorView.lineWrapping,
  ];
  const events: Extension = [
    EditorView.domEventHandlers({
      beforeinput(event, view) {
        detector.notifyBeforeInput(event, view.state);
        return false;
      },
      compositionstart(event, view) {
        detector.notifyCompositionStart(event, view.state);
        return false;
      },
      compositionend(event) {
        detector.notifyCompositionEnd(event);
        return false;
      },
    }),
    imageHandlers(callbacks),
    EditorView.updateListener.of((update) => {
      detector.inspectUpdate(update);
      if (!update.docChanged) return;
      const doc = update.state.doc;
      texts.follow(update.startState.doc, doc, update.changes);
      let text: string | null = null;
      const typed = !update.transactions.some((tr) => tr.annotation(programmaticEdit));
      callbacks.onDocumentChange(() => (text ??= texts.textOf(doc)), typed);
    }),
  ];
  return (doc, mode, dark) =>
    EditorState.create({
      doc,
      extensions: [
        // Lines wrap, so nothing scrolls sideways and the gutters need not stay put: a sticky
        // gutter as tall as the document is repainted whole on every keystroke by WebKit.
        gutters({ fixed: false }),
        lineNumbers(),
        changeGutter,
        EditorState.allowMultipleSelections.of(true),
        history(),
        highlightActiveLine(),
        languageCompartment.of(modeExtensions(mode)),
        shared,
        themeCompartment.of(editorTheme(dark)),
        events,
      ],
    });
}

/**
 * Builds the editor view inside `parent` with a fresh state for the text. The page creates one
 * view for its whole life and owns it.
 */
export function createEditor(
  parent: Element,
  doc: string,
  callbacks: EditorCallbacks,
  dark: boolean,
  mode: EditorMode = 'markdown',
): EditorView {
  const factory = stateFactoryFor(callbacks);
  const view = timeStep('editor create', () => new EditorView({ parent, state: factory(doc, mode, dark) }));
  viewModes.set(view, mode);
  stateFactories.set(view, factory);
  return view;
}

/** A fresh state for a document, built by the view's factory (for a tab without a saved state). */
export function createEditorState(view: EditorView, doc: string, mode: EditorMode, dark: boolean): EditorState {
  const factory = stateFactories.get(view);
  if (!factory) throw new Error('the view was not made by createEditor');
  return factory(doc, mode, dark);
}

/** Puts a tab's state into the view, re-themes it and centres its cursor. */
export function switchEditorState(view: EditorView, state: EditorState, mode: EditorMode, dark: boolean): void {
  view.setState(state);
  viewModes.set(view, mode);
  view.dispatch({
    effects: [
      themeCompartment.reconfigure(editorTheme(dark)),
      EditorView.scrollIntoView(state.selection.main.head, { y: 'center' }),
    ],
  });
}

/** Switches the view between the dark and light theme. */
export function setEditorTheme(view: EditorView, dark: boolean): void {
  view.dispatch({ effects: themeCompartment.reconfigure(editorTheme(dark)) });
}

/** Switches the view's language, highlighting and key bindings to the mode. */
export function setEditorMode(view: EditorView, mode: EditorMode): void {
  viewModes.set(view, mode);
  view.dispatch({ effects: languageCompartment.reconfigure(modeExtensions(mode)) });
}

/** Replaces the whole document in one undoable transaction of the program. */
export function replaceEditorText(view: EditorView, text: string): void {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    annotations: programmaticEdit.of(true),
  });
}

/**
 * Applies changes of the program (not overlapping, in any order) in one undoable transaction.
 * Callers: accepted grammar suggestions, restored versions, stored pasted images.
 */
export function applyEditorChanges(view: EditorView, changes: readonly EditorChange[]): void {
  if (changes.length === 0) return;
  view.dispatch({ changes: sortedChanges(changes), annotations: programmaticEdit.of(true) });
}

/**
 * The state a kept editor state (a tab not in view) becomes with changes of the program applied,
 * as one undoable transaction; the caller owns both states.
 */
export function editEditorState(state: EditorState, changes: readonly EditorChange[]): EditorState {
  if (changes.length === 0) return state;
  return state.update({ changes: sortedChanges(changes), annotations: programmaticEdit.of(true) }).state;
}

function sortedChanges(changes: readonly EditorChange[]): ChangeSpec[] {
  return [...changes].sort((a, b) => a.from - b.from || a.to - b.to).map(({ from, to, insert }) => ({ from, to, insert }));
}

/** Selects a range, scrolls it to the vertical centre and focuses the editor. */
export function selectAndReveal(view: EditorView, anchor: number, head: number = anchor): void {
  view.dispatch({
    selection: EditorSelection.single(anchor, head),
    effects: EditorView.scrollIntoView(EditorSelection.range(anchor, head), { y: 'center' }),
  });
  view.focus();
}
