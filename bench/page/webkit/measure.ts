// Timing helpers of the web view benchmarks.

/** The next animation frame. */
export const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

// A message posted from inside a frame callback arrives after that frame was rendered.
export const afterPaint = () =>
  new Promise<number>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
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
    mean: +(sorted.reduce((a, b) => a + b, 0) / sorted.length).toFixed(2),
    p50: +at(0.5).toFixed(2),
    p95: +at(0.95).toFixed(2),
    max: +sorted[sorted.length - 1].toFixed(2),
  };
}
