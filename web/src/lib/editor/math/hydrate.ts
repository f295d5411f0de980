// Fills the preview's equation placeholders with typeset SVG. Pictures are cached by TeX, display
// flag and preamble only; numbers are added after insertion, so an edit that only renumbers
// equations never typesets anything again. Pictures typeset in an earlier session are taken from
// the kept pictures before anything is typeset.

import { timeStep, recordStep } from '../../timings';
import { MathJaxError } from './errors';
import { equationRowBaselines, type RowBaselines } from './geometry';
import { renderTexSvg } from './mathjax';
import { typesettingErrors } from '../../document/math/messages';
import { BudgetMemo } from '../../document/memo';
import { keptEquations } from './kept-pictures';
import { equationKey } from '../../document/math/numbering';
import { pushAll } from '../../arrays';
import { pageGarbage, tagsIn } from '../../shell/garbage';

interface CachedPicture {
  svg: string;
  /** Row baselines, measured once on first use. */
  rows?: RowBaselines | null;
}

/** A picture parsed for a document, cloned at every insertion: far cheaper than parsing again. */
interface ParsedPicture {
  fragment: DocumentFragment;
  document: Document;
  size: number;
}

// Typing inside a formula makes a new picture at every keystroke, so
// over a long session the drafts would pile up: the cache keeps pictures up to a budget of SVG
// text, far above what any one document shows (a few kilobytes per equation).
const PICTURE_BUDGET = 8 * 1024 * 1024;
const pictures = new BudgetMemo<string, CachedPicture>(PICTURE_BUDGET, (picture) => picture.svg.length);
// A parsed picture costs the web view many times its text: an element with its attributes for
// every group and glyph, and each outline parsed from its path. Only the pictures inserted last
// are kept parsed, up to this much of their SVG text; the others are parsed again when next shown.
const PARSED_BUDGET = 1024 * 1024;
const parsedPictures = new BudgetMemo<CachedPicture, ParsedPicture>(PARSED_BUDGET, (parsed) => parsed.size);

/** How many typeset pictures are kept parsed (for diagnostics and tests). */
export function parsedEquationCount(): number {
  return parsedPictures.size;
}

/** How many typeset pictures the page holds (for diagnostics and tests). */
export function cachedEquationCount(): number {
  return pictures.size;
}

/** The key a picture is cached and kept by: what decides it beside the typesetting build. */
export function pictureKey(tex: string, display: boolean, preamble: string): string {
  return equationKey({ tex, display, preamble });
}

function elementKey(element: Element): string {
  return pictureKey(
    element.getAttribute('data-tex') ?? '',
    element.getAttribute('data-display') === 'true',
    element.getAttribute('data-preamble') ?? '',
  );
}

/**
 * Whether the picture of `key` can be shown without typesetting (the page holds it, or it was
 * kept from an earlier session); null while the kept pictures are still being looked up.
 */
