// Diagrams from fenced `mermaid` blocks, rendered into self-contained SVG: the library is loaded
// on first use, renders run one at a time, results are cached by source, and the SVG is made to
// stand alone (text instead of HTML labels, styles written as attributes, a white plate, a size).
//
// The library draws and measures in a frame of its own, an empty same-origin document that holds
// nothing but the page's font faces. In the page's own document each stylesheet it adds and each
// label it measures would have the web view restyle and lay out the whole preview, thousands of
// typeset equations, several times per diagram.

import { timeStep, recordStep } from '../timings';
import frameScript from './diagram-frame?worker&url';
import { LazyLibrary, SerialQueue } from './lazy-library';
import { BudgetMemo } from '../document/memo';
import { Sanitizer } from './sanitize';
import type { SvgImage } from '../document/types';

export const DIAGRAM_MESSAGES = {
  unreadable: 'the diagram renderer produced an unreadable SVG',
  noSvg: 'the diagram renderer produced no SVG',
  noSize: 'the diagram has no size',
} as const;

const FONT_FAMILY = '"Fira Sans", sans-serif';
const LINE_HEIGHT = 1.2 * 16;
const SVG_NS = 'http://www.w3.org/2000/svg';
const INLINED_PROPERTIES = [
  'fill', 'fill-opacity', 'fill-rule', 'stroke', 'stroke-width', 'stroke-opacity', 'stroke-dasharray',
  'stroke-linecap', 'stroke-linejoin', 'opacity', 'font-family', 'font-size', 'font-weight',
  'font-style', 'text-anchor', 'dominant-baseline', 'alignment-baseline',
];

interface DiagramLibrary {
  initialize(settings: object): void;
  render(id: string, source: string): Promise<{ svg: string }>;
}

interface LoadedLibrary {
  mermaid: DiagramLibrary;
  /** The document the library draws in, where its pictures are finished too. */
  document: Document;
  /** How many pictures it was asked for: their ids must be unique on the page. */
  asked: number;
  /** Takes the library's frame out of the page, so that all it holds can be collected. */
  unload?: () => void;
}

// The library's settings, its element ids and its renders are global to the page: one library
// and one order of renders serve every preview. Pictures are kept by source.
const library = new LazyLibrary(loadLibraryInFrame);
const renders = new SerialQueue();

// The library and its frame hold tens of megabytes (its code, its parsers, its drawing state)
// that a document's few diagrams need only while they are drawn: once no render has been asked
// for this long, the frame is let go, and the next diagram to draw loads it again. A writer
// editing a diagram keeps it loaded; pictures already drawn stay cached by source.
export const DIAGRAM_LIBRARY_REST_MS = 10_000;
let rendering = 0;
let restTimer: ReturnType<typeof setTimeout> | null = null;

function letLibraryRest(): void {
  restTimer = null;
  if (rendering > 0) return;
  const loaded = library.peek();
  library.forget();
  void loaded?.then((held) => held.unload?.(), () => undefined);
}
const pictures = new Map<string, Promise<SvgImage>>();
const sanitizer = new Sanitizer();

// Pictures drawn before, kept in the page's local storage from one session to the next, so that
// a document restored at start shows its diagrams without loading the library: its code and
// what it allocates while drawing stay in the web view's memory long after the frame is let go.
// They count only for the build that drew them (the frame's script and this module, both named
// by their content), and are kept up to a budget of SVG text, the least recently used going first.
export const STORED_DIAGRAMS_KEY = 'sorvane.diagram-pictures';
const STORED_DIAGRAMS_BUDGET = 2 * 1024 * 1024;
const DRAWING_BUILD = `${frameScript}\n${import.meta.url}`;

interface StoredDiagrams {
  build: string;
  /** The pictures by language and source, least recently shown first. */
  pictures: [string, SvgImage][];
}

