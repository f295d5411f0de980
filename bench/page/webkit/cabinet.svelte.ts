// The trophy cabinet benchmark: the real statistics page with the page's styles, in a store in
// use (three trophies unlocked, the other 97 locked with their progress), mounted, painted and
// taken down again. Each run is split into the component's script, the style and layout forced
// before the frame, and the frame's own rendering to the paint, so the figure says where the
// time goes. `window.runPageBenchmarks()` answers the figures in milliseconds.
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
    runPageBenchmarks(): Promise<unknown>;
  }
}

const none = async () => {};

/** Takes the statistics page through RUNS mounts and paints; answers the figures. */
async function measure(target: HTMLElement, data: StatisticsSnapshot) {
  const script: number[] = [];
  const style: number[] = [];
  const layout: number[] = [];
  const toPaint: number[] = [];
  let cards = 0;
  for (let run = 0; run < RUNS; run++) {
    await nextPaint();
    const start = performance.now();
    const page = mount(StatisticsPage, {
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
    flushSync();
    const scripted = performance.now();
    // Style alone first (a computed value resolves styles without laying anything out), then layout.
    void getComputedStyle(target.querySelector('.cards li:last-child') ?? target).color;
    const styled = performance.now();
    void target.offsetHeight;
    const laidOut = performance.now();
    const painted = await nextPaint();
    cards = target.querySelectorAll('.trophy-card').length;
    script.push(scripted - start);
    style.push(styled - scripted);
    layout.push(laidOut - styled);
    toPaint.push(painted - start);
    await unmount(page);
  }
  if (cards !== trophyCatalog.length) throw new Error(`the cabinet showed ${cards} cards, not ${trophyCatalog.length}`);
  return { 'mount to paint': summary(toPaint), script: summary(script), style: summary(style), layout: summary(layout) };
}

// The page as built, then with one suspect at a time taken away, to see what each costs.
const VARIANTS: Record<string, string> = {
  'as built': '',
  'locked marks without grayscale': '.trophy-mark.is-locked { filter: none !important; }',
  'locked marks without grayscale and opacity': '.trophy-mark.is-locked { filter: none !important; opacity: 1 !important; }',
  'without marks': '.trophy-mark { display: none !important; }',
  'without progress bars': '.bar { display: none !important; }',
  'cards as a block list': '.cards { display: block !important; }',
  'cards out of view skipped': '.cards > li { content-visibility: auto; contain-intrinsic-size: auto 150px; }',
};

window.runPageBenchmarks = async () => {
  const target = document.getElementById('view')!;
  const data = snapshot();
  const only = new URLSearchParams(location.search).get('variants');
  const figures: Record<string, unknown> = { cards: trophyCatalog.length, locked: data.achievements.filter((a) => !a.unlockedOn).length };
  for (const [name, css] of Object.entries(VARIANTS)) {
    if (only === 'built' && css) continue;
    const style = document.head.appendChild(document.createElement('style'));
    style.textContent = css;
    figures[name] = await measure(target, data);
    style.remove();
  }
  return figures;
};