export function pictureShownWithoutTypesetting(key: string): boolean | null {
  return pictures.has(key) || keptEquations().holds(key);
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
  const parsed = parsedPictures.get(picture);
  if (parsed && parsed.document === element.ownerDocument) return parsed.fragment;
  const template = element.ownerDocument.createElement('template');
  template.innerHTML = picture.svg;
  // Kept parsed for a while, then let go of for the pictures inserted since.
  pageGarbage.letGo(tagsIn(picture.svg));
  parsedPictures.set(picture, { fragment: template.content, document: element.ownerDocument, size: picture.svg.length });
  return template.content;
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

// The page stays free for input and drawing between slices of typesetting this long (ms).
const SLICE_MS = 40;
const SLICE_PICTURES = 32;

// Hands the page back for a moment: input, timers and a frame may run before the work goes on.
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Whether the element shows in the window now. Read for every element at once before anything
// is written, so the page lays out once.
function inView(element: Element, height: number, width: number): boolean {
  const box = element.getBoundingClientRect();
  return (box.width > 0 || box.height > 0) && box.bottom > 0 && box.top < height && box.right > 0 && box.left < width;
}

type Outcome = { element: HTMLElement; picture: CachedPicture } | { element: HTMLElement; error: unknown };

// Writes a slice's results into the page in one go, with no layout read in between.
function showOutcomes(outcomes: Outcome[]): void {
  for (const outcome of outcomes) {
    if (!outcome.element.isConnected) continue;
    if ('picture' in outcome) insertPicture(outcome.element, outcome.picture);
    else showError(outcome.element, outcome.error);
  }
  outcomes.length = 0;
}

const PENDING = '[data-tex][data-pending]';

// The pending equations under `root`, or in and under each of the elements `root` lists.
function pendingIn(root: ParentNode | readonly Element[]): HTMLElement[] {
  if (!Array.isArray(root)) return Array.from((root as ParentNode).querySelectorAll<HTMLElement>(PENDING));
  const found: HTMLElement[] = [];
  for (const element of root as readonly Element[]) {
    if (element.matches(PENDING)) found.push(element as HTMLElement);
    pushAll(found, element.querySelectorAll<HTMLElement>(PENDING));
  }
  return found;
}

// At most this many pending elements are filled at once.
const AT_ONCE = 64;

/**
 * Fills at once the pending elements under `root` whose pictures are typeset already (the blocks
 * a keystroke rebuilt hold the same formulas, or nearly all of them), so the page draws them
 * typeset in the same frame as the new blocks; the others, and all of them when there are many,
 * are left to `hydrateEquations`.
 */
export function showCachedEquations(root: ParentNode | readonly Element[]): void {
  const pending = pendingIn(root);
  // Many at once are a long text's first blocks: typeset in view first and in slices instead.
  if (pending.length > AT_ONCE) return;
  for (const element of pending) {
    const picture = pictures.get(elementKey(element));
    if (picture) insertPicture(element, picture);
  }
}

/**
 * Typesets every pending element under `root` that carries `data-tex`, passing each picture
 * through `sanitize` before it enters the page: the equations in view first, then the rest in
 * document order, in short slices that leave the page free in between. Each slice's pictures go
 * into the page together. Elements that left the page meanwhile are skipped (a newer preview
 * replaced them); a picture typeset for one still goes into the cache. Once `current` answers
 * false, what this call typeset goes in and the rest is left to the newer hydration.
 */
export async function hydrateEquations(
  root: ParentNode | readonly Element[],
  sanitize: (svg: string) => string,
  current: () => boolean = () => true,
): Promise<void> {
  // Equations of blocks that the preview kept from its last render are typeset already.
  const pending = pendingIn(root);
  if (pending.length === 0) return;
  const view = pending[0].ownerDocument.defaultView;
  const height = view?.innerHeight ?? 0;
  const width = view?.innerWidth ?? 0;
  const shown = pending.map((element) => inView(element, height, width));
  const order = [...pending.filter((_, i) => shown[i]), ...pending.filter((_, i) => !shown[i])];
  const firstView = shown.filter(Boolean).length;
  const keys = new Map(order.map((element) => [element, elementKey(element)]));
  // One read for every picture kept from an earlier session that the page does not hold.
  const kept = keptEquations();
  const earlier = await kept.take([...keys.values()].filter((key) => !pictures.has(key)));
  const outcomes: Outcome[] = [];
  let sliceStart = performance.now();
  for (const [index, element] of order.entries()) {
    // A newer hydration of the preview takes over what is still pending.
    if (!current()) break;
    if (!element.isConnected || !element.hasAttribute('data-pending')) continue;
    const key = keys.get(element) ?? elementKey(element);
    let picture = pictures.get(key);
    const before = picture ? undefined : earlier.get(key);
    if (before && 'error' in before) {
      outcomes.push({ element, error: new MathJaxError(before.error) });
      continue;
    }
    if (before) {
      picture = { svg: timeStep('sanitize picture', () => sanitize(before.svg)) };
      pictures.set(key, picture);
    }
    if (!picture) {
      try {
        const start = performance.now();
        const tex = element.getAttribute('data-tex') ?? '';
        const display = element.getAttribute('data-display') === 'true';
        const svg = await renderTexSvg(tex, display, element.getAttribute('data-preamble') ?? '');
        recordStep('typeset', start);
        // MathJax built the picture in elements of the page's document, and let go of them.
        pageGarbage.letGo(tagsIn(svg));
        picture = { svg: timeStep('sanitize picture', () => sanitize(svg)) };
        pictures.set(key, picture);
        kept.keep(key, { svg });
      } catch (error) {
        // What MathJax said of the formula holds for the same build next time; a failed load does not.
        if (error instanceof MathJaxError && error.message !== typesettingErrors.load) kept.keep(key, { error: error.message });
        outcomes.push({ element, error });
        continue;
      }
    }
    outcomes.push({ element, picture });
    // What is in view goes in at once; the rest waits for the end of its slice. Pictures found
    // in the cache come fast, but each costs the page its insertion and layout: a slice holds a
    // few dozen at most.
    if (index + 1 >= firstView && (performance.now() - sliceStart >= SLICE_MS || outcomes.length >= SLICE_PICTURES)) {
      timeStep('insert picture', () => showOutcomes(outcomes));
      // A long hydration writes what it typeset slice by slice, so that an early close loses little.
      void kept.flushPictures();
      await yieldToPage();
      sliceStart = performance.now();
    }
  }
  timeStep('insert picture', () => showOutcomes(outcomes));
}
