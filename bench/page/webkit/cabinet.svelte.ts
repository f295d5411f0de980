// The trophy cabinet benchmark: the real statistics page with the page's styles, in a store in
// use (three trophies unlocked, the other 97 locked with their progress). First the view opened
// as the program opens it (the page mounted while its view is hidden, then shown); then the page
// mounted, painted and taken down again, with the view at the page's top and scrolled to the
// cards; then scrolled through every card. Each mount is split into the component's script (the mount call, then the
// first flush of its effects, where the cabinet picks its rows), the style and layout forced
// before the frame, and the frame's own rendering to the paint, so the figure says where the time
// goes; the frame after it (where work put off past the first paint lands) is timed too. With a
// baseline page built in (run.mjs with BASELINE=<revision>) both pages are measured, their mounts
// alternating, and the ratios of this tree's figures to the baseline's are given.
// `window.runPageBenchmarks()` answers the figures in milliseconds.
import { flushSync, mount, unmount, type Component } from 'svelte';
import '../../../web/src/app.css';
import { trophyCatalog } from '../../../web/src/lib/statistics/catalog';
import type { StatisticsSnapshot } from '../../../web/src/lib/statistics/snapshot';
import StatisticsPage from '../../../web/src/lib/statistics/StatisticsPage.svelte';
import BaselinePage from 'cabinet-baseline';
import { nextPaint, summary } from './measure';

declare const __CABINET_BASELINE__: string | null;
declare const __CABINET_RUNS__: number;

const RUNS = __CABINET_RUNS__;

type PageComponent = Component<Record<string, unknown>>;
/** The pages measured, by name: this tree's, and the baseline's when one is built in. */
const VARIANTS: [string, PageComponent][] = [
  ...(BaselinePage ? [[`baseline ${__CABINET_BASELINE__}`, BaselinePage as unknown as PageComponent] as [string, PageComponent]] : []),
  ['this tree', StatisticsPage as unknown as PageComponent],
];
/** The variants in the order of run `run`: reversed every other run, so neither always goes first. */
const orderOf = (run: number) => (run % 2 === 0 ? VARIANTS : [...VARIANTS].reverse());

function snapshot(): StatisticsSnapshot {
  return {
    schemaVersion: 2,
    trackingEpoch: 1,
    hasBeenEnabled: true,
    preferences: { enabled: true, notificationsEnabled: true },
    today: { authoredWords: 420, authoredGraphemes: 2100, qualified: true },
    lifetime: {
      authoredWords: 12_500,
      authoredGraphemes: 60_000,
      qualifyingSessions: 14,
      qualifyingDays: 9,
      totalSessions: 30,
      mediumArticlesPushed: 0,
      maxSessionWords: 900,
      maxSessionGraphemes: 4500,
      maxDayWords: 1400,
      maxDayGraphemes: 7000,
      maxQualifyingDaysInWindow: {},
    },
    recentDays: {},
    achievements: trophyCatalog.map((trophy, index) => ({
      id: trophy.id,
      current: index < 3 ? trophy.target : Math.floor(trophy.target * ((index % 10) / 10)),
      target: trophy.target,
      unlockedOn: index < 3 ? '2026-05-01' : null,
    })),
  };
}

declare global {
  interface Window {
    runPageBenchmarks(part?: string): Promise<unknown>;
    pageBenchmarkParts?: string[];
  }
}

const none = async () => {};

/** Where the view stands while the page mounts: at its top, or scrolled to the cabinet's cards. */
type Place = 'top' | 'cabinet';

function mountPage(page: PageComponent, target: HTMLElement, data: StatisticsSnapshot) {
  return mount(page, {
    target,
    props: {
      snapshot: data,
      loading: false,
      error: null,
      onEnable: none,
      onPauseResume: none,
      onNotificationPreferenceChange: none,
      onReset: none,
      onExport: async () => null,
      onImport: async () => false,
      onRetry: none,
    },
  });
}

/** The cards drawn inside the view's box. */
function cardsInView(target: HTMLElement): number {
  const view = target.getBoundingClientRect();
  return [...target.querySelectorAll('.trophy-card')].filter((card) => {
    const box = card.getBoundingClientRect();
    return box.bottom > view.top && box.top < view.bottom && box.height > 0;
  }).length;
}

/**
 * The processor time so far of the web process's main thread in milliseconds, where the page's
 * script, style, layout and painting run, as the runner reads it from the system; NaN when the
 * runner does not answer. Unlike the wall clock it hardly stretches when the machine is busy.
 */
async function processorTime(): Promise<number> {
  const answer = await fetch('/processor-time', { cache: 'no-store' }).catch(() => null);
  return answer?.ok ? Number(await answer.json()) : NaN;
}

