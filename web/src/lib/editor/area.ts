// The editor area: the one editor view, its toolbar, and the live preview beside it. The page
// hands it the shell when it assembles itself; it provides the preview port that the open
// documents render through and answers what the main component lays out.

import { timeStep, recordStep } from '../timings';
import type { Page } from '../shell/page.svelte';
import { openExternal } from '../shell/commands';
import EditorToolbar from './EditorToolbar.svelte';
import { EditorHost } from './editor-host';
import { codePaletteCss } from '../document/highlight';
import { coalescePerFrame, PreviewHydrator } from './hydration';
import { PreviewRenderer } from './preview';
import type { PreviewPort, RenderedPreview } from '../shell/ports';
import { DocumentPreviews } from './preview-documents';
import { documentBody, showDocumentHtml } from './document-box';
import { previewPlugins } from './preview-plugins';
import { goToSource, handlePreviewLinkClick, linkScrolling, sourceWordAt, type ScrollLink } from './preview-links';

/** What the main component lays out and wires of the editor area. */
export interface EditorArea {
  readonly EditorToolbar: typeof EditorToolbar;
  readonly host: EditorHost;
  /** The page's stylesheet of the colours of highlighted code, which documents' boxes inherit. */
  readonly codePaletteCss: string;
  /**
   * Shows a render of the preview port in the preview's stack, in the page of the document it
   * belongs to; the preview fills that page's placeholders.
   */
  showPreview(stack: Element, shown: RenderedPreview): void;
  /**
   * Takes the previews of the documents out of sight out of the page before the preview column
   * changes its size: kept there, they would be laid out and styled again with it.
   */
  setAsidePreviews(): void;
  /** Handles a click in the preview's stack (see `handlePreviewLinkClick`) for the page in view. */
  handlePreviewLinkClick(event: MouseEvent, openExternal: (url: string) => Promise<unknown>, showError: (message: string) => void): boolean;
  /** Keeps the editor's scroller and the page in view of the preview's stack at the same scroll fraction. */
  linkScrolling(editorScroller: HTMLElement, stack: HTMLElement, onPreviewScroll?: () => void): () => void;
  sourceWordAt: typeof sourceWordAt;
  goToSource: typeof goToSource;
}

/**
 * Makes the editor area on the page and provides the preview port, which converts a LaTeX
 * document with `latexToMarkdown` (the importer's, handed over at assembly).
 */
