import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FRAME_MS, NO_FRAME_MS, idleCallbacks, installIdleCallbacks, type FrameScheduling } from './idle-callbacks';

// Frames drawn by hand on fake timers.
function scheduling(): FrameScheduling & { drawFrame(age?: number): void; frames(): number } {
  const frames = new Map<number, (time: number) => void>();
  let next = 0;
  return {
    requestAnimationFrame(callback) {
      frames.set(++next, callback);
      return next;
    },
    cancelAnimationFrame: (handle) => void frames.delete(handle),
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle),
    now: () => performance.now(),
    drawFrame(age = 0) {
      const due = [...frames.values()];
      frames.clear();
      const time = performance.now() - age;
      for (const callback of due) callback(time);
    },
    frames: () => frames.size,
  };
}

describe('idle callbacks', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('runs a callback once the next frame is drawn, with what is left of the frame', () => {
    const frames = scheduling();
    const { requestIdleCallback } = idleCallbacks(frames);
    const seen: { didTimeout: boolean; remaining: number }[] = [];
    requestIdleCallback((deadline) => seen.push({ didTimeout: deadline.didTimeout, remaining: deadline.timeRemaining() }), {
      timeout: 400,
    });
    vi.advanceTimersByTime(50);
    expect(seen).toEqual([]);
    // The frame began 4 ms ago; its drawing is done once the task after it runs.
    frames.drawFrame(4);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(seen).toEqual([{ didTimeout: false, remaining: expect.closeTo(FRAME_MS - 4, 6) }]);
    // Run once only: neither the timeout nor another frame calls it again.
    frames.drawFrame();
    vi.advanceTimersByTime(1000);
    expect(seen).toHaveLength(1);
  });

  it.each([
    { options: { timeout: 400 }, after: 400, didTimeout: true },
    { options: undefined, after: NO_FRAME_MS, didTimeout: false },
  ])('runs without a frame after $after ms (timeout $options)', ({ options, after, didTimeout }) => {
    const frames = scheduling();
    const { requestIdleCallback } = idleCallbacks(frames);
    const seen: { didTimeout: boolean; remaining: number }[] = [];
    requestIdleCallback((deadline) => seen.push({ didTimeout: deadline.didTimeout, remaining: deadline.timeRemaining() }), options);
    vi.advanceTimersByTime(after - 1);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([{ didTimeout, remaining: 0 }]);
    // The frame it waited for is not asked for any more.
    expect(frames.frames()).toBe(0);
  });

  it('never runs a cancelled callback, before or after its frame', () => {
    const frames = scheduling();
    const { requestIdleCallback, cancelIdleCallback } = idleCallbacks(frames);
    const callback = vi.fn();
    cancelIdleCallback(requestIdleCallback(callback, { timeout: 100 }));
    const afterFrame = requestIdleCallback(callback, { timeout: 100 });
    frames.drawFrame();
    cancelIdleCallback(afterFrame);
    vi.advanceTimersByTime(2000);
    frames.drawFrame();
    expect(callback).not.toHaveBeenCalled();
  });

  it('leaves a web view that has idle callbacks as it is', () => {
    const own = () => 7;
    const page = { requestIdleCallback: own } as unknown as typeof globalThis;
    installIdleCallbacks(page);
    expect(page.requestIdleCallback).toBe(own);
  });
});
