// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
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
});