export function assembleEditor(page: Page, latexToMarkdown: PreviewPort['latexToMarkdown']): EditorArea {
  const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
  // The scroll links to tell when a kept page comes back into view.
  const scrollLinks = new Set<ScrollLink>();
  // Every renderer's plugins fill the same placeholders alike.
  const hydrator = new PreviewHydrator(previews.shared.parser.plugins, previews.shared.sanitizer);
  const host = new EditorHost(page.documents, page.ports);
  page.followEditor({
    onTheme: (dark) => {
      previews.setAsideKept();
      host.applyTheme(dark);
    },
    onShown: () => host.remeasure(),
  });
  // A document's preview renders a long text in slices of about this long (ms), each run after a
  // paint, so the window keeps drawing; the slices follow each other at once.
  const SLICE_MS = 40;
  let continueRender: (() => void) | null = null;
  // When the run of the preview's schedule began, while it runs: its own work counts.
  let runBegan: number | null = null;
  // Whether the preview shows a sliced render's part, or has just shown its last slice.
  let filling = false;
  // Whether the last render was a slice with more to come.
  let moreSlices = false;
  // The last render, and the render whose hydration runs (null once it is done).
  let rendered: RenderedPreview | null = null;
  let hydrating: RenderedPreview | null = null;
  // The preview sheets whose every placeholder the last hydration that ran on them filled.
  const filled = new WeakSet<Element>();
  // Whether blocks went in while a hydration ran that does not look at them (the slices of a long
  // render): the next hydration looks through the whole sheet, and the running one, once done,
  // leaves its sheet not filled.
  let missed = false;
  // Where the reader is in the text: the share of the editor's text above its view.
  const focusIn = (markdown: string): number => {
    const view = host.view();
    const top = view?.visibleRanges[0]?.from ?? 0;
    const length = view?.state.doc.length ?? 0;
    return length > 0 ? Math.round((top / length) * markdown.length) : 0;
  };
  page.ports.provide('preview', {
    renderPreviewHtml: (markdown, imageSource, document) => {
      if (document === undefined) {
        moreSlices = false;
        return (rendered = previews.render(markdown, { imageSource }));
      }
      let unfinished = false;
      const slice = {
        deadline: (runBegan ?? performance.now()) + SLICE_MS,
        focus: focusIn(markdown),
        unfinished: () => {
          unfinished = true;
          continueRender?.();
        },
      };
      const shown = previews.render(markdown, { imageSource, slice }, document);
      filling = unfinished || filling;
      moreSlices = unfinished;
      rendered = shown;
      return shown;
    },
    forgetPreview: (document) => previews.forget(document),
    showDocument(host, html) {
      showDocumentHtml(host, html);
      // A reference in the document scrolls its own box to what it names.
      const followLink = (event: MouseEvent) =>
        handlePreviewLinkClick(event, documentBody(host), openExternal, (message) => page.status.showStatus('err', message));
      host.addEventListener('click', followLink);
      host.addEventListener('auxclick', followLink);
      return () => {
        host.removeEventListener('click', followLink);
        host.removeEventListener('auxclick', followLink);
      };
    },
    latexToMarkdown,
    coalesce: (run) => {
      const schedule = coalescePerFrame(() => {
        runBegan = performance.now();
        try {
          run();
        } finally {
          runBegan = null;
        }
      });
      continueRender = schedule.scheduleSoon;
      return schedule;
    },
    typesetPreview: () => {
      // A slice that changed nothing leaves the hydration of what it shows running, and so does
      // one with more to come: the hydration of the first slice typesets what is in view, and the
      // last slice's takes over everything still pending. A hydration per slice would measure
      // every pending equation's place again each time, each a layout of the growing preview.
      if (hydrating !== null && (hydrating === rendered || moreSlices)) {
        if (hydrating !== rendered) missed = true;
        return;
      }
      const whole = missed;
      missed = false;
      const start = performance.now();
      const shown = (hydrating = rendered);
      let sheet: Element | null = null;
      void hydrator
        .hydrate(
          () => (sheet = previews.shownBody),
          // A page whose last hydration filled everything waits only in the blocks put in since;
          // it counts as filled again once this hydration ends.
          () => (sheet !== null && filled.delete(sheet) && !whole ? previews.shownAdded : null),
        )
        .then((done) => {
          if (hydrating === shown) hydrating = null;
          if (sheet !== null && done && !missed) filled.add(sheet);
          recordStep('hydration (until done)', start);
        });
    },
  });
  return {
    EditorToolbar,
    host,
    codePaletteCss,
    showPreview(stack, shown) {
      // The editor moved to the document's caret while the page was still out of sight (its
      // state is switched a frame before the preview): the page follows it now.
      const cameBack = timeStep('preview insert', () => {
        const back = previews.show(stack, shown);
        // Only the blocks put in can hold placeholders whose pictures are typeset already.
        const body = previews.shownAdded ?? previews.shownBody;
        if (body) hydrator.hydrateAtOnce(body);
        return back;
      });
      if (cameBack) for (const link of scrollLinks) link.followEditor();
      if (!filling) return;
      // The preview grew under the reader: it takes its place beside the editor's view again.
      filling = false;
      for (const link of scrollLinks) link.followEditorSoon();
    },
    setAsidePreviews: () => previews.setAsideKept(),
    handlePreviewLinkClick: (event, openExternal, showError) =>
      handlePreviewLinkClick(event, previews.shownBody, openExternal, showError),
    linkScrolling(editorScroller, stack, onPreviewScroll) {
      const link = linkScrolling(editorScroller, stack, () => previews.shownSheet, onPreviewScroll);
      scrollLinks.add(link);
      return () => {
        scrollLinks.delete(link);
        link.stop();
      };
    },
    sourceWordAt,
    goToSource,
  };
}
