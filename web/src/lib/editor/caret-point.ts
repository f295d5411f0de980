// The character of a document under a point. The engine's own lookup (`caretRangeFromPoint`)
// stops at a shadow host, and a document lies in the shadow tree of its box (document-box.ts):
// the element under the point is found tree by tree, then the character by the boxes its
// characters fill. Characters are laid out in reading order, line after line, so a binary search
// over the element's text finds the point's place after the boxes of a few dozen characters; a
// scan of every character asks the engine for the boxes of all of them, which in a long
// paragraph holds the page for seconds.

import { DOCUMENT_CLASS } from './document-box';

/** A place in a text node. */
export interface Caret {
  node: Node;
  offset: number;
}

interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

// How many characters (or whole text nodes that draw nothing) the search looks at to find one that
// draws a box, on each side of a place it probes: white space a line break took and hidden
// elements draw nothing.
const LOOKS = 64;
// How many characters that draw a box on each side of the place found are measured against the point.
const AROUND = 32;

// How far a point lies from a box: first up or down, then sideways (0 inside).
function distanceTo(box: Box, x: number, y: number): [number, number] {
  return [Math.max(box.top - y, 0, y - box.bottom), Math.max(box.left - x, 0, x - box.right)];
}

const closer = (a: [number, number], b: [number, number]) => a[0] < b[0] || (a[0] === b[0] && a[1] < b[1]);

// Whether a character's box comes before a point in reading order: on a line above it, or on
// its line and to its left.
function comesBefore(box: Box, x: number, y: number): boolean {
  if (box.bottom <= y) return true;
  if (box.top > y) return false;
  return box.right <= x;
}

interface Drawn {
  index: number;
  boxes: Box[];
}

/** The text of an element as one run of characters over its text nodes, with their boxes. */
class TextRun {
  private readonly nodes: Text[] = [];
  private readonly starts: number[] = [];
  private readonly drawsAny = new Map<number, boolean>();
  readonly length: number = 0;
  private readonly range: Range;

  constructor(root: Element) {
    const texts = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode() as Text | null; node; node = texts.nextNode() as Text | null) {
      if (node.data.length === 0) continue;
      this.nodes.push(node);
      this.starts.push(this.length);
      this.length += node.data.length;
    }
    this.range = root.ownerDocument.createRange();
  }

  // The text node that holds the character at `index`.
  private nodeAt(index: number): number {
    let low = 0;
    let high = this.nodes.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.starts[middle] <= index) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  // Whether any character of a text node draws a box.
  private draws(node: number): boolean {
    let draws = this.drawsAny.get(node);
    if (draws === undefined) {
      this.range.selectNodeContents(this.nodes[node]);
      draws = this.range.getClientRects().length > 0;
      this.drawsAny.set(node, draws);
    }
    return draws;
  }

  /** The place of the character at `index` of the run. */
  at(index: number): Caret {
    const node = this.nodeAt(index);
    return { node: this.nodes[node], offset: index - this.starts[node] };
  }

  /**
   * The characters that draw a box from `index` on (`step` 1) or back from it (`step` -1),
   * with their boxes, after at most `looks` looks at a character or a text node that draws
   * nothing.
   */
  *drawn(index: number, step: 1 | -1, looks: number): Generator<Drawn> {
    for (let i = index; i >= 0 && i < this.length && looks > 0; looks--) {
      const node = this.nodeAt(i);
      const offset = i - this.starts[node];
      this.range.setStart(this.nodes[node], offset);
      this.range.setEnd(this.nodes[node], offset + 1);
      const boxes = Array.from(this.range.getClientRects());
      if (boxes.length > 0) yield { index: i, boxes };
      else if (!this.draws(node)) {
        // A text node that draws nothing (hidden) is passed over whole.
        i = step > 0 ? this.starts[node] + this.nodes[node].length : this.starts[node] - 1;
        continue;
      }
      i += step;
    }
  }
}

function first<T>(items: Iterable<T>): T | undefined {
  for (const item of items) return item;
  return undefined;
}

function take<T>(items: Iterable<T>, count: number): T[] {
  const out: T[] = [];
  for (const item of items) {
    if (out.length >= count) break;
    out.push(item);
  }
  return out;
}

// The character of the run nearest to the point (x, y), among those around the place where
// (x, line) falls in reading order: its index, box and distance; null when none draws a box.
function nearestAround(run: TextRun, x: number, y: number, line: number): { index: number; box: Box; away: [number, number] } | null {
  let low = 0;
  let high = run.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const after = first(run.drawn(middle, 1, LOOKS));
    const probe = after && after.index < high ? after : first(run.drawn(middle - 1, -1, LOOKS));
    if (!probe || probe.index < low) break;
    if (comesBefore(probe.boxes[0], x, line)) low = Math.max(probe.index, middle) + 1;
    else high = Math.min(probe.index, middle);
  }
  const around = [...take(run.drawn(low - 1, -1, 2 * AROUND + LOOKS), AROUND), ...take(run.drawn(low, 1, 2 * AROUND + LOOKS), AROUND)];
  let best: { index: number; box: Box; away: [number, number] } | null = null;
  for (const { index, boxes } of around) {
    for (const box of boxes) {
      const away = distanceTo(box, x, y);
      if (!best || closer(away, best.away) || (!closer(best.away, away) && index < best.index)) best = { index, box, away };
    }
  }
  return best;
}

/**
 * The character under the point (x, y) of the window, or the nearest one to it in the element
 * under it (the point may lie in the space between two lines, or beside them); null where no
 * element with text is under it, and between two blocks, where the element under the point is
 * the document itself.
 */
export function caretAtPoint(x: number, y: number): Caret | null {
  let hit = document.elementFromPoint(x, y);
  for (let tree = hit?.shadowRoot; hit && tree; tree = hit.shadowRoot) {
    const inner = tree.elementFromPoint(x, y);
    if (!inner || inner === hit) break;
    hit = inner;
  }
  if (!hit || hit.classList.contains(DOCUMENT_CLASS)) return null;
  const run = new TextRun(hit);
  if (run.length === 0) return null;
  let best = nearestAround(run, x, y, y);
  // Away from every line, the nearest line is known now: the character under the point's
  // x on it is found there.
  if (best && best.away[0] > 0) {
    const onLine = nearestAround(run, x, y, (best.box.top + best.box.bottom) / 2);
    if (onLine && closer(onLine.away, best.away)) best = onLine;
  }
  return best ? run.at(best.index) : null;
}
