// After the preview's HTML is in the page, its placeholders are filled: equations by the math
// area's hydrator, diagrams here. A newer preview makes an older hydration of the same preview
// stop before it touches the page.

import { tick } from 'svelte';
import { hydrateDiagrams } from './diagrams';
import type { MarkdownPlugin } from '../document/markdown';
import { Sanitizer } from './sanitize';

/** The hydration of one preview body: each call overtakes the one before. */
export class PreviewHydrator {
  private generation = 0;

  /** A hydrator of the placeholders that these plugins' extensions leave, cleaning SVG with `sanitizer`. */
  constructor(
    private readonly plugins: readonly MarkdownPlugin[] = [],
    private readonly sanitizer = new Sanitizer(),
  ) {}

  /**
   * Fills at once the placeholders in `root` (an element, or elements with what they hold) whose
   * results the plugins hold already; call it right after new HTML went in, before the page draws
   * it.
   */
  hydrateAtOnce(root: Element | readonly Element[]): void {
    for (const plugin of this.plugins) plugin.hydrateAtOnce?.(root);
  }

  /**
   * Fills the placeholders of the preview body that `body` finds once the new HTML is in the page.
   * Call it after every preview render; resolves when this hydration is done (true) or was
   * overtaken (false). `within`, read with the body, may name the elements that alone can hold
   * placeholders (the blocks a keystroke put in, when the rest of the body was filled already);
   * null, or none given, searches the whole body.
   */
  hydrate(body: () => Element | null, within?: () => readonly Element[] | null): Promise<boolean> {
    return this.hydratePreview(body, within, ++this.generation);
  }

  private async hydratePreview(body: () => Element | null, within: (() => readonly Element[] | null) | undefined, mine: number): Promise<boolean> {
    await tick();
    const root = body();
    if (!root || mine !== this.generation) return false;
    const only = within?.() ?? null;
    const holds = (selector: string) =>
      only === null ? root.querySelector(selector) !== null : only.some((element) => element.matches(selector) || element.querySelector(selector) !== null);
    if (!holds(PLACEHOLDERS)) return true;
    const sanitizeSvg = this.sanitizer.mathSvg;
    // Diagrams are drawn in a document of their own, so they never lay out the preview: they
    // render alongside the equations, and their library loads while MathJax does.
    const current = () => mine === this.generation;
    const equations = Promise.all(this.plugins.map((plugin) => plugin.hydrate?.(only ?? root, sanitizeSvg, current))).catch(
      (error: unknown) => console.error('could not render equations', error),
    );
    await Promise.all([equations, holds(PENDING_DIAGRAM) ? hydrateDiagrams(root, sanitizeSvg) : undefined]);
    return current();
  }
}

const PENDING_DIAGRAM = '[data-diagram][data-pending]';
const PLACEHOLDERS = `[data-tex][data-pending], [data-eq-ref], ${PENDING_DIAGRAM}`;

// One channel carries every "after the paint" message of a coalescer. A message posted during a
// frame is delivered once the frame has been painted. A channel per message would leave its ports
// open until a garbage collection, and WebKit visits every open port of the page on each delivery,
// so each keystroke would deliver its messages a little slower than the one before.
function afterPaintChannel(): (run: () => void) => void {
  let channel: MessageChannel | null = null;
  const queue: (() => void)[] = [];
  return (run) => {
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = () => queue.shift()?.();
    }
    queue.push(run);
    channel.port2.postMessage(null);
  };
}

/**
 * Coalesces work to at most once per animation frame: `schedule` asks for a run, and the run
 * happens once, right after a frame is painted, however often it was asked for. The keystroke
 * that asked is on screen before the work starts, and after a run the page stays free for input
 * at least as long as that run took before the next one starts, so long work never starves typing.
 */
export function coalescePerFrame(run: () => void): { schedule: () => void; cancel: () => void; scheduleSoon: () => void } {
  const postAfterPaint = afterPaintChannel();
  // The request in flight; a cancelled or finished one is no longer it.
  let pending: object | null = null;
  // No run starts before this time (performance.now()).
  let readyAt = 0;
  const schedule = (soon: boolean) => {
      if (pending) return;
      const request = {};
      pending = request;
      const afterNextPaint = () =>
        requestAnimationFrame(() =>
          postAfterPaint(() => {
            if (pending !== request) return;
            const wait = readyAt - performance.now();
            if (wait > 0 && !soon) {
              setTimeout(afterNextPaint, wait);
              return;
            }
            pending = null;
            const began = performance.now();
            try {
              run();
            } finally {
              const ended = performance.now();
              readyAt = ended + (ended - began);
            }
          }),
        );
      afterNextPaint();
  };
  return {
    schedule: () => schedule(false),
    /**
     * Asks for a run right after the next paint, however long the last run took: the next slice
     * of work that was cut short to let the page draw.
     */
    scheduleSoon: () => schedule(true),
    cancel() {
      pending = null;
    },
  };
}
