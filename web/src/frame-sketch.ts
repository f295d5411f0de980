// The window's frame described for the program, which paints it at its next start from the
// moment the window maps until this page's first frame is on the screen (the web view takes about
// a second to start). The description is the filled and bordered boxes of the elements the first
// frame has, in their current colours and places, without text or pictures: what the program
// paints then looks like the frame this page draws at first, so that the hand-over shows nothing
// moving. It is sent after the first frame (which also ends the program's painting) and again
// once the theme or the layout changes.

/** [x, y, width, height, red, green, blue, alpha, radius], in the page's pixels. */
export type SketchBox = [number, number, number, number, number, number, number, number, number];

export interface FrameSketch {
  width: number;
  height: number;
  boxes: SketchBox[];
}

interface SketchTransport {
  framePainted?: (sketch: FrameSketch) => void;
}

// The program keeps at most 600 boxes; the frame has far fewer.
const MAX_BOXES = 600;

const round = (value: number) => Math.round(value * 100) / 100;

/** An opaque or translucent colour as [r, g, b, a], or null for none (transparent, a gradient). */
export function parseColour(text: string): [number, number, number, number] | null {
  const match = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)$/.exec(text.trim());
  if (!match) return null;
  let alpha = 1;
  if (match[4] !== undefined) alpha = match[4].endsWith('%') ? parseFloat(match[4]) / 100 : parseFloat(match[4]);
  const channel = (value: string) => Math.max(0, Math.min(255, Math.round(parseFloat(value))));
  const a = Math.max(0, Math.min(255, Math.round(alpha * 255)));
  if (a === 0) return null;
  return [channel(match[1]), channel(match[2]), channel(match[3]), a];
}

/** The boxes one element paints: its background, and its borders as thin boxes (or a ring). */
function boxesOf(element: Element, view: { width: number; height: number }): SketchBox[] {
  const rect = element.getBoundingClientRect();
  if (rect.width < 1 || rect.height < 1) return [];
  if (rect.right <= 0 || rect.bottom <= 0 || rect.left >= view.width || rect.top >= view.height) return [];
  const style = getComputedStyle(element);
  if (style.visibility !== 'visible' || style.display === 'none' || parseFloat(style.opacity) < 0.5) return [];
  const out: SketchBox[] = [];
  const box = (x: number, y: number, w: number, h: number, colour: number[], radius: number) =>
    out.push([round(x), round(y), round(w), round(h), colour[0], colour[1], colour[2], colour[3], round(radius)]);
  const radius = parseFloat(style.borderTopLeftRadius) || 0;
  const sides = (['Top', 'Right', 'Bottom', 'Left'] as const).map((side) => ({
    width: style.getPropertyValue(`border-${side.toLowerCase()}-style`) === 'none' ? 0 : parseFloat(style.getPropertyValue(`border-${side.toLowerCase()}-width`)) || 0,
    colour: parseColour(style.getPropertyValue(`border-${side.toLowerCase()}-color`)),
  }));
  const background = parseColour(style.backgroundColor);
  const ring = sides.every((s) => s.width > 0 && s.colour && s.colour.join() === sides[0].colour?.join() && s.width === sides[0].width);
  if (ring && radius > 0) {
    // A rounded box with one border all round: the border's colour, then the inside over it.
    const border = sides[0];
    box(rect.left, rect.top, rect.width, rect.height, border.colour!, radius);
    const inside = background ?? parseColour(getComputedStyle(document.body).backgroundColor);
    if (inside) box(rect.left + border.width, rect.top + border.width, rect.width - 2 * border.width, rect.height - 2 * border.width, inside, Math.max(0, radius - border.width));
    return out;
  }
  if (background) box(rect.left, rect.top, rect.width, rect.height, background, radius);
  const [top, right, bottom, left] = sides;
  if (top.colour && top.width) box(rect.left, rect.top, rect.width, top.width, top.colour, 0);
  if (bottom.colour && bottom.width) box(rect.left, rect.bottom - bottom.width, rect.width, bottom.width, bottom.colour, 0);
  if (left.colour && left.width) box(rect.left, rect.top, left.width, rect.height, left.colour, 0);
  if (right.colour && right.width) box(rect.right - right.width, rect.top, right.width, rect.height, right.colour, 0);
  return out;
}

/** The sketch of `elements` (in document order, so in painting order) over the body's ground. */
export function takeSketch(elements: readonly Element[]): FrameSketch {
  const view = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
  const boxes: SketchBox[] = [];
  const ground =
    parseColour(getComputedStyle(document.body).backgroundColor) ??
    parseColour(getComputedStyle(document.documentElement).backgroundColor) ?? [255, 255, 255, 255];
  boxes.push([0, 0, view.width, view.height, ground[0], ground[1], ground[2], 255, 0]);
  for (const element of elements) {
    if (!element.isConnected || element.closest('svg')) continue;
    for (const box of boxesOf(element, view)) {
      if (boxes.length >= MAX_BOXES) break;
      boxes.push(box);
    }
  }
  return { width: view.width, height: view.height, boxes };
}

/**
 * After the frame under `root` has painted (two animation frames), tells the program and starts
 * following the theme and the layout: the same elements are sketched again a second after the
 * body's classes, the window's size or the width of a column or panel last changed.
 */
export function reportFramePainted(root: Element): void {
  const transport = (window as unknown as { __SORVANE__?: SketchTransport }).__SORVANE__;
  if (!transport?.framePainted) return;
  const send = transport.framePainted;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const elements = [...root.querySelectorAll('*')];
      send(takeSketch(elements));
      let timer: ReturnType<typeof setTimeout> | undefined;
      const later = () => {
        clearTimeout(timer);
        timer = setTimeout(() => requestAnimationFrame(() => send(takeSketch(elements))), 1000);
      };
      new MutationObserver(later).observe(document.body, { attributes: true, attributeFilter: ['class'] });
      window.addEventListener('resize', later);
      // The columns and panels change their widths when a panel opens or closes; the observer's
      // first call only reports the sizes they have now.
      let first = true;
      const columns = new ResizeObserver(() => {
        if (first) first = false;
        else later();
      });
      for (const element of elements) {
        const rect = element.getBoundingClientRect();
        if (rect.height > innerHeight / 2 && rect.width > 40) columns.observe(element);
      }
    }),
  );
}
