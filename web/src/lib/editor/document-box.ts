// A document's HTML is shown in a box of its own: the shadow tree of a host element. Every view
// that shows a document's HTML (the live preview, an old version, a diff's preview) shows it here.
//
// A style sheet inside a shadow tree matches only the elements of that tree, so nothing a
// document's style names (the window's title bar, `html:has(…)`, `:not(…)`, `body::after`)
// reaches the page: there is no selector to rewrite. What the tree can still reach is its host,
// through `:host` rules and through fixed positions, which the host's containing block places.
// So the host always stands inside a box of the page's that the document cannot style (a page
// of the preview's stack, a view's `.rendered` box) with layout and paint containment: that box
// is the containing block of everything fixed inside it, and clips all of it to its own edges.
// The tree holds the preview's style sheet and one element, `.preview-document`, which holds the
// document.

import previewCss from './preview.css?inline';
import mathCss from './math/math.css?inline';
import scienceCss from './science/science.css?inline';
import { codeHighlightRules } from '../document/highlight';
import { elementsIn, pageGarbage } from '../shell/garbage';

/** The class of the element in a document box's shadow tree that holds the document. */
export const DOCUMENT_CLASS = 'preview-document';

const DOCUMENT_CSS = [previewCss, mathCss, scienceCss, codeHighlightRules(`.${DOCUMENT_CLASS}`)].join('\n');

/**
 * The element that holds a document in `host`'s box, made with the box on first use. The host
 * must stand inside a box of the page's with layout and paint containment (see above). The
 * element belongs to the host: it stays while the host lives.
 */
export function documentBody(host: HTMLElement): HTMLElement {
  const existing = host.shadowRoot?.lastElementChild;
  if (existing?.classList.contains(DOCUMENT_CLASS)) return existing as HTMLElement;
  const tree = host.shadowRoot ?? host.attachShadow({ mode: 'open' });
  // The preview's sheet comes first in the tree: where a rule of the document and one of the
  // preview are equally specific, the document's, coming later, wins. (The engine parses equal
  // sheets once.)
  const style = host.ownerDocument.createElement('style');
  style.textContent = DOCUMENT_CSS;
  const body = host.ownerDocument.createElement('div');
  body.className = DOCUMENT_CLASS;
  tree.replaceChildren(style, body);
  return body;
}

/** Shows sanitized document HTML in `host`'s box (see `documentBody`), in place of what it showed. */
export function showDocumentHtml(host: HTMLElement, html: string): void {
  const body = documentBody(host);
  pageGarbage.letGo(elementsIn(body.childNodes));
  body.innerHTML = html;
}
