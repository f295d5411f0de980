// The phrases of a document with their counts, kept in flat typed arrays: a 20,000-word text has
// tens of thousands of distinct short phrases, and an object, a map and a text for each would
// leave the collector most of the work. A phrase is a number: a node of a trie whose edges are
// word numbers, found through one open-addressing hash table keyed by (phrase, next word).

const EMPTY = 0;

/** Every phrase met, by number (0 is the empty phrase), with what was counted for it. */
export class PhraseTable {
  /** Phrases in use, the empty one included; numbers run from 0 to `size` - 1 in the order made. */
  size = 1;
  weight: Float64Array;
  count: Int32Array;
  /** The last section counted and the number of distinct sections (met in ascending order). */
  lastSection: Int32Array;
  sections: Int32Array;
  /** Where the phrase was first met: its segment and the position of its first word there. */
  segment: Int32Array;
  position: Int32Array;
  length: Uint8Array;

  private slotParent: Int32Array;
  private slotWord: Int32Array;
  private slotChild: Int32Array;
  private mask: number;

  constructor(expected: number) {
    const nodes = Math.max(16, expected);
    this.weight = new Float64Array(nodes);
    this.count = new Int32Array(nodes);
    this.lastSection = new Int32Array(nodes).fill(-1);
    this.sections = new Int32Array(nodes);
    this.segment = new Int32Array(nodes);
    this.position = new Int32Array(nodes);
    this.length = new Uint8Array(nodes);
    let slots = 16;
    while (slots < nodes * 2) slots *= 2;
    this.mask = slots - 1;
    this.slotParent = new Int32Array(slots);
    this.slotWord = new Int32Array(slots);
    this.slotChild = new Int32Array(slots);
  }

  private slotOf(parent: number, word: number): number {
    let slot = (Math.imul(parent, 0x9e3779b1) ^ Math.imul(word + 1, 0x85ebca77)) & this.mask;
    while (this.slotChild[slot] !== EMPTY && (this.slotParent[slot] !== parent || this.slotWord[slot] !== word)) {
      slot = (slot + 1) & this.mask;
    }
    return slot;
  }

  /** The phrase `parent` followed by `word`, or -1 when it was never met. */
  find(parent: number, word: number): number {
    const child = this.slotChild[this.slotOf(parent, word)];
    return child === EMPTY ? -1 : child;
  }

  /** The phrase `parent` followed by `word`, made when new (first met at `segment`, `position`). */
  extend(parent: number, word: number, segment: number, position: number): number {
    const slot = this.slotOf(parent, word);
    const known = this.slotChild[slot];
    if (known !== EMPTY) return known;
    if (this.size >= this.weight.length) this.growNodes();
    const child = this.size++;
    this.slotParent[slot] = parent;
    this.slotWord[slot] = word;
    this.slotChild[slot] = child;
    this.segment[child] = segment;
    this.position[child] = position;
    this.length[child] = this.length[parent] + 1;
    if (this.size * 2 > this.mask) this.rehash();
    return child;
  }

  /** Counts one occurrence of a phrase. */
  note(phrase: number, weight: number, section: number): void {
    this.weight[phrase] += weight;
    this.count[phrase] += 1;
    if (this.lastSection[phrase] !== section) {
      this.lastSection[phrase] = section;
      this.sections[phrase] += 1;
    }
  }

  private growNodes(): void {
    const nodes = this.weight.length * 2;
    const grow = <T extends Float64Array | Int32Array | Uint8Array>(from: T, make: (n: number) => T): T => {
      const to = make(nodes);
      to.set(from);
      return to;
    };
    this.weight = grow(this.weight, (n) => new Float64Array(n));
    this.count = grow(this.count, (n) => new Int32Array(n));
    const lastSection = new Int32Array(nodes).fill(-1);
    lastSection.set(this.lastSection);
    this.lastSection = lastSection;
    this.sections = grow(this.sections, (n) => new Int32Array(n));
    this.segment = grow(this.segment, (n) => new Int32Array(n));
    this.position = grow(this.position, (n) => new Int32Array(n));
    this.length = grow(this.length, (n) => new Uint8Array(n));
  }

  private rehash(): void {
    const { slotParent, slotWord, slotChild } = this;
    const slots = (this.mask + 1) * 2;
    this.mask = slots - 1;
    this.slotParent = new Int32Array(slots);
    this.slotWord = new Int32Array(slots);
    this.slotChild = new Int32Array(slots);
    for (let old = 0; old < slotChild.length; old++) {
      if (slotChild[old] === EMPTY) continue;
      const slot = this.slotOf(slotParent[old], slotWord[old]);
      this.slotParent[slot] = slotParent[old];
      this.slotWord[slot] = slotWord[old];
      this.slotChild[slot] = slotChild[old];
    }
  }
}
