// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { trophyEntries } from './cabinet';
import { makeSnapshot } from './testing/fake-core';
import TrophyCards from './TrophyCards.svelte';
import TrophyMark, { trophyMark } from './TrophyMark.svelte';

// jsdom lays nothing out: the test gives the list its width (0 while its view is hidden), the
// page a view 600 px high, every card row 126 px (the cabinet's estimate), and steps the page's
// frames and its resize observers by hand.
let listWidth = 0;
const frames: FrameRequestCallback[] = [];
const resized = new Set<() => void>();

class FakeResizeObserver {
  private readonly notify: () => void;
  constructor(callback: ResizeObserverCallback) {
    this.notify = () => callback([], this as unknown as ResizeObserver);
  }
  observe() {
    resized.add(this.notify);
  }
  unobserve() {}
  disconnect() {
    resized.delete(this.notify);
  }
}

const restore: (() => void)[] = [];
function stubGetter(prototype: object, name: string, get: (this: HTMLElement) => unknown) {
  const own = Object.getOwnPropertyDescriptor(prototype, name);
  Object.defineProperty(prototype, name, { configurable: true, get });
  restore.push(() => (own ? Object.defineProperty(prototype, name, own) : delete (prototype as Record<string, unknown>)[name]));
}

beforeEach(() => {
  listWidth = 0;
  frames.length = 0;
  resized.clear();
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    if (id > 0) frames[id - 1] = () => {};
  });
  stubGetter(HTMLElement.prototype, 'clientWidth', function () {
    return this.tagName === 'UL' ? listWidth : 0;
  });
  stubGetter(HTMLElement.prototype, 'clientHeight', function () {
    return this === document.documentElement || this === document.scrollingElement ? 600 : 0;
  });
  const boxOf = HTMLElement.prototype.getBoundingClientRect;
  HTMLElement.prototype.getBoundingClientRect = function () {
    const height = this.tagName === 'LI' && listWidth > 0 ? 126 : 0;
    return { top: 0, bottom: height, left: 0, right: 0, width: 0, height, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
  };
  restore.push(() => (HTMLElement.prototype.getBoundingClientRect = boxOf));
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  while (restore.length) restore.pop()!();
});

/** Runs the frame callbacks asked for so far (those they ask for wait for the next frame). */
function nextFrame() {
  for (const callback of frames.splice(0)) callback(0);
  flushSync();
}

function resize(width: number) {
  listWidth = width;
  for (const notify of [...resized]) notify();
  flushSync();
}

const drawnCards = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLElement>('li[data-index]')].map((card) => Number(card.dataset.index));
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => from + index);

it('draws no card while its view is hidden; shown, the rows in view first and the margin around them a frame after', () => {
  const entries = trophyEntries(makeSnapshot());
  const { container } = render(TrophyCards, { entries, onOpen: () => {} });
  flushSync();
  nextFrame();
  nextFrame();
  expect(drawnCards(container)).toEqual([]);

  // Shown 868 px wide: three columns. The first paint has the five rows in the 600 px view and
  // the last row (the keyboard reaches it from below).
  resize(868);
  expect(drawnCards(container)).toEqual([...range(0, 15), 99]);
  nextFrame();
  expect(drawnCards(container)).toEqual([...range(0, 15), 99]);
  // The frame after that paint adds the rows within 480 px below the view.
  nextFrame();
  expect(drawnCards(container)).toEqual([...range(0, 24), 99]);
  // Every card still tells its place among all of them.
  const last = container.querySelector('li[data-index="99"]')!;
  expect([last.getAttribute('aria-posinset'), last.getAttribute('aria-setsize')]).toEqual(['100', '100']);

  // Hidden again, it lets its cards go; shown again, it starts from the rows in view.
  resize(0);
  expect(drawnCards(container)).toEqual([]);
  resize(868);
  expect(drawnCards(container)).toEqual([...range(0, 15), 99]);
});

describe('the trophy mark', () => {
  it.each([
    ['gold', true, 'trophy-mark trophy-mark-gold is-unlocked', 'Gold trophy, unlocked'],
    ['bronze', false, 'trophy-mark trophy-mark-bronze is-locked', 'Bronze trophy, locked'],
  ] as const)('of a %s trophy unlocked %s carries its classes and label', (tier, unlocked, classes, label) => {
    expect(trophyMark(tier, unlocked)).toEqual({ classes, label });
    const { container } = render(TrophyMark, { tier, unlocked });
    const svg = container.querySelector('svg')!;
    expect([svg.getAttribute('aria-label'), svg.getAttribute('width')]).toEqual([label, '80']);
    for (const name of classes.split(' ')) expect(svg.classList.contains(name)).toBe(true);
  });
});