let stored: BudgetMemo<string, SvgImage> | null = null;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// A stored entry is shown as a picture drawn now would be: SVG text and a size (publishing
// scales and uploads the picture by it).
const isPicture = (image: SvgImage | undefined): image is SvgImage =>
  typeof image?.svg === 'string' && [image.width, image.height].every((side) => Number.isFinite(side) && side > 0);

function storedPictures(): BudgetMemo<string, SvgImage> {
  if (stored) return stored;
  stored = new BudgetMemo(STORED_DIAGRAMS_BUDGET, (image) => image.svg.length);
  try {
    const value = JSON.parse(storage()?.getItem(STORED_DIAGRAMS_KEY) ?? 'null') as StoredDiagrams | null;
    if (value?.build === DRAWING_BUILD && Array.isArray(value.pictures)) {
      for (const [key, image] of value.pictures) {
        if (typeof key === 'string' && isPicture(image)) stored.set(key, image);
      }
    }
  } catch {
    // An unreadable entry counts as none; the next picture drawn replaces it.
  }
  return stored;
}

function keepPicture(key: string, image: SvgImage): void {
  const kept = storedPictures();
  kept.set(key, image);
  const value: StoredDiagrams = { build: DRAWING_BUILD, pictures: kept.entries() };
  try {
    storage()?.setItem(STORED_DIAGRAMS_KEY, JSON.stringify(value));
  } catch {
    // A full storage keeps nothing: the pictures are drawn again next time.
  }
}

const LIBRARY_SETTINGS = {
  startOnLoad: false,
  securityLevel: 'strict',
  theme: 'neutral',
  fontFamily: FONT_FAMILY,
  themeVariables: { fontFamily: FONT_FAMILY, useGradient: false },
  htmlLabels: false,
  flowchart: { htmlLabels: false },
  suppressErrorRendering: true,
};

// The page's font faces, so that labels are measured in the fonts the page draws them with.
function fontFaceRules(): string {
  const rules: string[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    let list: CSSRuleList;
    try {
      list = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of Array.from(list)) if (rule.type === CSSRule.FONT_FACE_RULE) rules.push(rule.cssText);
  }
  return rules.join('\n');
}

// The frame serves every diagram drawn until the library rests (see DIAGRAM_LIBRARY_REST_MS).
async function loadLibraryInFrame(): Promise<LoadedLibrary> {
  const start = performance.now();
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.style.cssText = 'position:fixed;left:-100000px;top:0;width:2000px;height:1000px;border:0;pointer-events:none;';
  document.body.append(frame);
  const frameWindow = frame.contentWindow as (Window & { sorvaneDiagramLibrary?: DiagramLibrary }) | null;
  const frameDocument = frame.contentDocument;
  if (!frameWindow || !frameDocument) {
    frame.remove();
    throw new Error('the diagram frame has no document');
  }
  const fonts = frameDocument.createElement('style');
  fonts.textContent = fontFaceRules();
  frameDocument.head.append(fonts);
  await new Promise<void>((resolve, reject) => {
    const script = frameDocument.createElement('script');
    script.type = 'module';
    script.src = new URL(frameScript, document.baseURI).href;
    script.addEventListener('load', () => resolve());
    script.addEventListener('error', () => reject(new Error('the diagram library could not be loaded')));
    frameDocument.head.append(script);
  }).catch((error: unknown) => {
    frame.remove();
    throw error;
  });
  const mermaid = frameWindow.sorvaneDiagramLibrary;
  if (!mermaid) {
    frame.remove();
    throw new Error('the diagram library could not be loaded');
  }
  mermaid.initialize(LIBRARY_SETTINGS);
  await frameDocument.fonts?.load(`16px ${FONT_FAMILY}`);
  recordStep('diagram library load', start);
  return { mermaid, document: frameDocument, asked: 0, unload: () => frame.remove() };
}

/** Loads the library from elsewhere from now on (the tests stand one in), forgetting any loaded one. */
export function setDiagramLibraryLoader(load: () => Promise<LoadedLibrary>): void {
  library.loadWith(load);
}

