import { describe, expect, it } from 'vitest';
import { readAllBlocks, readBlocks, type BlockReading } from './block-reading';

// Everything a reading says of each line and each offset, with its containers numbered in order
// of first appearance (their own numbers only tell them apart).
function answers(reading: BlockReading, text: string): unknown[] {
  const lines = text.split('\n').length;
  const containers = new Map<number, number>();
  const out: unknown[] = [];
  for (let line = 0; line < lines; line++) {
    const container = reading.container(line);
    if (container !== 0 && !containers.has(container)) containers.set(container, containers.size + 1);
    out.push([line, reading.hidden(line), reading.inner(line), container === 0 ? 0 : containers.get(container), reading.nested(line)]);
  }
  for (let offset = 0; offset < text.length; offset += 5) out.push([offset, reading.lineAt(offset), reading.hiddenEnd(offset)]);
  return out;
}

const blocks = [
  'Plain paragraph $x$ here.',
  '- item one\n- item two with `code`\n\n  continued',
  '> quoted\n> more $$a$$',
  '    indented code\n    $$b$$',
  '<div>\nraw $$c$$\n</div>',
  '<!-- a comment [@k] -->',
  ':::lemma Key {#l1}\nBody.\n:::',
  '- :::theorem T {#t1}\n  Body.\n  :::\n- ![Cat](c.png){#f1}',
  '> ![Dog](d.png){#f2}\n> [@r]: An entry',
  '| a | b |\n|---|---|\n| 1 | 2 |',
  '```\nfenced $$d$$\n```',
  '$$\ne = mc^2 \\label{eq:e}\n$$',
  '# Heading',
  '1. first\n2. second\n   > nested quote\n   > <span>x</span>',
];

// A small generator of repeatable choices.
function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

const edits = ['x', '\n', '\n\n', '- ', '> ', '    ', '<div>', ':::', '$$', '`', '', 'word '];

describe('the reading of the blocks after an edit', () => {
  it('reads only what changed and answers as a reading of the whole text does', () => {
    const next = random(7);
    let text = Array.from({ length: 20 }, (_, i) => blocks[i % blocks.length]).join('\n\n');
    readBlocks(text);
    for (let round = 0; round < 80; round++) {
      const at = Math.floor(next() * (text.length + 1));
      const removed = next() < 0.3 ? Math.floor(next() * 6) : 0;
      const inserted = edits[Math.floor(next() * edits.length)];
      text = text.slice(0, at) + inserted + text.slice(at + removed);
      expect(answers(readBlocks(text), text), `round ${round}`).toEqual(answers(readAllBlocks(text), text));
    }
  });
});
