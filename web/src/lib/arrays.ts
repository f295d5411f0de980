// Array helpers for lists of any length. Spreading a list into a call's arguments (`push(...x)`,
// `Math.max(...x)`) puts every element on the stack and throws a RangeError past about a hundred
// thousand of them; a document's lines, blocks or spans can be that many.

/** Appends every item of `items` to `target`, in order; answers `target`. */
export function pushAll<T>(target: T[], items: Iterable<T>): T[] {
  for (const item of items) target.push(item);
  return target;
}

/** The largest of `values` and `floor` (-Infinity by default). */
export function maxOf(values: Iterable<number>, floor = -Infinity): number {
  let max = floor;
  for (const value of values) if (value > max) max = value;
  return max;
}

/** The smallest of `values` and `ceiling` (Infinity by default). */
export function minOf(values: Iterable<number>, ceiling = Infinity): number {
  let min = ceiling;
  for (const value of values) if (value < min) min = value;
  return min;
}
