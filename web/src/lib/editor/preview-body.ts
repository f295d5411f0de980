// Shows rendered preview HTML in the preview body. A keystroke changes one block of a long
// document; putting the whole HTML in again would rebuild every block and drop every typeset
// equation and diagram, so only the pieces that changed are replaced, and the pieces that only
// moved get their new source range. Pieces are matched by key (their HTML without the source
// range): an equation put in above the others renumbers every one after it, and only those
// pieces change, while the text between them stays.

import { elementsIn, pageGarbage } from '../shell/garbage';
import type { RenderedPreview } from '../shell/ports';
import type { PreviewPiece, PreviewRenderer } from './preview';

interface ShownPiece {
  key: string;
  /** The piece's nodes, a line break first, as the joined HTML would give them. */
  nodes: Node[];
  range?: [number, number];
}

function pieceNodes(body: Element, piece: PreviewPiece): ShownPiece {
  const template = body.ownerDocument.createElement('template');
  template.innerHTML = piece.html;
  const nodes = [body.ownerDocument.createTextNode('\n'), ...Array.from(template.content.childNodes)];
  return { key: piece.key, nodes, range: piece.range };
}

function firstElement(nodes: Node[]): Element | null {
  for (const node of nodes) if (node.nodeType === 1) return node as Element;
  return null;
}

// Whether `body` still holds the pieces as shown: nothing but the preview body writes its direct
// children, and whatever replaced them took the first or the last away or changed their count.
function stillShown(body: Element, pieces: ShownPiece[], count: number): boolean {
  if (pieces.length === 0) return body.childNodes.length === 0;
  return pieces[0].nodes[0].parentNode === body && pieces.at(-1)!.nodes.at(-1)!.parentNode === body && body.childNodes.length === count;
}

/** The preview body of one renderer: what it shows of the renderer's answers. */
export class PreviewBody {
  // The element and the pieces it shows, as the last `show` put them in, and their node count.
  private shown: { body: Element; pieces: ShownPiece[]; count: number } | null = null;
  /**
   * The elements the last `show` put in or moved, or null when it replaced the whole content: the
   * blocks whose placeholders may wait to be filled.
   */
  added: Element[] | null = null;

  constructor(private readonly renderer: Pick<PreviewRenderer, 'piecesOf'> | null) {}

  /**
   * Puts `render`, an answer of the renderer, into `body`, keeping the blocks that are already
   * there unchanged. HTML that is not the renderer's last answer replaces the whole content.
   */
  show(body: Element, render: RenderedPreview): void {
    const pieces = this.renderer?.piecesOf(render) ?? null;
    this.added = null;
    if (!pieces) {
      pageGarbage.letGo(elementsIn(body.childNodes));
      body.innerHTML = render.html;
      this.shown = null;
      return;
    }
    const before = this.shown?.body === body && stillShown(body, this.shown.pieces, this.shown.count) ? this.shown.pieces : undefined;
    if (!before) pageGarbage.letGo(elementsIn(body.childNodes));
    const { shown, added } = showPieces(body, pieces, before);
    this.shown = { body, pieces: shown, count: shown.reduce((sum, piece) => sum + piece.nodes.length, 0) };
    this.added = before ? added : null;
  }
}

function fragmentOf(body: Element, pieces: readonly ShownPiece[]): DocumentFragment {
  const fragment = body.ownerDocument.createDocumentFragment();
  for (const piece of pieces) for (const node of piece.nodes) fragment.append(node);
  return fragment;
}

// Where the whole of `before` stands in `pieces` as one run, with new pieces both before and
// after it; -1 when it does not (an edit changed something shown, or only one end grew, which
// the common head and tail keep).
function runWithin(before: readonly ShownPiece[], pieces: readonly PreviewPiece[]): number {
  const room = pieces.length - before.length;
  if (room < 2 || before[0].key === pieces[0].key || before.at(-1)!.key === pieces.at(-1)!.key) return -1;
  for (let at = 1; at < room; at++) {
    if (pieces[at].key !== before[0].key) continue;
    let i = 1;
    while (i < before.length && pieces[at + i].key === before[i].key) i++;
    if (i === before.length) return at;
  }
  return -1;
}

