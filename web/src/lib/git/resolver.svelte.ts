// The state of the conflict resolver for one file: the merged blocks, the writer's choice for
// each block that both sides changed, and the texts the view shows about them.

import { assembleMerge, keepBoth, mergeParagraphs, type MergeBlock } from './merge';
import type { ConflictVersionsRecord } from './views.svelte';

export type ConflictBlock = Extract<MergeBlock, { kind: 'conflict' }>;

export const RESOLVER_TEXTS = {
  heading: (n: number) => (n === 1 ? 'This paragraph changed in both places' : `${n} paragraphs changed in both places`),
  intro: (path: string) =>
    `Choose a version, keep both, or edit the result. Everything else in ${path} merged on its own. `,
  youDeleted: (host: string) => `You deleted this file; ${host} changed it.`,
  theyDeleted: (host: string) => `${host} deleted this file; you changed it.`,
  fitsTogether: 'Both sides changed this file in ways that fit together; save the merged result to resolve it.',
  removed: '(removed)',
  notText: (path: string, host: string) =>
    `${path} isn't text on both sides, so it can't be merged paragraph by paragraph. Keep your version or the one from ${host} whole.`,
  binary: '(not text)',
  decided: (decided: number, n: number) => `${decided} of ${n} decided`,
} as const;

/** Rows of a Result field: one more than its lines, between 3 and 12. */
export function resultRows(choice: string | null): number {
  const lines = choice === null ? 0 : choice.split('\n').length;
  return Math.min(12, Math.max(3, lines + 1));
}

export class ResolverState {
  readonly blocks: MergeBlock[];
  readonly conflicts: ConflictBlock[];
  /** One entry per conflict block: the chosen text, or null while undecided. */
  choices = $state<(string | null)[]>([]);

  constructor(readonly versions: ConflictVersionsRecord) {
    this.blocks = this.wholeFileOnly ? [] : mergeParagraphs(versions.base ?? '', versions.ours ?? '', versions.theirs ?? '');
    this.conflicts = this.blocks.filter((block): block is ConflictBlock => block.kind === 'conflict');
    this.choices = this.conflicts.map(() => null);
  }

  /** A side that is not text can only be kept whole: no paragraph merge is offered. */
  get wholeFileOnly(): boolean {
    const kinds = this.versions.kinds;
    return kinds !== undefined && [kinds.base, kinds.ours, kinds.theirs].includes('binary');
  }

  get result(): string | null {
    return assembleMerge(this.blocks, this.choices);
  }

  get decided(): number {
    return this.choices.filter((choice) => choice !== null).length;
  }

  choose(k: number, text: string): void {
    this.choices[k] = text;
  }

  keepYours = (k: number) => this.choose(k, this.conflicts[k].ours);
  keepTheirs = (k: number) => this.choose(k, this.conflicts[k].theirs);
  keepBoth = (k: number) => this.choose(k, keepBoth(this.conflicts[k]));

  /** Whether a side's card is the current choice of its block. */
  isChosen(k: number, side: 'ours' | 'theirs'): boolean {
    return this.choices[k] === this.conflicts[k][side];
  }

  /** The note under the intro when one side deleted the file. */
  deletionNote(host: string): string {
    if (this.versions.ours === null && this.versions.kinds?.ours !== 'binary') return RESOLVER_TEXTS.youDeleted(host);
    if (this.versions.theirs === null && this.versions.kinds?.theirs !== 'binary') return RESOLVER_TEXTS.theyDeleted(host);
    return '';
  }
}
