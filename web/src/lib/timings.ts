// How long the page's own steps take (rendering the preview, typesetting, sanitizing, inserting
// pictures, drawing diagrams): a total, a count and the longest time per step name, kept on the
// page's global object where a benchmark reads them through WebDriver (bench/app/profile_open.mjs).
// A handful of names, each a few numbers: nothing grows however long the page runs.

interface StepTiming {
  total: number;
  count: number;
  longest: number;
  /** When the step first began and last ended, in performance.now() time. */
  first: number;
  last: number;
}

const timings: Record<string, StepTiming> = ((globalThis as { __sorvaneTimings?: Record<string, StepTiming> })
  .__sorvaneTimings ??= {});

/** Counts a step of `name` that began at `start` (performance.now()) and ends now. */
export function recordStep(name: string, start: number): void {
  const end = performance.now();
  const timing = (timings[name] ??= { total: 0, count: 0, longest: 0, first: start, last: end });
  timing.total += end - start;
  timing.count++;
  timing.longest = Math.max(timing.longest, end - start);
  timing.last = end;
}

/** Runs `run` as a step of `name`. */
export function timeStep<T>(name: string, run: () => T): T {
  const start = performance.now();
  try {
    return run();
  } finally {
    recordStep(name, start);
  }
}
