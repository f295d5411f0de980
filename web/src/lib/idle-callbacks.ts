// Idle callbacks for a web view that has none. WebKit does not offer `requestIdleCallback`, and
// CodeMirror's background parser (LaTeX mode's) then works in slices of 100 ms every half second:
// in a long document a key pressed during one waited for it before the editor saw it. Given idle
// callbacks, the parser fits each slice into the deadline, at least 25 ms; Markdown mode's tree is
// brought up to date in them too. Here an idle period starts once
// the page has drawn its next frame and ends when the frame after it is due; a page that draws no
// frames (a hidden window) gets its callbacks when their timeout ends, or after a second.

type Deadline = { readonly didTimeout: boolean; timeRemaining(): number };
type IdleCallback = (deadline: Deadline) => void;
type Timer = ReturnType<typeof setTimeout>;

/** The time between two frames the page draws. */
export const FRAME_MS = 1000 / 60;
/** How long a callback without a timeout waits for a frame before it runs anyway. */
export const NO_FRAME_MS = 1000;

/** The page's scheduling that idle callbacks are built on. */
export interface FrameScheduling {
  requestAnimationFrame(callback: (time: number) => void): number;
  cancelAnimationFrame(handle: number): void;
  setTimeout(callback: () => void, ms: number): Timer;
  clearTimeout(handle: Timer | undefined): void;
  now(): number;
}

export interface IdleCallbacks {
  requestIdleCallback(callback: IdleCallback, options?: { timeout?: number }): number;
  cancelIdleCallback(handle: number): void;
}

/** `requestIdleCallback` and `cancelIdleCallback` on the page's frames and timers. */
export function idleCallbacks(scheduling: FrameScheduling): IdleCallbacks {
  const pending = new Map<number, () => void>();
  let next = 0;
  return {
    requestIdleCallback(callback, options) {
      const handle = ++next;
      let frame = -1;
      let afterFrame: Timer | undefined;
      const limit = scheduling.setTimeout(
        () => run(true, scheduling.now()),
        options?.timeout !== undefined && options.timeout > 0 ? options.timeout : NO_FRAME_MS,
      );
      const cancel = (): void => {
        pending.delete(handle);
        scheduling.cancelAnimationFrame(frame);
        scheduling.clearTimeout(afterFrame);
        scheduling.clearTimeout(limit);
      };
      const run = (timedOut: boolean, periodEnd: number): void => {
        cancel();
        const didTimeout = timedOut && options?.timeout !== undefined;
        callback({ didTimeout, timeRemaining: () => Math.max(0, periodEnd - scheduling.now()) });
      };
      // The task after the frame's callbacks runs once the frame is drawn.
      frame = scheduling.requestAnimationFrame((time) => {
        afterFrame = scheduling.setTimeout(() => run(false, time + FRAME_MS), 0);
      });
      pending.set(handle, cancel);
      return handle;
    },
    cancelIdleCallback(handle) {
      pending.get(handle)?.();
    },
  };
}

/** Gives the page idle callbacks where the web view has none; before anything that looks for them loads. */
export function installIdleCallbacks(page: typeof globalThis = globalThis): void {
  if (typeof page.requestIdleCallback === 'function') return;
  const callbacks = idleCallbacks({
    requestAnimationFrame: (callback) => page.requestAnimationFrame(callback),
    cancelAnimationFrame: (handle) => page.cancelAnimationFrame(handle),
    setTimeout: (callback, ms) => page.setTimeout(callback, ms),
    clearTimeout: (handle) => page.clearTimeout(handle),
    now: () => page.performance.now(),
  });
  page.requestIdleCallback = callbacks.requestIdleCallback as typeof page.requestIdleCallback;
  page.cancelIdleCallback = callbacks.cancelIdleCallback;
}
