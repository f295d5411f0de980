// Collections of the page's garbage, asked of the shell. The web view's collector paces itself by
// how its JavaScript heap grows, and what the preview lets go of barely grows it: a long
// document's blocks, their typeset pictures and their layout are the engine's own memory, held
// by small wrappers until a collection finds them dead. Left alone, a writer switching between
// long math documents grows the web process by hundreds of megabytes an hour. So the preview
// says how many elements it took out of the page (a typeset picture is dozens of them), and the
// steps that parse markup only to read it again (sanitizing, typesetting) how many they made;
// once that comes to `COLLECT_AFTER` the page asks the shell for a collection as soon as the
// writer has paused (`QUIET_MS` without a key, a click or a scroll): a full collection holds the
// page for a moment.

import { recordStep } from '../timings';
import { collectGarbage } from './bridge';

/** How many elements the page lets go of between two collections (a long math document has 20,000). */
export const COLLECT_AFTER = 20_000;
/** How long the writer leaves the page alone before a collection that is due runs. */
export const QUIET_MS = 1_000;
/**
 * How many times `COLLECT_AFTER` a collection waits for a pause at most: past that, a writer who
 * never pauses for `QUIET_MS` gets one at the next lull of `LULL_MS` (between two words, say),
 * not in the middle of a word, where the collection would hold the key just pressed.
 */
export const MOST_WAITED = 4;
/** The shortest lull in the writer's input a collection that waited long enough runs in. */
export const LULL_MS = 500;

/** What a collection waits on: the page's timers and clock. */
export interface GarbageTiming {
  setTimeout(run: () => void, ms: number): unknown;
  now(): number;
}

const pageTiming: GarbageTiming = { setTimeout: (run, ms) => setTimeout(run, ms), now: () => performance.now() };

/** The garbage the page let go of since the last collection it asked for. */
export class PageGarbage {
  private dropped = 0;
  private lastInput = -Infinity;
  private waiting = false;

  constructor(
    private readonly collect: () => void = collectGarbage,
    private readonly timing: GarbageTiming = pageTiming,
  ) {}

  /** The elements let go of since the last collection. */
  get pending(): number {
    return this.dropped;
  }

  /** The page took `elements` elements out (with what they held) and keeps no reference to them. */
  letGo(elements: number): void {
    if (!(elements > 0)) return;
    this.dropped += elements;
    if (this.dropped >= COLLECT_AFTER && !this.waiting) this.waitForQuiet();
  }

  /** The writer pressed a key, clicked or scrolled: a collection waits for the next pause. */
  input(): void {
    this.lastInput = this.timing.now();
  }

  /** Tells this of the writer's input in `target` (the window) from now on; answers how to stop. */
  listen(target: EventTarget): () => void {
    const onInput = () => this.input();
    const options = { capture: true, passive: true };
    const types = ['keydown', 'pointerdown', 'wheel'];
    for (const type of types) target.addEventListener(type, onInput, options);
    return () => {
      for (const type of types) target.removeEventListener(type, onInput, options);
    };
  }

  private waitForQuiet(): void {
    this.waiting = true;
    const check = () => {
      const quietFor = this.timing.now() - this.lastInput;
      const needed = this.dropped < MOST_WAITED * COLLECT_AFTER ? QUIET_MS : LULL_MS;
      if (quietFor < needed) {
        this.timing.setTimeout(check, needed - quietFor);
        return;
      }
      this.waiting = false;
      this.dropped = 0;
      // Counted with the page's steps, where a benchmark reads how often the page asked.
      recordStep('collection asked', this.timing.now());
      this.collect();
    };
    this.timing.setTimeout(check, QUIET_MS);
  }
}

/** The elements in and under `nodes`. */
export function elementsIn(nodes: Iterable<Node>): number {
  let count = 0;
  for (const node of nodes) if (node.nodeType === 1) count += 1 + (node as Element).getElementsByTagName('*').length;
  return count;
}

/** How many elements parsing `markup` makes: its start tags. */
export function tagsIn(markup: string): number {
  let count = 0;
  for (let at = markup.indexOf('<'); at >= 0; at = markup.indexOf('<', at + 1)) {
    const next = markup.charCodeAt(at + 1);
    // A letter: a start tag (an end tag, a comment or a declaration follows "/" or "!").
    if ((next >= 65 && next <= 90) || (next >= 97 && next <= 122)) count++;
  }
  return count;
}

/** The page's garbage. */
export const pageGarbage = new PageGarbage();
