// The links between the preview and the editor: scrolling one scrolls the other to the same
// fraction, "Go to source" selects a preview word in the editor, and links in a preview are
// opened with the system or scrolled to, never followed by the web view.

import type { EditorView } from '@codemirror/view';
import { caretAtPoint } from './caret-point';
import { DOCUMENT_CLASS } from './document-box';
import { selectAndReveal } from './editor';

function scrollFraction(element: HTMLElement): number {
  const range = element.scrollHeight - element.clientHeight;
  return range > 0 ? element.scrollTop / range : 0;
}

/** The scroll link between the editor and the preview, made by `linkScrolling`. */
export interface ScrollLink {
  /** Moves the preview in view to the editor's fraction (another page came into view). */
  followEditor(): void;
  /**
   * Moves the preview in view to the editor's fraction in the next frame, whose layout it then
   * shares: the preview grew under both (a render in slices added to it). Calls in one frame
   * move it once.
   */
  followEditorSoon(): void;
  /** Removes the listeners. */
  stop(): void;
}

/**
 * Keeps the editor's scroller and the preview page in view (`shownPreview`, a page of
 * `previewStack`) at the same scroll fraction. A side moved by the link does not move the other
 * back; pages out of sight and blocks that scroll sideways inside a page move nothing.
 */
export function linkScrolling(
  editorScroller: HTMLElement,
  previewStack: HTMLElement,
  shownPreview: () => HTMLElement | null,
  onPreviewScroll: () => void = () => {},
): ScrollLink {
  let movedByLink: 'editor' | 'preview' | null = null;
  const follow = (source: HTMLElement, target: HTMLElement, targetSide: 'editor' | 'preview') => {
    const range = target.scrollHeight - target.clientHeight;
    const top = scrollFraction(source) * Math.max(0, range);
    if (Math.abs(top - target.scrollTop) < 1) return;
    movedByLink = targetSide;
    target.scrollTop = top;
  };
  const onEditor = () => {
    const preview = shownPreview();
    if (movedByLink === 'editor') movedByLink = null;
    else if (preview) follow(editorScroller, preview, 'preview');
  };
  // Scroll events do not bubble: the stack hears its pages' while they are on their way down.
  const onPreview = (event: Event) => {
    const preview = shownPreview();
    if (!preview || event.target !== preview) return;
    onPreviewScroll();
    if (movedByLink === 'preview') movedByLink = null;
    else follow(preview, editorScroller, 'editor');
  };
  let grown = false;
  editorScroller.addEventListener('scroll', onEditor, { passive: true });
  previewStack.addEventListener('scroll', onPreview, { passive: true, capture: true });
  return {
    followEditor() {
      const preview = shownPreview();
      if (preview) follow(editorScroller, preview, 'preview');
    },
    followEditorSoon() {
      if (grown) return;
      grown = true;
      requestAnimationFrame(() => {
        grown = false;
        this.followEditor();
      });
    },
    stop() {
      editorScroller.removeEventListener('scroll', onEditor);
      previewStack.removeEventListener('scroll', onPreview, { capture: true });
    },
  };
}

/** A word of the preview with the source range of the block that holds it. */
export interface SourceWord {
  word: string;
  start: number;
  end: number;
}

const WORD_CHARACTER = /[\p{L}\p{N}_'-]/u;

/** The word around an offset of a text: letters, digits, "_", "'" and "-". */
export function wordAround(text: string, offset: number): string {
  let from = offset;
  let to = offset;
  while (from > 0 && WORD_CHARACTER.test(text[from - 1])) from--;
  while (to < text.length && WORD_CHARACTER.test(text[to])) to++;
  return text.slice(from, to);
}

/** The word under the pointer and the source range of its block, or null (no menu then). */
export function sourceWordAt(x: number, y: number): SourceWord | null {
  const caret = caretAtPoint(x, y);
  if (!caret || caret.node.nodeType !== Node.TEXT_NODE) return null;
  const word = wordAround(caret.node.textContent ?? '', caret.offset);
  const block = caret.node.parentElement?.closest('[data-src-start]');
  if (word === '' || !block) return null;
  return {
    word,
    start: Number(block.getAttribute('data-src-start')),
    end: Number(block.getAttribute('data-src-end') ?? block.getAttribute('data-src-start')),
  };
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Where the word stands in the source range: as a whole word (any case), else as any part of a
 * word, else an empty range at the block's start.
 */
export function locateSourceWord(text: string, target: SourceWord): { from: number; to: number } {
  const slice = text.slice(target.start, target.end);
  const whole = new RegExp(`(?<![\\p{L}\\p{N}_])${escapeRegExp(target.word)}(?![\\p{L}\\p{N}_])`, 'iu').exec(slice);
  if (whole) return { from: target.start + whole.index, to: target.start + whole.index + target.word.length };
  const part = slice.toLowerCase().indexOf(target.word.toLowerCase());
  if (part >= 0) return { from: target.start + part, to: target.start + part + target.word.length };
  return { from: target.start, to: target.start };
}

/** "Go to source": selects the word in the editor, centred, and focuses the editor. */
export function goToSource(view: EditorView, target: SourceWord): void {
  const { from, to } = locateSourceWord(view.state.doc.toString(), target);
  selectAndReveal(view, from, to);
}

// The element of `root` with the id, among those of its own tree (a document's box).
function elementIn(root: Element, id: string): Element | null {
  const tree = root.getRootNode() as Partial<DocumentOrShadowRoot & NonElementParentNode>;
  const first = tree.getElementById?.(id) ?? null;
  if (first && root.contains(first)) return first;
  for (const element of root.querySelectorAll('[id]')) if (element.id === id) return element;
  return null;
}

const EXTERNAL_SCHEME = /^(https?|mailto):/i;

/**
 * Handles a click or middle click inside the page: a link (or an image map's area) inside a
 * document's box is never followed; web and mail addresses go to `openExternal`; an anchor link
 * inside `livePreview` (the element that holds the blocks of the live preview, or of another
 * document's box) scrolls to its target there. Answers whether the event was a preview link.
 */
export function handlePreviewLinkClick(
  event: MouseEvent,
  livePreview: Element | null,
  openExternal: (url: string) => Promise<unknown>,
  showError: (message: string) => void,
): boolean {
  // A listener outside a document's box hears the event from the box's host; the path still
  // starts at the element clicked.
  const origin = (event.composedPath()[0] ?? event.target) as Element | null;
  const link = origin?.closest?.('a, area');
  if (!link || !link.closest(`.${DOCUMENT_CLASS}`)) return false;
  event.preventDefault();
  const href = link.getAttribute('href') ?? '';
  if (EXTERNAL_SCHEME.test(href)) {
    openExternal(href).catch((error: unknown) => showError(error instanceof Error ? error.message : String(error)));
    return true;
  }
  const anchor = link.getAttribute('data-anchor');
  if (anchor && livePreview?.contains(link)) {
    elementIn(livePreview, anchor)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }
  return true;
}
