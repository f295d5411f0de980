// The previews of the open documents. Each document renders through a renderer of its own, so a
// tab switched back to finds what its last render found instead of rendering a long text from
// nothing, and each shows in a page of its own inside the preview's stack. A page stays in the
// stack, styled and laid out, while another document is shown: it is only moved out of sight.
// Putting a long document's blocks back into the page would restyle and lay out every one of
// them (seconds for a document with thousands of typeset formulas); moving a page back into
// sight lays out nothing, keeps its scroll position, and its equations and diagrams stay drawn.
//
// A page (`preview-page`) holds one sheet: the element that scrolls, and says whether the
// preview is narrow (`data-narrow`). The sheet is the host of the document's box (document-box.ts),
// whose shadow tree holds the blocks; the page, which the document cannot style, contains and
// clips whatever the document does in it. Only the page is moved: a change of the sheet itself
// that asks for a layout has the engine resolve the style of everything inside it again. The
// shown page's sheet alone also has the class `preview-body`, by which the page (the tests) finds
// the preview in view; no stylesheet names that class, so moving it restyles nothing.

import { elementsIn, pageGarbage } from '../shell/garbage';
import { timeStep } from '../timings';
import { documentBody } from './document-box';
import { PreviewBody } from './preview-body';
import type { RenderedPreview } from '../shell/ports';
import type { PreviewOptions, PreviewRenderer } from './preview';

/** The class of every page of the preview's stack; the page's stylesheet lays it out. */
export const PREVIEW_PAGE_CLASS = 'preview-page';
/** The class of the scrolling sheet inside each page, the host of the box that holds the preview's blocks. */
export const PREVIEW_SHEET_CLASS = 'preview-sheet';
/** The class of the sheet in view. */
export const PREVIEW_SHOWN_CLASS = 'preview-body';
/**
 * The attribute a sheet carries while its content box is at most `NARROW_EMS` of its font size
 * wide; the document's box asks it (`:host([data-narrow])`) where a size query would. The sheet as a size query's
 * container made the engine lay out the whole sheet before it could style a block put into it,
 * and a keystroke's block came with a layout of the whole preview.
 */
export const PREVIEW_NARROW_ATTRIBUTE = 'data-narrow';
const NARROW_EMS = 26;
// The attribute of a page out of sight (the stylesheet moves it out of the stack's box).
const KEPT_ATTRIBUTE = 'data-kept';
// What a reader or the keyboard can reach inside a page; a page out of sight takes it out of the
// tab order (the pictures and links stay as they are, only their order of focus changes).
const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable]';

/** A page of the stack, the sheet inside it, and the element of the sheet's box that holds the blocks. */
interface PreviewPage {
  element: HTMLElement;
  sheet: HTMLElement;
  body: HTMLElement;
}

interface DocumentPreview {
  /** Null for the preview of texts that belong to no open document. */
  renderer: PreviewRenderer | null;
  body: PreviewBody;
  /** The page that shows this preview, once it was shown in the current stack, and its sheet. */
  page: PreviewPage | null;
  /** The elements taken out of the tab order while the page is out of sight, with their own tab index. */
  unfocused: [Element, string | null][];
  /** The length of the text it last rendered. */
  characters: number;
}

/**
 * How much text, in characters, the kept previews may have rendered in all. A page out of sight
 * holds its blocks, typeset equations and their layout: a few of long math documents cost the
 * web view hundreds of megabytes. Beyond this the least recently rendered go (the one in view
 * never), and a tab switched back to renders its document again.
 */
export const KEPT_PREVIEW_CHARACTERS = 200_000;

/** The renderers and preview pages of the most recently shown documents. */
export class DocumentPreviews {
  // Least recently rendered first.
  private readonly previews = new Map<number, DocumentPreview>();
  private readonly others: PreviewRenderer;
  private readonly plain: DocumentPreview = { renderer: null, body: new PreviewBody(null), page: null, unfocused: [], characters: 0 };
  private lastRendered: DocumentPreview | null = null;
  private shown: DocumentPreview | null = null;
  private widths: ResizeObserver | null | undefined;

  /**
   * `make` makes a renderer; `limit` is how many documents keep theirs (with their page), and
   * `characters` how long their texts may be in all (the last rendered is kept whatever its
   * length). Renders for no document (a version of a file, say) share one renderer.
   */
  constructor(
    private readonly make: () => PreviewRenderer,
    private readonly limit = 4,
    private readonly characters = KEPT_PREVIEW_CHARACTERS,
  ) {
    this.others = make();
  }

  /** The documents whose previews are kept, least recently rendered first. */
  get kept(): number[] {
    return [...this.previews.keys()];
  }

  /** The renderer of texts that belong to no open document. */
  get shared(): PreviewRenderer {
    return this.others;
  }

  /** The element that holds the blocks in view (the preview body), or null before anything was shown. */
  get shownBody(): HTMLElement | null {
    return this.shown?.page?.body ?? null;
  }

  /** The sheet in view, which scrolls, or null before anything was shown. */
  get shownSheet(): HTMLElement | null {
    return this.shown?.page?.sheet ?? null;
  }

  /**
   * The elements the last `show` put into the sheet in view, or null when it may have replaced
   * them all: where the placeholders of a keystroke's blocks are.
   */
  get shownAdded(): readonly Element[] | null {
    return this.shown?.body.added ?? null;
  }