/** One mount of `page` to its paint and the frame after, the view at `place`. */
async function measureOnce(page: PageComponent, target: HTMLElement, data: StatisticsSnapshot, place: Place) {
  const processorBefore = await processorTime();
  await nextPaint();
  const start = performance.now();
  const mounted = mountPage(page, target, data);
  const called = performance.now();
  flushSync();
  if (place === 'cabinet') {
    // The writer scrolled down to the cards: the view moves there before the first paint.
    const cards = target.querySelector<HTMLElement>('.cards')!;
    target.scrollTop += cards.getBoundingClientRect().top - target.getBoundingClientRect().top;
    target.dispatchEvent(new Event('scroll'));
    flushSync();
  }
  const scripted = performance.now();
  // Style alone first (a computed value resolves styles without laying anything out), then layout.
  void getComputedStyle(target.querySelector('.cards li:last-child') ?? target).color;
  const styled = performance.now();
  void target.offsetHeight;
  const laidOut = performance.now();
  const painted = await nextPaint();
  // Asked at once: the frame after comes a frame's time later.
  const processorAtPaint = await processorTime();
  const drawnAtPaint = target.querySelectorAll('.trophy-card').length;
  const inView = cardsInView(target);
  const settled = await nextPaint();
  const processorAfter = await processorTime();
  const figures = {
    processor: processorAfter - processorBefore,
    processorToPaint: processorAtPaint - processorBefore,
    toPaint: painted - start,
    script: scripted - start,
    mountCall: called - start,
    style: styled - scripted,
    layout: laidOut - styled,
    frame: painted - laidOut,
    nextFrame: settled - painted,
    drawnAtPaint,
    drawn: target.querySelectorAll('.trophy-card').length,
    inView,
  };
  await unmount(mounted);
  target.scrollTop = 0;
  return figures;
}

/**
 * Takes each statistics page through RUNS mounts and paints, the view at `place`, the pages'
 * mounts alternating; answers each page's figures, the cards drawn at the paint and after the
 * next, and the cards in the view at the paint.
 */
async function measure(target: HTMLElement, data: StatisticsSnapshot, place: Place) {
  const samples = new Map(VARIANTS.map(([name]) => [name, [] as Awaited<ReturnType<typeof measureOnce>>[]]));
  for (let run = 0; run < RUNS; run++) {
    for (const [name, page] of orderOf(run)) samples.get(name)!.push(await measureOnce(page, target, data, place));
  }
  const answer: Record<string, unknown> = {};
  for (const [name, runs] of samples) {
    const of = (key: keyof (typeof runs)[number]) => summary(runs.map((figures) => figures[key] as number));
    answer[name] = {
      'mount to paint': of('toPaint'),
      script: of('script'),
      'of which the mount call': of('mountCall'),
      style: of('style'),
      layout: of('layout'),
      'frame to the paint': of('frame'),
      'the frame after': of('nextFrame'),
      'main thread processor time, mount to the paint': of('processorToPaint'),
      'main thread processor time, mount to the frame after': of('processor'),
      'cards drawn at the paint': runs[0].drawnAtPaint,
      'cards drawn after the next frame': runs[0].drawn,
      'cards in view': runs[0].inView,
    };
  }
  return withRatios(answer, [
    'mount to paint',
    'script',
    'the frame after',
    'main thread processor time, mount to the paint',
    'main thread processor time, mount to the frame after',
  ]);
}

/** Adds, with a baseline, the ratio of this tree's p50 and mean to the baseline's for `keys`. */
function withRatios(answer: Record<string, unknown>, keys: string[]) {
  if (VARIANTS.length < 2) return answer;
  const [base, mine] = VARIANTS.map(([name]) => answer[name] as Record<string, { p50: number; mean: number }>);
  const ratio = (a: number, b: number) => (b > 0 ? +(a / b).toFixed(2) : null);
  answer['ratio, this tree to the baseline'] = Object.fromEntries(
    keys.map((key) => [key, { p50: ratio(mine[key].p50, base[key].p50), mean: ratio(mine[key].mean, base[key].mean) }]),
  );
  return answer;
}

/**
 * Scrolls from the first card to the last, one view height a step, each step a scroll as the
 * wheel makes it; answers each step's time to its paint and the cards seen in view on the way.
 */
