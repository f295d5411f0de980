// Fills the preview's equation placeholders with typeset SVG. Pictures are cached by TeX, display
// flag and preamble only; numbers are added after insertion, so an edit that only renumbers
// equations never typesets anything again.

import { MathJaxError } from './errors';
import { equationRowBaselines, type RowBaselines } from './geometry';
import { renderTexSvg } from './mathjax';
import { typesettingErrors } from './messages';
import { equationKey } from './numbering';

interface CachedPicture {
  svg: string;
  /** The picture parsed once; every insertion clones it, which is far cheaper than parsing. */
  parsed?: DocumentFragment;
  parsedFor?: Document;
  /** Row baselines, measured once on first use. */
  rows?: RowBaselines | null;
}

// Least recently used first. Typing inside a formula makes a new picture at every keystroke, so
// over a long session the drafts would pile up: the cache keeps pictures up to a budget of SVG
// text, far above what any one document shows (a few kilobytes per equation).
const pictures = new Map<string, CachedPicture>();
const PICTURE_BUDGET = 8 * 1024 * 1024;
let pictureChars = 0;

/** How many typeset pictures the page holds (for diagnostics and tests). */
export function cachedEquationCount(): number {
  return pictures.size;
}

function cachedPicture(key: string): CachedPicture | undefined {
  const picture = pictures.get(key);
  if (picture) {
    pictures.delete(key);
    pictures.set(key, picture);
  }
  return picture;
}

function keepPicture(key: string, picture: CachedPicture): void {
  pictures.set(key, picture);
  pictureChars += picture.svg.length;
  for (const [oldest, old] of pictures) {
    if (pictureChars <= PICTURE_BUDGET || oldest === key) break;
    pictures.delete(oldest);
    pictureChars -= old.svg.length;
  }
}

// A JSON array of strings (other entries count as null); anything else means no entries.
function readRowList(text: string | null): (string | null)[] | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.map((entry) => (typeof entry === 'string' ? entry : null)) : null;
  } catch {
    return null;
  }
}

function numberSpan(element: Element, text: string): HTMLElement {
  const span = element.ownerDocument.createElement('span');
  span.className = 'mjx-eq-number';
  span.textContent = text;
  return span;
}

function parsedPicture(element: HTMLElement, picture: CachedPicture): DocumentFragment {
  if (!picture.parsed || picture.parsedFor !== element.ownerDocument) {
    const template = element.ownerDocument.createElement('template');
    template.innerHTML = picture.svg;
    picture.parsed = template.content;
    picture.parsedFor = element.ownerDocument;
  }
  return picture.parsed;
}

// A display equation's picture sits in a box of its own, so that a picture wider than the
// preview scrolls inside that box and never slides under the numbers beside it.
function insertPicture(element: HTMLElement, picture: CachedPicture): void {
  const svg = parsedPicture(element, picture).cloneNode(true);
  if (element.getAttribute('data-display') === 'true') {
    const body = element.ownerDocument.createElement('span');
    body.className = 'mjx-eq-body';
    body.appendChild(svg);
    element.replaceChildren(body);
  } else {
    element.replaceChildren(svg);
  }
  element.removeAttribute('data-pending');
  const number = element.getAttribute('data-number');
  if (number !== null) element.appendChild(numberSpan(element, number));
  const rowNumbers = readRowList(element.getAttribute('data-row-numbers'));
  if (!rowNumbers) return;
  const rowLabels = readRowList(element.getAttribute('data-row-labels')) ?? [];
  if (picture.rows === undefined) picture.rows = equationRowBaselines(picture.svg);
  const rows = picture.rows;
  rowNumbers.forEach((text, i) => {
    if (text === null) return;
    const span = numberSpan(element, text);
    const baseline = rows?.rows[i];
    if (rows && baseline !== undefined) {
      span.setAttribute('data-row', 'true');
      span.style.top = `${(baseline / rows.height) * 100}%`;
    }
    const label = rowLabels[i];
    if (label) span.id = `eq-${label}`;
    element.appendChild(span);
  });
}

function showError(element: HTMLElement, error: unknown): void {
  element.removeAttribute('data-pending');
  element.setAttribute('data-error', 'true');
  element.textContent =
    error instanceof MathJaxError
      ? error.message
      : typesettingErrors.other(error instanceof Error ? error.message : String(error));
}

/**
 * Typesets every pending element under `root` that carries `data-tex`, one after another in document
 * order, passing each picture through `sanitize` before it enters the page. Elements that left
 * the page meanwhile are skipped; their pictures still go into the cache.
 */
export async function hydrateEquations(root: ParentNode, sanitize: (svg: string) => string): Promise<void> {
  // Equations of blocks that the preview kept from its last render are typeset already.
  for (const element of Array.from(root.querySelectorAll<HTMLElement>('[data-tex][data-pending]'))) {
    const tex = element.getAttribute('data-tex') ?? '';
    const display = element.getAttribute('data-display') === 'true';
    const preamble = element.getAttribute('data-preamble') ?? '';
    const key = equationKey({ tex, display, preamble });
    let picture = cachedPicture(key);
    if (!picture) {
      try {
        picture = { svg: sanitize(await renderTexSvg(tex, display, preamble)) };
        keepPicture(key, picture);
      } catch (error) {
        if (element.isConnected) showError(element, error);
        continue;
      }
      if (!element.isConnected) continue;
    }
    insertPicture(element, picture);
  }
}
