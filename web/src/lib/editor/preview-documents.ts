// The previews of the open documents. Each document renders through a renderer of its own, so a
// tab switched back to finds what its last render found instead of rendering a long text from
// nothing, and what the preview body showed of a document is set aside while another one is
// shown and put back, typeset, when it is shown again: the blocks that did not change meanwhile
// are not rebuilt and their equations and diagrams are not drawn again.

import { timeStep } from '../timings';
import { PreviewBody } from './preview-body';
import type { PreviewOptions, PreviewRenderer } from './preview';

interface DocumentPreview {
  renderer: PreviewRenderer;
  body: PreviewBody;
  /** What the preview body showed of this document when another one took its place. */
  kept: Node[] | null;
}

/** The renderers and preview bodies of the most recently shown documents. */
export class DocumentPreviews {
  // Least recently rendered first.
  private readonly previews = new Map<number, DocumentPreview>();
  private readonly others: PreviewRenderer;
  private readonly plain = new PreviewBody(null);
  private lastRendered: DocumentPreview | null = null;
  private shown: DocumentPreview | null = null;

  /**
   * `make` makes a renderer; `limit` is how many documents keep theirs (with what their preview
   * body showed). Renders for no document (a version of a file, say) share one renderer.
   */
  constructor(
    private readonly make: () => PreviewRenderer,
    private readonly limit = 4,
  ) {
    this.others = make();
  }

  /** The renderer of texts that belong to no open document. */
  get shared(): PreviewRenderer {
    return this.others;
  }

  /** The sanitized preview HTML of a text, by the renderer of `document` (see `PreviewRenderer.render`). */
  render(markdown: string, options: PreviewOptions = {}, document?: number): string {
    if (document === undefined) return this.others.render(markdown, options);
    let preview = this.previews.get(document);
    if (preview) {
      this.previews.delete(document);
    } else {
      const renderer = this.make();
      preview = { renderer, body: new PreviewBody(renderer), kept: null };
    }
    this.previews.set(document, preview);
    for (const [id] of this.previews) {
      if (this.previews.size <= this.limit) break;
      this.previews.delete(id);
    }
    this.lastRendered = preview;
    const { renderer } = preview;
    const blocks = timeStep('preview blocks', () => renderer.renderBlocks(markdown, options));
    return timeStep('preview sanitize', () => renderer.sanitizeBlocks(blocks));
  }

  /** Drops what is kept for `document` (its tab was closed). */
  forget(document: number): void {
    const preview = this.previews.get(document);
    if (!preview) return;
    this.previews.delete(document);
    preview.kept = null;
    if (this.lastRendered === preview) this.lastRendered = null;
  }

  /** Shows HTML in the preview body `element`: the last render's answer, or any other HTML whole. */
  show(element: Element, html: string): void {
    const next = this.lastRendered?.renderer.piecesOf(html) ? this.lastRendered : null;
    if (next !== this.shown) {
      if (this.shown) this.shown.kept = Array.from(element.childNodes);
      const fragment = element.ownerDocument.createDocumentFragment();
      for (const node of next?.kept ?? []) fragment.appendChild(node);
      element.replaceChildren(fragment);
      if (next) next.kept = null;
      this.shown = next;
    }
    (next?.body ?? this.plain).show(element, html);
  }
}
