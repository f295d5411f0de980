import { describe, expect, it } from 'vitest';
import { assembleMerge, mergeParagraphs, paragraphMatches, type MergeBlock } from './merge';

const text = (...paragraphs: string[]) => paragraphs.join('\n\n') + '\n';
const decideAll = (blocks: MergeBlock[], pick: (block: Extract<MergeBlock, { kind: 'conflict' }>) => string) =>
  blocks.flatMap((block) => (block.kind === 'conflict' ? [pick(block)] : []));

describe('paragraphMatches', () => {
  it('pairs the paragraphs kept unchanged and answers -1 for the others', () => {
    expect(paragraphMatches(['a', 'b', 'c', 'd'], ['a', 'x', 'c', 'd', 'e'])).toEqual([0, -1, 2, 3]);
    expect(paragraphMatches([], ['a'])).toEqual([]);
  });
});

describe('mergeParagraphs', () => {
  it('takes each side’s change of a different paragraph without a conflict', () => {
    const blocks = mergeParagraphs(text('A', 'B', 'C'), text('A2', 'B', 'C'), text('A', 'B', 'C2'));
    expect(blocks).toEqual([{ kind: 'same', text: 'A2\n\nB\n\nC2' }]);
    expect(assembleMerge(blocks, [])).toBe('A2\n\nB\n\nC2\n');
  });

  it('gives no conflict for the same change on both sides', () => {
    expect(mergeParagraphs(text('A', 'B'), text('A', 'B!'), text('A', 'B!'))).toEqual([{ kind: 'same', text: 'A\n\nB!' }]);
  });

  it('makes a conflict of a paragraph changed differently on both sides, between merged text', () => {
    const blocks = mergeParagraphs(text('A', 'B', 'C'), text('A', 'mine', 'C'), text('A', 'theirs', 'C'));
    expect(blocks).toEqual([
      { kind: 'same', text: 'A' },
      { kind: 'conflict', base: 'B', ours: 'mine', theirs: 'theirs' },
      { kind: 'same', text: 'C' },
    ]);
    expect(assembleMerge(blocks, [null])).toBeNull();
    // A conflict that has no choice yet is undecided, as one whose choice is null.
    expect(assembleMerge(blocks, [])).toBeNull();
    expect(assembleMerge(blocks, ['theirs'])).toBe('A\n\ntheirs\n\nC\n');
  });

  it('drops a paragraph deleted on one side and left alone on the other', () => {
    const blocks = mergeParagraphs(text('A', 'B', 'C'), text('A', 'C'), text('A', 'B', 'C', 'D'));
    expect(assembleMerge(blocks, [])).toBe('A\n\nC\n\nD\n');
  });

  it('makes a conflict with an empty side of a paragraph deleted on one side and changed on the other', () => {
    const blocks = mergeParagraphs(text('A', 'B', 'C'), text('A', 'C'), text('A', 'B changed', 'C'));
    expect(blocks[1]).toEqual({ kind: 'conflict', base: 'B', ours: '', theirs: 'B changed' });
    expect(assembleMerge(blocks, [''])).toBe('A\n\nC\n');
  });

  it('makes one conflict of two whole files added on both sides, even where they share paragraphs', () => {
    const blocks = mergeParagraphs('', text('Title', 'mine'), text('Title', 'theirs'));
    expect(blocks).toEqual([{ kind: 'conflict', base: '', ours: 'Title\n\nmine', theirs: 'Title\n\ntheirs' }]);
  });

  it('never puts two agreed blocks side by side', () => {
    const blocks = mergeParagraphs(text('A', 'B', 'C', 'D'), text('A', 'B1', 'C', 'D'), text('A', 'B', 'C', 'D1'));
    for (let i = 1; i < blocks.length; i++) expect(blocks[i].kind === 'same' && blocks[i - 1].kind === 'same').toBe(false);
  });
});

describe('assembleMerge', () => {
  it('normalises the whole file: one blank line between paragraphs, LF, one final line break', () => {
    const blocks = mergeParagraphs('A\r\n\r\n\r\n\r\nB\r\n', 'A\r\n\r\n\r\nmine\r\n', 'A\n\ntheirs\n\n\n');
    expect(assembleMerge(blocks, decideAll(blocks, (block) => `  ${block.theirs}\n\n`))).toBe('A\n\ntheirs\n');
  });

  it('drops a blank choice and keeps the rest', () => {
    const blocks: MergeBlock[] = [
      { kind: 'same', text: 'A' },
      { kind: 'conflict', base: 'B', ours: 'x', theirs: 'y' },
      { kind: 'same', text: 'C' },
    ];
    expect(assembleMerge(blocks, ['  \n '])).toBe('A\n\nC\n');
  });

  it('saves a line break alone when the kept side removed everything', () => {
    const blocks = mergeParagraphs(text('A'), '', text('A changed'));
    expect(blocks).toEqual([{ kind: 'conflict', base: 'A', ours: '', theirs: 'A changed' }]);
    expect(assembleMerge(blocks, [''])).toBe('\n');
  });
});
