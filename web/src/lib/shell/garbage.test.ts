// @vitest-environment jsdom
// The page asks for a collection once the preview let go of enough, and only when the writer
// has paused.
import { describe, expect, it, vi } from 'vitest';
import { COLLECT_AFTER, LULL_MS, MOST_WAITED, PageGarbage, QUIET_MS, elementsIn, tagsIn } from './garbage';

// A clock and timers the test moves by hand.
function manualTiming() {
  let now = 0;
  const timers: { at: number; run: () => void }[] = [];
  return {
    timing: { now: () => now, setTimeout: (run: () => void, ms: number) => void timers.push({ at: now + ms, run }) },
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers.shift();
        now = next.at;
        next.run();
      }
      now = end;
    },
  };
}

describe('PageGarbage', () => {
  it('asks for one collection once enough was let go of and the writer has paused', () => {
    const clock = manualTiming();
    const collect = vi.fn();
    const garbage = new PageGarbage(collect, clock.timing);
    garbage.letGo(COLLECT_AFTER - 1);
    clock.advance(10 * QUIET_MS);
    expect(collect).not.toHaveBeenCalled();
    garbage.letGo(1);
    // The writer types on: each key puts the collection off.
    for (let i = 0; i < 20; i++) {
      clock.advance(QUIET_MS / 2);
      garbage.input();
    }
    expect(collect).not.toHaveBeenCalled();
    // More dropped meanwhile still makes one collection.
    garbage.letGo(COLLECT_AFTER);
    clock.advance(QUIET_MS);
    expect(collect).toHaveBeenCalledTimes(1);
    expect(garbage.pending).toBe(0);
    clock.advance(10 * QUIET_MS);
    expect(collect).toHaveBeenCalledTimes(1);
  });

  it('collects at a shorter lull once the page let go of much more, never in the middle of typing', () => {
    const clock = manualTiming();
    const collect = vi.fn();
    const garbage = new PageGarbage(collect, clock.timing);
    // The writer never leaves the page alone for a second: a key every 200 ms.
    const typing = (ms: number) => {
      for (let t = 0; t < ms; t += 200) {
        clock.advance(200);
        garbage.input();
      }
    };
    for (let i = 1; i < MOST_WAITED; i++) {
      garbage.letGo(COLLECT_AFTER);
      typing(5 * QUIET_MS);
    }
    expect(collect).not.toHaveBeenCalled();
    garbage.letGo(COLLECT_AFTER);
    typing(20 * QUIET_MS);
    expect(collect).not.toHaveBeenCalled();
    // Between two words.
    clock.advance(LULL_MS - 1);
    expect(collect).not.toHaveBeenCalled();
    clock.advance(1);
    expect(collect).toHaveBeenCalledTimes(1);
    expect(garbage.pending).toBe(0);
  });

  it('hears the writer through the window and stops hearing when told', () => {
    const clock = manualTiming();
    const collect = vi.fn();
    const garbage = new PageGarbage(collect, clock.timing);
    const stop = garbage.listen(window);
    garbage.letGo(COLLECT_AFTER);
    clock.advance(QUIET_MS - 1);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    clock.advance(QUIET_MS - 1);
    expect(collect).not.toHaveBeenCalled();
    clock.advance(1);
    expect(collect).toHaveBeenCalledTimes(1);
    stop();
    garbage.letGo(COLLECT_AFTER);
    clock.advance(QUIET_MS - 1);
    window.dispatchEvent(new Event('pointerdown'));
    clock.advance(1);
    expect(collect).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['<p>a <em>b</em></p>', 2],
    ['<svg><g><path d="M0 0"/></g></svg><br>', 4],
    ['a < b and 1<2, </p>', 0],
    ['', 0],
  ])('counts the elements parsing %j makes', (markup, count) => {
    expect(tagsIn(markup)).toBe(count);
  });

  it('counts the elements in and under the nodes it is given', () => {
    const host = document.createElement('div');
    host.innerHTML = '<p>a <em>b</em></p>text<div><span><svg><g><path/></g></svg></span></div>';
    expect(elementsIn(host.childNodes)).toBe(7);
  });
});
