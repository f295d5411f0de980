// Where an edit lies among a text's top-level blocks. The preview's lexer and the reading of the
// blocks behind the numbering both read again only the blocks around a change: from a block
// after a blank line, one block before the change, through the first block that begins after the
// change and the blank line after it. Read again, those last blocks must come out as they were,
// or the change reaches further than the stretch.

/** A top-level block as the lexer gives it: its kind and its text. */
interface Block {
  type: string;
  raw: string;
}

/** The index of the last of `values` (ascending) at or before `value`. */
export function lastAtOrBefore(values: readonly number[], value: number): number {
  let low = 0;
  let high = values.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (values[middle] <= value) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The blocks an edit reaches, by their indexes in the earlier text and their offsets. */
export interface ChangedBlocks {
  /** The first block read again. */
  first: number;
  /** The first block that begins after the change. */
  kept: number;
  /** The last block read again. */
  last: number;
  /** The stretch read again: [from, oldTo) of the earlier text, [from, to) of the new one. */
  from: number;
  oldTo: number;
  to: number;
}

/**
 * The stretch of `blocks` (of the earlier text, starting at `starts`, `count` of them at least
 * one) that an edit reaches, where the earlier text (`beforeLength` long) and the new one
 * (`afterLength`) share `ends.prefix` characters at the start and `ends.suffix` at the end. Null
 * where the change runs past the last block.
 */
export function changedBlocks(
  blocks: readonly Block[],
  starts: readonly number[],
  beforeLength: number,
  afterLength: number,
  ends: { prefix: number; suffix: number },
): ChangedBlocks | null {
  const count = blocks.length;
  let first = Math.max(0, lastAtOrBefore(starts, ends.prefix) - 1);
  while (first > 0 && !(blocks[first].type !== 'space' && blocks[first - 1].type === 'space')) first--;
  const changeEnd = beforeLength - ends.suffix;
  let kept = lastAtOrBefore(starts, changeEnd);
  while (kept < count && (starts[kept] < changeEnd || blocks[kept].type === 'space')) kept++;
  let last = Math.min(kept, count - 1);
  while (last < count - 1 && !(blocks[last].type === 'space' && blocks[last + 1].type !== 'space')) last++;
  const from = starts[first];
  const oldTo = starts[last] + blocks[last].raw.length;
  const to = oldTo + afterLength - beforeLength;
  if (oldTo < changeEnd || to < from) return null;
  return { first, kept, last, from, oldTo, to };
}

/** Whether the blocks read again after the change (the end of `relexed`) are those that stood there. */
export function keepsTheBlocksAfter(blocks: readonly Block[], relexed: readonly Block[], changed: ChangedBlocks): boolean {
  if (changed.last === blocks.length - 1) return true;
  const tail = changed.last - changed.kept + 1;
  if (tail > relexed.length) return false;
  for (let i = 0; i < tail; i++) {
    const before = blocks[changed.kept + i];
    const now = relexed[relexed.length - tail + i];
    if (before.type !== now.type || before.raw !== now.raw) return false;
  }
  return true;
}
