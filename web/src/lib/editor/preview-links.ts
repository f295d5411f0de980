// The links between the preview and the editor: scrolling one scrolls the other to the same
// fraction, "Go to source" selects a preview word in the editor, and links in a preview are
// opened with the system or scrolled to, never followed by the web view.

import type { EditorView } from '@codemirror/view';
import { selectAndReveal } from './editor';

function scrollFraction(element: HTMLElement): number {
  const range = element.scrollHeight - element.clientHeight;
  return range > 0 ? element.scrollTop / range : 0;
}

/** The event the preview body gets when a render in slices added to what it shows. */
export const PREVIEW_GREW = 'sorvane-preview-grew';

/**
 * Keeps the editor's scroller and the preview at the same scroll fraction. A side moved by the
 * link does not move the other back; a preview that grew (`PREVIEW_GREW`) follows the editor
 * again. Answers the function that removes the listeners.
 */
export function linkScrolling(
  editorScroller: HTMLElement,
  preview: HTMLElement,
  onPreviewScroll: () => void = () => {},
): () => void {
  let movedByLink: 'editor' | 'preview' | null = null;
  const follow = (source: HTMLElement, target: HTMLElement, targetSide: 'editor' | 'preview') => {
    const range = target.scrollHeight - target.clientHeight;
    const top = scrollFraction(source) * Math.max(0, range);
    if (Math.abs(top - target.scrollTop) < 1) return;
    movedByLink = targetSide;
    target.scrollTop = top;
  };
  const onEditor = () => {
    if (movedByLink === 'editor') movedByLink = null;
    else follow(editorScroller, preview, 'preview');
  };
  const onPreview = () => {
    onPreviewScroll();
    if (movedByLink === 'preview') movedByLink = null;
    else follow(preview, editorScroller, 'editor');
  };
  // The preview's height changed under both: it follows the editor again.
  // Read in the next frame, whose layout it then shares, not in the task that grew it.
  let grown = false;
  const onGrown = () => {
    if (grown) return;
    grown = true;
    requestAnimationFrame(() => {
      grown = false;
      follow(editorScroller, preview, 'preview');
    });
  };
  editorScroller.addEventListener('scroll', onEditor, { passive: true });
  preview.addEventListener('scroll', onPreview, { passive: true });
  preview.addEventListener(PREVIEW_GREW, onGrown);
  return () => {
    editorScroller.removeEventListener('scroll', onEditor);
    preview.removeEventListener('scroll', onPreview);
    preview.removeEventListener(PREVIEW_GREW, onGrown);
  };
}

/** A word of the preview with the source range of the block that holds it. */
export interface SourceWord {
  word: string;
  start: number;
  end: number;
}

const WORD_CHARACTER = /[\p{L}\p{N}_'-]/u;

function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  };
  if (doc.caretPositionFromPoint) {
    const position = doc.caretPositionFromPoint(x, y);
    return position ? { node: position.offsetNode, offset: position.offset } : null;
  }
  const range = doc.caretRangeFromPoint?.(x, y);
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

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
  const caret = caretAt(x, y);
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

const EXTERNAL_SCHEME = /^(https?|mailto):/i;

/**
 * Handles a click or middle click inside the page: a link inside a preview body is never followed;
 * web and mail addresses go to `openExternal`; an anchor link of the live preview scrolls to its
 * target. Answers whether the event was a preview link.
 */
export function handlePreviewLinkClick(
  event: MouseEvent,
  livePreview: Element | null,
  openExternal: (url: string) => Promise<unknown>,
  showError: (message: string) => void,
): boolean {
  const link = (event.target as Element | null)?.closest?.('a');
  if (!link || !link.closest('.preview-body')) return false;
  event.preventDefault();
  const href = link.getAttribute('href') ?? '';
  if (EXTERNAL_SCHEME.test(href)) {
    openExternal(href).catch((error: unknown) => showError(error instanceof Error ? error.message : String(error)));
    return true;
  }
  const anchor = link.getAttribute('data-anchor');
  if (anchor && livePreview?.contains(link)) {
    const target = document.getElementById(anchor);
    if (target && livePreview.contains(target)) target.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }
  return true;
}
