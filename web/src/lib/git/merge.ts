// The three-way merge of a conflicted document, paragraph by paragraph: what only one side
// changed is taken as it is, and only the stretches that both sides changed differently are left
// for the writer to decide.

import { diffSequences, splitParagraphs } from './diff';

/** A stretch of the merged text: agreed on by both sides, or changed by both in different ways. */
export type MergeBlock = { kind: 'same'; text: string } | { kind: 'conflict'; base: string; ours: string; theirs: string };

const PARAGRAPH_BREAK = '\n\n';

/** For each paragraph of `a`, the index of its unchanged partner in `b`, or -1. */
export function paragraphMatches(a: readonly string[], b: readonly string[]): number[] {
  const partners = new Array<number>(a.length).fill(-1);
  for (const step of diffSequences(a, b)) {
    if (step.op !== 'equal') continue;
    for (let i = 0; i < step.aEnd - step.aStart; i++) partners[step.aStart + i] = step.bStart + i;
  }
  return partners;
}

function sameParagraphs(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((paragraph, index) => paragraph === b[index]);
}

/**
 * Merges the two sides against their common ancestor. Base paragraphs that both sides kept
 * anchor the merge; between two anchors, a stretch changed on one side only is taken from that
 * side, and one changed on both sides (differently) becomes a conflict block.
 */
export function mergeParagraphs(base: string, ours: string, theirs: string): MergeBlock[] {
  const b = splitParagraphs(base);
  const o = splitParagraphs(ours);
  const t = splitParagraphs(theirs);
  const po = paragraphMatches(b, o);
  const pt = paragraphMatches(b, t);
  const blocks: MergeBlock[] = [];
  const addSame = (stretch: readonly string[]) => {
    if (stretch.length === 0) return;
    const text = stretch.join(PARAGRAPH_BREAK);
    const last = blocks[blocks.length - 1];
    if (last?.kind === 'same') last.text += PARAGRAPH_BREAK + text;
    else blocks.push({ kind: 'same', text });
  };
  let u = 0;
  let d = 0;
  let f = 0;
  for (;;) {
    let e = u;
    while (e < b.length && !(po[e] >= d && pt[e] >= f)) e++;
    const atEnd = e === b.length;
    const oursEnd = atEnd ? o.length : po[e];
    const theirsEnd = atEnd ? t.length : pt[e];
    const baseStretch = b.slice(u, e);
    const oursStretch = o.slice(d, oursEnd);
    const theirsStretch = t.slice(f, theirsEnd);
    if (sameParagraphs(oursStretch, theirsStretch)) addSame(oursStretch);
    else if (sameParagraphs(oursStretch, baseStretch)) addSame(theirsStretch);
    else if (sameParagraphs(theirsStretch, baseStretch)) addSame(oursStretch);
    else {
      blocks.push({
        kind: 'conflict',
        base: baseStretch.join(PARAGRAPH_BREAK),
        ours: oursStretch.join(PARAGRAPH_BREAK),
        theirs: theirsStretch.join(PARAGRAPH_BREAK),
      });
    }
    if (atEnd) return blocks;
    addSame([b[e]]);
    u = e + 1;
    d = oursEnd + 1;
    f = theirsEnd + 1;
  }
}

/**
 * The merged text once every conflict block has a choice (null while one is undecided):
 * paragraphs one blank line apart, LF line breaks and one final line break. A blank choice
 * drops its paragraph.
 */
export function assembleMerge(blocks: readonly MergeBlock[], choices: readonly (string | null)[]): string | null {
  const parts: string[] = [];
  let k = 0;
  for (const block of blocks) {
    let text: string;
    if (block.kind === 'same') {
      text = block.text;
    } else {
      const choice = choices[k++];
      if (choice === null || choice === undefined) return null;
      // A typed choice is brought to the same normal form as the merged paragraphs.
      text = splitParagraphs(choice).join(PARAGRAPH_BREAK).trim();
    }
    if (text.trim() !== '') parts.push(text);
  }
  return parts.join(PARAGRAPH_BREAK) + '\n';
}

/** What "Keep both" makes of a conflict block: the non-empty sides, ours first. */
export function keepBoth(block: { ours: string; theirs: string }): string {
  return [block.ours, block.theirs].filter((text) => text !== '').join(PARAGRAPH_BREAK);
}
