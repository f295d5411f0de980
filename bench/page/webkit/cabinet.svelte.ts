// The trophy cabinet benchmark: the real statistics page with the page's styles, in a store in
// use (three trophies unlocked, the other 97 locked with their progress), mounted, painted and
// taken down again, with the view at the page's top and scrolled to the cards; then scrolled
// through every card. Each mount is split into the component's script, the style and layout
// forced before the frame, and the frame's own rendering to the paint, so the figure says where
// the time goes. `window.runPageBenchmarks()` answers the figures in milliseconds.
import { flushSync, mount, unmount } from 'svelte';
import '../../../web/src/app.css';
import { trophyCatalog } from '../../../web/src/lib/statistics/catalog';
import type { StatisticsSnapshot } from '../../../web/src/lib/statistics/snapshot';
import StatisticsPage from '../../../web/src/lib/statistics/StatisticsPage.svelte';
import { nextPaint, summary } from './measure';

const RUNS = 8;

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

function mountPage(target: HTMLElement, data: StatisticsSnapshot) {
  return mount(StatisticsPage, {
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
 * Takes the statistics page through RUNS mounts and paints, the view at `place`; answers the
 * figures, the cards drawn in all and the cards in the view at the paint.
 */
async function measure(target: HTMLElement, data: StatisticsSnapshot, place: Place) {
  const script: number[] = [];
  const style: number[] = [];
  const layout: number[] = [];
  const toPaint: number[] = [];
  let drawn = 0;
  let inView = 0;
  for (let run = 0; run < RUNS; run++) {
    await nextPaint();
    const start = performance.now();
    const page = mountPage(target, data);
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
    drawn = target.querySelectorAll('.trophy-card').length;
    inView = cardsInView(target);
    script.push(scripted - start);
    style.push(styled - scripted);
    layout.push(laidOut - styled);
    toPaint.push(painted - start);
    await unmount(page);
    target.scrollTop = 0;
  }
  return {
    'mount to paint': summary(toPaint),
    script: summary(script),
    style: summary(style),
    layout: summary(layout),
    'cards drawn': drawn,
    'cards in view': inView,
  };
}

/**
 * Scrolls from the first card to the last, one view height a step, each step a scroll as the
 * wheel makes it; answers each step's time to its paint and the cards seen in view on the way.
 */
async function scrollThrough(target: HTMLElement, data: StatisticsSnapshot) {
  const steps: number[] = [];
  const seen = new Set<string>();
  for (let run = 0; run < RUNS / 2; run++) {
    const page = mountPage(target, data);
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
    await unmount(page);
    target.scrollTop = 0;
  }
  return { 'step to paint': summary(steps), 'cards seen in view': seen.size };
}

const PARTS: Record<string, (target: HTMLElement, data: StatisticsSnapshot) => Promise<unknown>> = {
  'view at the top': (target, data) => measure(target, data, 'top'),
  'view at the cabinet': (target, data) => measure(target, data, 'cabinet'),
  'scrolling the cabinet, a view height a step': scrollThrough,
};

/** Every part, or the one named (the runner reads the web process's time around each). */
window.runPageBenchmarks = async (part?: string) => {
  const target = document.getElementById('view')!;
  const data = snapshot();
  if (part) return { [part]: await PARTS[part](target, data), runs: part.startsWith('scrolling') ? RUNS / 2 : RUNS };
  const figures: Record<string, unknown> = { cards: trophyCatalog.length, locked: data.achievements.filter((a) => !a.unlockedOn).length };
  for (const [name, run] of Object.entries(PARTS)) figures[name] = await run(target, data);
  return figures;
};
window.pageBenchmarkParts = Object.keys(PARTS);
