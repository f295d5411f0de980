// Timing helpers of the web view benchmarks.

/** The next animation frame. */
export const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

// A message posted from inside a frame callback arrives after that frame was rendered. One channel
// serves every call: WebKit visits each open port of the page when it delivers a message, so a
// fresh channel per call would make every later measurement slower than the one before.
const channel = new MessageChannel();
const waiting: ((time: number) => void)[] = [];
channel.port1.onmessage = () => waiting.shift()?.(performance.now());

export const afterPaint = () =>
  new Promise<number>((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });

/** The time (performance.now()) once the next frame has been painted. */
export const nextPaint = () => frame().then(afterPaint);

/** The spread of a list of timings, in milliseconds. */
export function summary(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return {
    runs: sorted.length,
    min: +sorted[0].toFixed(2),
    mean: +(sorted.reduce((a, b) => a + b, 0) / sorted.length).toFixed(2),
    p50: +at(0.5).toFixed(2),
    p95: +at(0.95).toFixed(2),
    max: +sorted[sorted.length - 1].toFixed(2),
  };
}

/** What one piece of work cost until the frame that shows it was painted. */
export interface WorkToPaint {
  /** The work itself plus that frame's rendering: its animation-frame callbacks, style, layout, paint. */
  busy: number;
  /** The idle wait between the end of the work and the start of the frame. */
  waited: number;
}

/**
 * Runs `work` as a task of its own, the way an input event reaches the page, right after a paint,
 * and times it to the paint of the frame that shows it. Frame callbacks the work asks for (the
 * editor measures its lines in one) run in that frame, as they do after a real keystroke.
 */
export async function workToPaint(work: () => void): Promise<WorkToPaint> {
  await nextPaint();
  return new Promise((resolve) => {
    setTimeout(() => {
      let workEnd = 0;
      requestAnimationFrame(() => {
        const frameStart = performance.now();
        void afterPaint().then((painted) => resolve({ busy: workEnd - start + (painted - frameStart), waited: frameStart - workEnd }));
      });
      const start = performance.now();
      work();
      workEnd = performance.now();
    });
  });
}