async function scrollOnce(page: PageComponent, target: HTMLElement, data: StatisticsSnapshot) {
  const steps: number[] = [];
  const seen = new Set<string>();
  const processorBefore = await processorTime();
  const mounted = mountPage(page, target, data);
  flushSync();
  const cards = target.querySelector<HTMLElement>('.cards')!;
  target.scrollTop += cards.getBoundingClientRect().top - target.getBoundingClientRect().top;
  await nextPaint();
  const look = () => {
    const view = target.getBoundingClientRect();
    for (const card of target.querySelectorAll<HTMLElement>('.trophy-card')) {
      const box = card.getBoundingClientRect();
      if (box.bottom > view.top && box.top < view.bottom) seen.add(card.dataset.trophyId!);
    }
  };
  look();
  const end = () => cards.getBoundingClientRect().bottom - target.getBoundingClientRect().bottom;
  while (end() > 0) {
    await nextPaint();
    const start = performance.now();
    target.scrollTop += target.clientHeight;
    const painted = await nextPaint();
    steps.push(painted - start);
    look();
  }
  const processor = (await processorTime()) - processorBefore;
  await unmount(mounted);
  target.scrollTop = 0;
  return { steps, seen: seen.size, processor };
}

async function scrollThrough(target: HTMLElement, data: StatisticsSnapshot) {
  const steps = new Map(VARIANTS.map(([name]) => [name, [] as number[]]));
  const processor = new Map(VARIANTS.map(([name]) => [name, [] as number[]]));
  const seen = new Map<string, number>();
  for (let run = 0; run < RUNS / 2; run++) {
    for (const [name, page] of orderOf(run)) {
      const once = await scrollOnce(page, target, data);
      steps.get(name)!.push(...once.steps);
      processor.get(name)!.push(once.processor);
      seen.set(name, once.seen);
    }
  }
  const answer: Record<string, unknown> = {};
  for (const [name] of VARIANTS) {
    answer[name] = {
      'step to paint': summary(steps.get(name)!),
      'main thread processor time, mount and every step': summary(processor.get(name)!),
      'cards seen in view': seen.get(name),
    };
  }
  return withRatios(answer, ['step to paint', 'main thread processor time, mount and every step']);
}

/**
 * The statistics view opened as the program opens it: the page is mounted with the program (its
 * view hidden) and shown when the writer opens the view. Each run mounts the page hidden, lets it
 * settle, then times showing it to the paint; answers each page's figures, the cards drawn while
 * hidden and at the paint.
 */
async function openView(target: HTMLElement, data: StatisticsSnapshot) {
  const samples = new Map(VARIANTS.map(([name]) => [name, { toPaint: [] as number[], processor: [] as number[], hiddenCards: 0, drawn: 0 }]));
  for (let run = 0; run < RUNS; run++) {
    for (const [name, page] of orderOf(run)) {
      const figures = samples.get(name)!;
      target.hidden = true;
      const mounted = mountPage(page, target, data);
      flushSync();
      await nextPaint();
      await nextPaint();
      await nextPaint();
      figures.hiddenCards = target.querySelectorAll('.trophy-card').length;
      const processorBefore = await processorTime();
      await nextPaint();
      const start = performance.now();
      target.hidden = false;
      const painted = await nextPaint();
      figures.toPaint.push(painted - start);
      figures.processor.push((await processorTime()) - processorBefore);
      figures.drawn = target.querySelectorAll('.trophy-card').length;
      await unmount(mounted);
    }
  }
  const answer: Record<string, unknown> = {};
  for (const [name, figures] of samples) {
    answer[name] = {
      'shown to paint': summary(figures.toPaint),
      'main thread processor time, shown to the paint': summary(figures.processor),
      'cards drawn while hidden': figures.hiddenCards,
      'cards drawn at the paint': figures.drawn,
    };
  }
  return withRatios(answer, ['shown to paint', 'main thread processor time, shown to the paint']);
}

const PARTS: Record<string, (target: HTMLElement, data: StatisticsSnapshot) => Promise<unknown>> = {
  'view opened, the page mounted hidden before': openView,
  'view at the top': (target, data) => measure(target, data, 'top'),
  'view at the cabinet': (target, data) => measure(target, data, 'cabinet'),
  'scrolling the cabinet, a view height a step': scrollThrough,
};

/** Every part, or the one named (the runner reads the web process's time around each). */
window.runPageBenchmarks = async (part?: string) => {
  const target = document.getElementById('view')!;
  const data = snapshot();
  // The mounts of every page measured, which the runner divides the web process's time by.
  if (part) return { [part]: await PARTS[part](target, data), runs: (part.startsWith('scrolling') ? RUNS / 2 : RUNS) * VARIANTS.length };
  const figures: Record<string, unknown> = { cards: trophyCatalog.length, locked: data.achievements.filter((a) => !a.unlockedOn).length };
  for (const [name, run] of Object.entries(PARTS)) figures[name] = await run(target, data);
  return figures;
};
window.pageBenchmarkParts = Object.keys(PARTS);
