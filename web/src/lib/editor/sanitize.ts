// The sanitizers of everything that reaches the page from a document: preview HTML, and the SVG
// of equations and diagrams. Each profile has its own DOMPurify instance, so a hook of one never
// touches another.

import DOMPurify from 'dompurify';
import { pageGarbage, tagsIn } from '../shell/garbage';
import { RoundMemo } from '../document/memo';
import { scopedStyleSheet } from './style-sheet';

const PREVIEW_TAGS = ['img', 'figure', 'figcaption', 'section'];
const PREVIEW_ATTRIBUTES = [
  'src', 'alt', 'class', 'data-src-start', 'data-src-end', 'data-tex', 'data-display',
  'data-pending', 'data-source', 'data-number', 'data-row-numbers', 'data-row-labels',
  'data-preamble', 'data-eq-ref', 'data-missing', 'title', 'data-anchor', 'data-kind',
  'data-diagram',
];
// Attributes that open a box in the page's top layer (a popover, a modal dialog opened by a
// button's command): drawn over the whole window, whatever box holds the document.
const TOP_LAYER_ATTRIBUTES = ['popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor'];
// DOMPurify's own list of schemes with blob: added (pasted and local images), and anything that
// does not start with a scheme (relative paths, fragments).
const PREVIEW_URI_PATTERN =
  /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
// A `use` element may only point inside its own picture.
const LOCAL_REFERENCE = /^#[A-Za-z][A-Za-z0-9_:.-]*$/;

type Purifier = ReturnType<typeof DOMPurify>;

function newPurifier(): Purifier {
  return DOMPurify(globalThis.window as unknown as Parameters<typeof DOMPurify>[0]);
}

// A document's style sheet is parsed and written anew, scoped to the element that holds its
// `style` element (the document for a block of its own, or the picture of an inline SVG), and
// without the rules that are global to the page (font faces, keyframes, imports). What keeps it
// off the window's own controls is the box the document is shown in (document-box.ts).
function scopeStyleSheets(node: Node, data: { tagName: string }): void {
  if (data.tagName === 'style') node.textContent = scopedStyleSheet(node.textContent ?? '');
}

// Sanitized together, pieces are told apart by this rule, which the profile keeps as written.
const PIECE_BREAK = `<hr title="sorvane-piece-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}">`;

/**
 * The sanitizers of one owner (a preview, an export): a DOMPurify instance per profile, each made
 * on first use. The methods are bound, so they can be handed on as functions.
 */
export class Sanitizer {
  private htmlPurifier: Purifier | null = null;
  private svgPurifier: Purifier | null = null;
  private diagramPurifier: Purifier | null = null;

  // The preview's profile is set once: parsing a configuration on every call costs more than
  // sanitizing a small block.
  private previewPurifier(): Purifier {
    if (!this.htmlPurifier) {
      this.htmlPurifier = newPurifier();
      this.htmlPurifier.setConfig({
        // Every piece parses as page content, so a `<style>` block at the very start of a piece
        // is treated as it is further down rather than lifted into the document head and lost.
        FORCE_BODY: true,
        ADD_TAGS: PREVIEW_TAGS,
        ADD_ATTR: PREVIEW_ATTRIBUTES,
        FORBID_ATTR: TOP_LAYER_ATTRIBUTES,
        ALLOWED_URI_REGEXP: PREVIEW_URI_PATTERN,
      });
      this.htmlPurifier.addHook('uponSanitizeElement', scopeStyleSheets);
    }
    return this.htmlPurifier;
  }

  private mathSvgPurifier(): Purifier {
    if (!this.svgPurifier) {
      this.svgPurifier = newPurifier();
      this.svgPurifier.setConfig({ USE_PROFILES: { svg: true, svgFilters: true }, ADD_TAGS: ['use'] });
      this.svgPurifier.addHook('uponSanitizeElement', scopeStyleSheets);
      this.svgPurifier.addHook('uponSanitizeAttribute', (node, data) => {
        if (node.nodeName.toLowerCase() !== 'use') return;
        if ((data.attrName === 'href' || data.attrName === 'xlink:href') && !LOCAL_REFERENCE.test(data.attrValue)) {
          data.keepAttr = false;
        }
      });
    }
    return this.svgPurifier;
  }

  /** Sanitizes preview HTML with the preview's profile. */
  readonly previewHtml = (html: string): string => {
    // The sanitizer parses the HTML into a document of its own, which it lets go of at once.
    pageGarbage.letGo(tagsIn(html));
    return this.previewPurifier().sanitize(html) as string;
  };

  /**
   * Sanitizes the pieces of one preview with the preview's profile; answers one clean piece per
   * piece, in order. Each piece must close every element it opens (`openElementsAfter`), so that
   * it parses alone as it does in the page. Pieces that `memory` holds from the previous call are
   * answered from it (a keystroke changes one block), and the others are sanitized in one pass.
   */
  readonly previewPieces = (pieces: readonly string[], memory: RoundMemo<string, string> = new RoundMemo()): string[] => {
    memory.nextRound();
    const missing = [...new Set(pieces.filter((piece) => !memory.has(piece)))];
    if (missing.length > 0) {
      let clean = this.previewHtml(missing.join(PIECE_BREAK)).split(PIECE_BREAK);
      // Only a text that forged the break could split differently; then each piece goes alone.
      if (clean.length !== missing.length) clean = missing.map(this.previewHtml);
      missing.forEach((piece, i) => memory.set(piece, clean[i]));
    }
    return pieces.map((piece) => memory.get(piece, () => this.previewHtml(piece)));
  };

  /** SVG text of an equation or diagram, cleaned for insertion into the page. */
  readonly mathSvg = (svg: string): string => {
    pageGarbage.letGo(tagsIn(svg));
    return this.mathSvgPurifier().sanitize(svg) as string;
  };

  /** The library's diagram SVG, with its style elements kept until the styles are inlined. */
  readonly diagramSvg = (svg: string): string => {
    this.diagramPurifier ??= newPurifier();
    pageGarbage.letGo(tagsIn(svg));
    return this.diagramPurifier.sanitize(svg, {
      USE_PROFILES: { svg: true, svgFilters: true },
      ADD_TAGS: ['style'],
    }) as string;
  };
}