/** "mermaid: " and the first and last non-empty lines of the library's message. */
function libraryError(error: unknown): Error {
  const message = error instanceof Error ? error.message : String(error);
  const lines = message.split('\n').map((line) => line.trim()).filter((line) => line !== '');
  const summary = lines.length === 0 ? 'invalid diagram' : lines.length === 1 ? lines[0] : `${lines[0]} ${lines[lines.length - 1]}`;
  return new Error(`mermaid: ${summary}`);
}

function numberAttribute(element: Element, name: string): number {
  const value = Number.parseFloat(element.getAttribute(name) ?? '');
  return Number.isFinite(value) ? value : 0;
}

/** Replaces every HTML label by SVG text, one centred line per line of the label. */
function replaceForeignObjects(svg: Element): void {
  for (const foreign of Array.from(svg.getElementsByTagNameNS(SVG_NS, 'foreignObject'))) {
    const x = numberAttribute(foreign, 'x');
    const y = numberAttribute(foreign, 'y');
    const width = numberAttribute(foreign, 'width');
    const height = numberAttribute(foreign, 'height');
    const copy = foreign.cloneNode(true) as Element;
    for (const br of Array.from(copy.getElementsByTagName('br'))) br.replaceWith('\n');
    const lines = (copy.textContent ?? '').split('\n').map((line) => line.trim()).filter((line) => line !== '');
    const text = svg.ownerDocument.createElementNS(SVG_NS, 'text');
    text.setAttribute('text-anchor', 'middle');
    text.setAttribute('dominant-baseline', 'central');
    lines.forEach((line, index) => {
      const span = svg.ownerDocument.createElementNS(SVG_NS, 'tspan');
      span.setAttribute('x', String(x + width / 2));
      span.setAttribute('y', String(y + height / 2 + (index - (lines.length - 1) / 2) * LINE_HEIGHT));
      span.textContent = line;
      text.append(span);
    });
    foreign.replaceWith(text);
  }
}

/** Writes the computed styles of every element as presentation attributes and drops the CSS. */
function inlineStyles(svg: SVGSVGElement): void {
  const view = svg.ownerDocument.defaultView ?? window;
  const elements = [svg, ...Array.from(svg.querySelectorAll('*'))];
  const computed = elements.map((element) => {
    const style = view.getComputedStyle(element);
    return {
      values: INLINED_PROPERTIES.map((name) => [name, style.getPropertyValue(name)] as const),
      hidden: style.getPropertyValue('display') === 'none',
    };
  });
  elements.forEach((element, index) => {
    if (element.localName === 'style') return;
    for (const [name, value] of computed[index].values) if (value) element.setAttribute(name, value);
    if (computed[index].hidden) element.setAttribute('display', 'none');
    element.removeAttribute('style');
    element.removeAttribute('class');
  });
  for (const style of Array.from(svg.querySelectorAll('style'))) style.remove();
}

const XLINK_DECLARATION = /^\s*<svg\b[^>]*\sxmlns:xlink\s*=/;

// The library writes the links of a diagram's click directives with the `xlink:` prefix but
// leaves the prefix undeclared, which no XML parser reads; the declaration goes on the root.
function withXlinkNamespace(svgText: string): string {
  if (!svgText.includes('xlink:') || XLINK_DECLARATION.test(svgText)) return svgText;
  return svgText.replace(/^(\s*<svg\b)/, '$1 xmlns:xlink="http://www.w3.org/1999/xlink"');
}

/**
 * Turns the library's SVG text into a self-contained picture with its size, working in `place`
 * (the library's frame; the page's document by default).
 */
