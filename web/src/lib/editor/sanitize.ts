// The sanitizers of everything that reaches the page from a document: preview HTML, and the SVG
// of equations and diagrams. Each profile has its own DOMPurify instance, so a hook of one never
// touches another.

import DOMPurify from 'dompurify';

const PREVIEW_TAGS = ['img', 'figure', 'figcaption', 'section'];
const PREVIEW_ATTRIBUTES = [
  'src', 'alt', 'class', 'data-src-start', 'data-src-end', 'data-tex', 'data-display',
  'data-pending', 'data-source', 'data-number', 'data-row-numbers', 'data-row-labels',
  'data-preamble', 'data-eq-ref', 'data-missing', 'title', 'data-anchor', 'data-kind',
  'data-diagram',
];
// DOMPurify's own list of schemes with blob: added (pasted and local images), and anything that
// does not start with a scheme (relative paths, fragments).
const PREVIEW_URI_PATTERN =
  /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
// A `use` element may only point inside its own picture.
const LOCAL_REFERENCE = /^#[A-Za-z][A-Za-z0-9_:.-]*$/;

type Purifier = ReturnType<typeof DOMPurify>;
let htmlPurifier: Purifier | null = null;
let svgPurifier: Purifier | null = null;

function newPurifier(): Purifier {
  return DOMPurify(globalThis.window as unknown as Parameters<typeof DOMPurify>[0]);
}

function previewPurifier(): Purifier {
  htmlPurifier ??= newPurifier();
  return htmlPurifier;
}

function mathSvgPurifier(): Purifier {
  if (!svgPurifier) {
    svgPurifier = newPurifier();
    svgPurifier.addHook('uponSanitizeAttribute', (node, data) => {
      if (node.nodeName.toLowerCase() !== 'use') return;
      if ((data.attrName === 'href' || data.attrName === 'xlink:href') && !LOCAL_REFERENCE.test(data.attrValue)) {
        data.keepAttr = false;
      }
    });
  }
  return svgPurifier;
}

/** Sanitizes preview HTML with the preview's profile. */
export function sanitizePreviewHtml(html: string): string {
  return previewPurifier().sanitize(html, {
    ADD_TAGS: PREVIEW_TAGS,
    ADD_ATTR: PREVIEW_ATTRIBUTES,
    ALLOWED_URI_REGEXP: PREVIEW_URI_PATTERN,
  }) as string;
}

/** SVG text of an equation or diagram, cleaned for insertion into the page. */
export function sanitizeMathSvg(svg: string): string {
  return mathSvgPurifier().sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_TAGS: ['use'],
  }) as string;
}

let diagramPurifier: Purifier | null = null;

/** The library's diagram SVG, with its style elements kept until the styles are inlined. */
export function sanitizeDiagramSvg(svg: string): string {
  diagramPurifier ??= newPurifier();
  return diagramPurifier.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_TAGS: ['style'],
  }) as string;
}
