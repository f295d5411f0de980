// Which rows of the trophy grid are drawn. Styling and laying out a hundred cards at once costs
// far more than a frame, so the cabinet draws the rows near the scrolled view, the rows that
// keyboard focus can reach next (the first, the last, and those around the focused card), and
// stands spacers of the rows' heights in for the rest. Rows differ in height (names and
// descriptions wrap); a row not drawn yet counts as the estimated height until it is measured.

/** The narrowest a card may be, and the gap between cards and rows, in CSS pixels. */
export const CARD_MIN_WIDTH = 260;
export const CARD_GAP = 12;

/** How many columns the grid fits in `width`: as many cards of the narrowest width as fit. */
export function gridColumns(width: number, min = CARD_MIN_WIDTH, gap = CARD_GAP): number {
  return Math.max(1, Math.floor((width + gap) / (min + gap)));
}

/**
 * The rows to draw, in order: every row that overlaps `top`..`bottom` (the list's own
 * coordinates, its top at 0) and every pinned row that exists. `heights` holds each row's height.
 */
export function rowsToDraw(heights: readonly number[], gap: number, top: number, bottom: number, pinned: Iterable<number>): number[] {
  const rows = new Set<number>();
  for (const row of pinned) if (row >= 0 && row < heights.length) rows.add(row);
  let y = 0;
  for (let row = 0; row < heights.length && y <= bottom; row++) {
    if (y + heights[row] >= top) rows.add(row);
    y += heights[row] + gap;
  }
  return [...rows].sort((a, b) => a - b);
}

/** One piece of the list: a drawn card (its index among the entries) or a spacer. */
export type ListPiece = { card: number } | { spacer: string; height: number };

/**
 * The list as drawn: the cards of the drawn rows, and between runs of drawn rows a spacer as tall
 * as the rows it stands for. The grid puts its gap on both sides of a spacer, so a spacer for k
 * rows is their heights plus the k - 1 gaps between them. Spacers are named by the row after them.
 */
export function listPieces(drawn: readonly number[], heights: readonly number[], gap: number, columns: number, cards: number): ListPiece[] {
  const pieces: ListPiece[] = [];
  let next = 0;
  const spacer = (from: number, to: number) => {
    if (to <= from) return;
    let height = (to - from - 1) * gap;
    for (let row = from; row < to; row++) height += heights[row];
    pieces.push({ spacer: `before-${to}`, height });
  };
  for (const row of drawn) {
    spacer(next, row);
    for (let card = row * columns; card < Math.min(cards, (row + 1) * columns); card++) pieces.push({ card });
    next = row + 1;
  }
  spacer(next, heights.length);
  return pieces;
}