export function finishDiagramSvg(svgText: string, place: Document = document): SvgImage {
  const parsed = new DOMParser().parseFromString(withXlinkNamespace(svgText), 'image/svg+xml');
  const root = parsed.documentElement;
  if (parsed.getElementsByTagName('parsererror').length > 0 || root.localName !== 'svg') {
    throw new Error(DIAGRAM_MESSAGES.unreadable);
  }
  replaceForeignObjects(root);
  const clean = sanitizer.diagramSvg(new XMLSerializer().serializeToString(root));

  // The diagram's stylesheet applies inside a shadow tree of its own, so it reaches nothing else
  // of the document it is finished in.
  const holder = place.createElement('div');
  holder.setAttribute('aria-hidden', 'true');
  holder.style.cssText = 'position:fixed;left:-100000px;top:0;width:2000px;pointer-events:none;';
  const tree = holder.attachShadow({ mode: 'open' });
  place.body.append(holder);
  try {
    tree.innerHTML = clean;
    const svg = tree.querySelector('svg');
    if (!svg) throw new Error(DIAGRAM_MESSAGES.noSvg);
    inlineStyles(svg);
    const box = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
    const [, , width, height] = box;
    if (box.length !== 4 || !box.every(Number.isFinite) || !(width > 0) || !(height > 0)) {
      throw new Error(DIAGRAM_MESSAGES.noSize);
    }
    svg.setAttribute('width', `${width}px`);
    svg.setAttribute('height', `${height}px`);
    svg.removeAttribute('role');
    const plate = place.createElementNS(SVG_NS, 'rect');
    plate.setAttribute('x', String(box[0]));
    plate.setAttribute('y', String(box[1]));
    plate.setAttribute('width', String(width));
    plate.setAttribute('height', String(height));
    plate.setAttribute('fill', '#FFFFFF');
    svg.prepend(plate);
    return { svg: new XMLSerializer().serializeToString(svg), width, height };
  } finally {
    holder.remove();
  }
}

async function renderNow(source: string): Promise<SvgImage> {
  const loaded = await library.get();
  let svg: string;
  try {
    const start = performance.now();
    svg = (await loaded.mermaid.render(`sorvane-diagram-${++loaded.asked}`, source)).svg;
    recordStep('diagram render', start);
  } catch (error) {
    throw libraryError(error);
  }
  return timeStep('diagram finish', () => finishDiagramSvg(svg, loaded.document));
}

/**
 * The picture of a diagram. Renders run one at a time in request order; an equal request shares
 * the cached promise, and a failure leaves the cache so that the next request tries again.
 */
export function renderDiagram(language: string, source: string): Promise<SvgImage> {
  const key = `${language}\n${source}`;
  const cached = pictures.get(key);
  if (cached) return cached;
  const earlier = storedPictures().get(key);
  if (earlier) {
    const shown = Promise.resolve(earlier);
    pictures.set(key, shown);
    return shown;
  }
  rendering += 1;
  if (restTimer !== null) clearTimeout(restTimer);
  restTimer = null;
  const result = renders.run(() => renderNow(source));
  const settle = () => {
    rendering -= 1;
    if (rendering === 0) restTimer = setTimeout(letLibraryRest, DIAGRAM_LIBRARY_REST_MS);
  };
  result.then(settle, settle);
  result.then((image) => keepPicture(key, image), () => undefined);
  pictures.set(key, result);
  result.catch(() => {
    if (pictures.get(key) === result) pictures.delete(key);
  });
  return result;
}

/** Renders every pending diagram placeholder under the root; results for removed ones are dropped. */
export async function hydrateDiagrams(root: Element, sanitizeSvg: (svg: string) => string): Promise<void> {
  const pending = Array.from(root.querySelectorAll<HTMLElement>('[data-diagram][data-pending]'));
  await Promise.all(
    pending.map(async (element) => {
      const language = element.getAttribute('data-diagram') ?? '';
      const source = element.textContent ?? '';
      try {
        const image = await renderDiagram(language, source);
        if (!element.isConnected) return;
        element.innerHTML = sanitizeSvg(image.svg);
        element.removeAttribute('data-pending');
      } catch (error) {
        if (!element.isConnected) return;
        element.removeAttribute('data-pending');
        element.setAttribute('data-error', 'true');
        element.textContent = error instanceof Error ? error.message : String(error);
      }
    }),
  );
}
