import { describe, expect, it } from 'vitest';
import { gridColumns, listPieces, rowsToDraw } from './card-window';

describe('the trophy grid drawn near the view', () => {
  it.each([
    [0, 1],
    [259, 1],
    [260, 1],
    [531, 1],
    [532, 2],
    [866, 3],
    [1100, 4],
  ])('fits %i px into %i columns of at least 260 px with 12 px gaps', (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });

  // Ten rows of 100 px with 10 px gaps: row r spans r * 110 .. r * 110 + 100.
  const heights = Array(10).fill(100);
  it.each([
    ['the rows overlapping the view', 250, 460, [], [2, 3, 4]],
    ['a view between two rows touches both', 100, 110, [], [0, 1]],
    ['nothing when the view is above the list', -500, -10, [], []],
    ['nothing when the view is below the list', 2000, 2600, [], []],
    ['pinned rows besides, once each, in order', 250, 460, [9, 0, 3, -1, 10], [0, 2, 3, 4, 9]],
  ])('%s', (_, top, bottom, pinned, rows) => {
    expect(rowsToDraw(heights, 10, top as number, bottom as number, pinned as number[])).toEqual(rows);
  });

  it('stands spacers as tall as the rows they replace between the drawn rows', () => {
    const rows = [100, 120, 90, 100, 110];
    // Drawn: rows 0 and 3 (three columns, 14 cards: the last row holds two).
    const pieces = listPieces([0, 3], rows, 12, 3, 14);
    expect(pieces).toEqual([
      { card: 0 },
      { card: 1 },
      { card: 2 },
      { spacer: 'before-3', height: 120 + 90 + 12 },
      { card: 9 },
      { card: 10 },
      { card: 11 },
      { spacer: 'before-5', height: 110 },
    ]);
    // The spacers keep every drawn row where it would be with all rows drawn.
    expect(listPieces([], rows, 12, 3, 14)).toEqual([{ spacer: 'before-5', height: 520 + 4 * 12 }]);
    expect(listPieces([4], rows, 12, 3, 14)).toEqual([{ spacer: 'before-4', height: 410 + 3 * 12 }, { card: 12 }, { card: 13 }]);
  });
});