// Puts the pieces into `body` where it shows `before` (nothing known: its content goes), and
// answers what it shows now and the elements it put in.
function showPieces(body: Element, pieces: PreviewPiece[], before: ShownPiece[] | undefined): { shown: ShownPiece[]; added: Element[] } {
  if (!before) {
    body.replaceChildren();
    before = [];
  }
  let next: ShownPiece[];
  let added: ShownPiece[];
  const within = before.length > 0 ? runWithin(before, pieces) : -1;
  if (within >= 0) {
    // A render in slices grew what it shows at both ends (its last slice adds the reference list
    // after the blocks): everything shown stays, the new pieces go in before and after it.
    const leading = pieces.slice(0, within).map((piece) => pieceNodes(body, piece));
    const trailing = pieces.slice(within + before.length).map((piece) => pieceNodes(body, piece));
    body.insertBefore(fragmentOf(body, leading), before[0].nodes[0]);
    body.appendChild(fragmentOf(body, trailing));
    next = [...leading, ...before, ...trailing];
    added = [...leading, ...trailing];
  } else {
    let head = 0;
    while (head < before.length && head < pieces.length && before[head].key === pieces[head].key) head++;
    let tail = 0;
    while (
      tail < before.length - head &&
      tail < pieces.length - head &&
      before[before.length - 1 - tail].key === pieces[pieces.length - 1 - tail].key
    ) {
      tail++;
    }
    const after = tail > 0 ? before[before.length - tail].nodes[0] : null;
    const middle = matchPieces(body, before.slice(head, before.length - tail), pieces.slice(head, pieces.length - tail), after);
    added = middle.added;
    next = [...before.slice(0, head), ...middle.shown, ...before.slice(before.length - tail)];
  }

  // The blocks that only moved keep their nodes and take their new source range.
  next.forEach((piece, i) => {
    const range = pieces[i].range;
    if (piece.range?.[0] === range?.[0] && piece.range?.[1] === range?.[1]) return;
    const element = firstElement(piece.nodes);
    if (range && element) {
      element.setAttribute('data-src-start', String(range[0]));
      element.setAttribute('data-src-end', String(range[1]));
    }
    piece.range = range;
  });
  const elements: Element[] = [];
  for (const piece of added) for (const node of piece.nodes) if (node.nodeType === 1) elements.push(node as Element);
  return { shown: next, added: elements };
}

/**
 * Shows `pieces` where `before` stands, before `after`: a piece whose key a piece of `before` has
 * keeps that piece's nodes (pieces of one key are matched in order), the longest run of such
 * pieces in their old order stays where it is, the other kept ones move, and only pieces of a
 * key not shown before are made. An equation put in above the others renumbers every equation
 * after it: only those blocks change, while the text between them stays. Answers the pieces as
 * shown now, and those put in or moved.
 */
function matchPieces(body: Element, before: readonly ShownPiece[], pieces: readonly PreviewPiece[], after: Node | null): { shown: ShownPiece[]; added: ShownPiece[] } {
  const byKey = new Map<string, number[]>();
  before.forEach((piece, i) => {
    const same = byKey.get(piece.key);
    if (same) same.push(i);
    else byKey.set(piece.key, [i]);
  });
  // For each new piece, the index in `before` of the piece it keeps, or -1.
  const taken = new Map<string, number>();
  const source = pieces.map((piece) => {
    const same = byKey.get(piece.key);
    if (!same) return -1;
    const next = taken.get(piece.key) ?? 0;
    if (next >= same.length) return -1;
    taken.set(piece.key, next + 1);
    return same[next];
  });
  const kept = new Uint8Array(before.length);
  for (const index of source) if (index >= 0) kept[index] = 1;
  let dropped = 0;
  before.forEach((piece, i) => {
    if (kept[i]) return;
    dropped += elementsIn(piece.nodes);
    for (const node of piece.nodes) body.removeChild(node);
  });
  pageGarbage.letGo(dropped);
  const stays = increasingRun(source);
  const shown: ShownPiece[] = [];
  const added: ShownPiece[] = [];
  // The pieces to put in before the next one that stays.
  let waiting: ShownPiece[] = [];
  pieces.forEach((piece, i) => {
    const index = source[i];
    if (index >= 0 && stays[i]) {
      if (waiting.length > 0) body.insertBefore(fragmentOf(body, waiting), before[index].nodes[0]);
      waiting = [];
      shown.push(before[index]);
      return;
    }
    const moved = index >= 0 ? before[index] : pieceNodes(body, piece);
    waiting.push(moved);
    added.push(moved);
    shown.push(moved);
  });
  if (waiting.length > 0) body.insertBefore(fragmentOf(body, waiting), after);
  return { shown, added };
}

// Marks the longest strictly increasing run (not necessarily adjacent) of the indices >= 0 in
// `source`: the pieces that keep their order and need not move.
function increasingRun(source: readonly number[]): Uint8Array {
  // ends[k]: the position in `source` of the least last value of an increasing run of length k + 1.
  const ends: number[] = [];
  const previous = new Int32Array(source.length).fill(-1);
  source.forEach((value, i) => {
    if (value < 0) return;
    let low = 0;
    let high = ends.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (source[ends[middle]] < value) low = middle + 1;
      else high = middle;
    }
    if (low > 0) previous[i] = ends[low - 1];
    ends[low] = i;
  });
  const stays = new Uint8Array(source.length);
  for (let i = ends.length > 0 ? ends[ends.length - 1] : -1; i >= 0; i = previous[i]) stays[i] = 1;
  return stays;
}
