// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { coalescePerFrame } from './hydration';

const painted = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

describe('coalescePerFrame', () => {
  it('runs once after the frame however often it was asked, and again when asked again', async () => {
    let runs = 0;
    const work = coalescePerFrame(() => runs++);
    work.schedule();
    work.schedule();
    work.schedule();
    expect(runs).toBe(0);
    await painted();
    await painted();
    expect(runs).toBe(1);
    work.schedule();
    await painted();
    await painted();
    expect(runs).toBe(2);
  });

  it('does not run a cancelled request, and a request after the cancel runs once', async () => {
    let runs = 0;
    const work = coalescePerFrame(() => runs++);
    work.schedule();
    work.cancel();
    await painted();
    await painted();
    expect(runs).toBe(0);
    work.schedule();
    work.cancel();
    work.schedule();
    await painted();
    await painted();
    expect(runs).toBe(1);
  });

  it('leaves the page free after a long run as long as the run took', async () => {
    const began: number[] = [];
    const ended: number[] = [];
    const work = coalescePerFrame(() => {
      began.push(performance.now());
      const until = performance.now() + 60;
      while (performance.now() < until) {
        // a long render
      }
      ended.push(performance.now());
      // Asked again at once, as a keystroke during the render would.
      if (began.length === 1) setTimeout(() => work.schedule(), 0);
    });
    work.schedule();
    for (let waited = 0; began.length < 2 && waited < 3000; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(began).toHaveLength(2);
    expect(began[1] - ended[0]).toBeGreaterThanOrEqual(ended[0] - began[0] - 2);
  });

  it.each([
    ['a keystroke waits as long as the run took', false],
    ['the next slice of cut-short work runs right after the next paint', true],
  ])('after a long run, %s', async (_name, soon) => {
    // The clock says the first run took ten seconds.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    try {
      let runs = 0;
      const work = coalescePerFrame(() => {
        runs++;
        clock += 10_000;
      });
      work.schedule();
      for (let i = 0; i < 20 && runs === 0; i++) await painted();
      expect(runs).toBe(1);
      if (soon) work.scheduleSoon();
      else work.schedule();
      for (let i = 0; i < 6; i++) await painted();
      expect(runs).toBe(soon ? 2 : 1);
      work.cancel();
    } finally {
      now.mockRestore();
    }
  });
});