  /** The render of a text by the renderer of `document` (see `PreviewRenderer.renderPreview`). */
  render(markdown: string, options: PreviewOptions = {}, document?: number): RenderedPreview {
    if (document === undefined) return this.others.renderPreview(markdown, options);
    let preview = this.previews.get(document);
    if (preview) {
      this.previews.delete(document);
    } else {
      const renderer = this.make();
      preview = { renderer, body: new PreviewBody(renderer), page: null, unfocused: [], characters: 0 };
    }
    preview.characters = markdown.length;
    this.previews.set(document, preview);
    let characters = 0;
    for (const kept of this.previews.values()) characters += kept.characters;
    for (const [id, dropped] of this.previews) {
      if (dropped === preview || (this.previews.size <= this.limit && characters <= this.characters)) break;
      this.previews.delete(id);
      characters -= dropped.characters;
      this.retire(dropped);
    }
    this.lastRendered = preview;
    const renderer = preview.renderer!;
    const blocks = timeStep('preview blocks', () => renderer.renderBlocks(markdown, options));
    return timeStep('preview sanitize', () => renderer.sanitizeBlocks(blocks));
  }

  /** Drops what is kept for `document` (its tab was closed). */
  forget(document: number): void {
    const preview = this.previews.get(document);
    if (!preview) return;
    this.previews.delete(document);
    if (this.lastRendered === preview) this.lastRendered = null;
    this.retire(preview);
  }

  /**
   * Shows a render in the preview's stack `stack`: the last render's answer in its document's
   * page, any other HTML whole in the page of texts of no document. Answers whether a page that
   * was kept out of sight came back into view (laid out, at the scroll position it was left at).
   */
  show(stack: Element, shown: RenderedPreview): boolean {
    const next = this.lastRendered?.renderer?.piecesOf(shown) ? this.lastRendered : this.plain;
    let cameBack = next !== this.shown;
    if (!next.page) {
      if (this.widths === undefined) this.widths = sheetWidthObserver();
      next.page = makePage(stack, this.widths);
      cameBack = false;
    } else if (next.page.element.parentNode !== stack) {
      // Set aside (or made for an earlier stack): its blocks come back and are laid out again.
      stack.appendChild(next.page.element);
      cameBack = false;
    }
    if (next !== this.shown) {
      const before = this.shown;
      this.shown = next;
      if (before?.page) {
        if (this.isLive(before)) keepOutOfSight(before);
        else this.dropPage(before);
      }
      bringIntoSight(next);
    }
    next.body.show(next.page.body, shown);
    return cameBack;
  }

  /**
   * Takes the pages out of sight out of the stack, keeping their blocks. Call it before a change
   * that would restyle or lay out everything inside them (the theme, the preview column's width):
   * a page in the stack would take that change as the page in view does, for nothing.
   */
  setAsideKept(): void {
    for (const preview of [this.plain, ...this.previews.values()]) {
      if (preview !== this.shown) preview.page?.element.remove();
    }
  }

  // A preview that is neither kept for a document nor the plain one has no page to keep.
  private isLive(preview: DocumentPreview): boolean {
    return preview === this.plain || [...this.previews.values()].includes(preview);
  }

  // Lets go of a dropped preview's page; the page in view goes once another takes its place.
  private retire(preview: DocumentPreview): void {
    if (preview === this.shown) return;
    this.dropPage(preview);
  }

  private dropPage(preview: DocumentPreview): void {
    if (!preview.page) return;
    preview.page.element.remove();
    pageGarbage.letGo(elementsIn([preview.page.element, ...(preview.page.sheet.shadowRoot?.children ?? [])]));
    this.widths?.unobserve(preview.page.sheet);
    preview.page = null;
  }
}

// Tells each sheet it observes whether it is narrow. The observer reports after the layout that
// changed a sheet's width and before the paint, so the frame drawn has the styles of the width it
// shows; a sheet out of the page (nothing measured) keeps what it had. Null where the page has no
// such observer (tests without a layout engine).
function sheetWidthObserver(): ResizeObserver | null {
  if (typeof ResizeObserver === 'undefined') return null;
  return new ResizeObserver((entries) => {
    for (const { target, contentRect } of entries) {
      if (contentRect.width === 0 && contentRect.height === 0) continue;
      const em = parseFloat(getComputedStyle(target).fontSize) || 16;
      target.toggleAttribute(PREVIEW_NARROW_ATTRIBUTE, contentRect.width <= NARROW_EMS * em);
    }
  });
}

function makePage(stack: Element, widths: ResizeObserver | null): PreviewPage {
  const element = stack.ownerDocument.createElement('div');
  element.className = PREVIEW_PAGE_CLASS;
  const sheet = stack.ownerDocument.createElement('div');
  sheet.className = PREVIEW_SHEET_CLASS;
  sheet.setAttribute('role', 'document');
  widths?.observe(sheet);
  element.appendChild(sheet);
  const page = { element, sheet, body: documentBody(sheet) };
  keepPageOutOfSight(page);
  stack.appendChild(element);
  return page;
}

function keepPageOutOfSight({ element, sheet }: PreviewPage): void {
  sheet.classList.remove(PREVIEW_SHOWN_CLASS);
  element.setAttribute(KEPT_ATTRIBUTE, '');
  element.setAttribute('aria-hidden', 'true');
}

function keepOutOfSight(preview: DocumentPreview): void {
  const shown = preview.page!;
  keepPageOutOfSight(shown);
  preview.unfocused = Array.from(shown.body.querySelectorAll(FOCUSABLE), (element) => {
    const own = element.getAttribute('tabindex');
    element.setAttribute('tabindex', '-1');
    return [element, own];
  });
}

function bringIntoSight(preview: DocumentPreview): void {
  const { element, sheet } = preview.page!;
  for (const [element, own] of preview.unfocused) {
    if (own === null) element.removeAttribute('tabindex');
    else element.setAttribute('tabindex', own);
  }
  preview.unfocused = [];
  element.removeAttribute(KEPT_ATTRIBUTE);
  element.removeAttribute('aria-hidden');
  sheet.classList.add(PREVIEW_SHOWN_CLASS);
}
