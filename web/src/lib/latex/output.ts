// The output of one level of the importer's conversion.

/** How much of its output one conversion level keeps flat for references to look back at. */
export const RECENT = 128;

/**
 * The output of one level of conversion. Appending builds a rope; the last few hundred
 * characters are kept apart, flat, because a reference looks back at them and may take some
 * back, and looking into the whole rope would copy it every time.
 */
export class Output {
  private head = '';
  /** The end of `head`, flat. */
  private headEnd = '';
  private recent = '';

  push(text: string): void {
    this.recent += text;
    if (this.recent.length > 1024) {
      const moved = this.recent.slice(0, -RECENT);
      this.head += moved;
      this.headEnd = (this.headEnd + moved).slice(-RECENT);
      this.recent = this.recent.slice(-RECENT);
    }
  }

  /** The last `count` characters written (at most `RECENT`; fewer when less was written). */
  tail(count: number): string {
    return this.recent.length >= count ? this.recent.slice(-count) : (this.headEnd + this.recent).slice(-count);
  }

  /** Takes back the last `count` characters. */
  takeBack(count: number): void {
    if (count <= this.recent.length) {
      this.recent = this.recent.slice(0, this.recent.length - count);
    } else {
      const all = this.head + this.recent;
      this.head = all.slice(0, Math.max(0, all.length - count));
      this.headEnd = this.head.slice(-RECENT);
      this.recent = '';
    }
  }

  atLineStart(): boolean {
    const last = this.recent || this.head;
    return last === '' || last.charCodeAt(last.length - 1) === 10;
  }

  toString(): string {
    return this.head + this.recent;
  }
}
