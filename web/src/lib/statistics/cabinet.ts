// What the statistics page derives from a snapshot and the catalogue: which view it shows, the
// trophy entries with their progress, the closest next trophy, the filters, and the last seven
// days. Pure functions, so the page's component stays a layout of their answers.

import { localDayKey } from '../local-day';
import { trophyCatalog, type TrophyCategory, type TrophyDefinition, type TrophyTier } from './catalog';
import type { AchievementProgress, StatisticsSnapshot } from './snapshot';

export type StatisticsViewChoice = 'loading' | 'unavailable' | 'main';

/** Loading while the first snapshot comes; unavailable on any kept error or without a snapshot. */
export function statisticsViewChoice(snapshot: StatisticsSnapshot | null, loading: boolean, error: string | null): StatisticsViewChoice {
  if (loading && !snapshot) return 'loading';
  if (error !== null || !snapshot) return 'unavailable';
  return 'main';
}

export interface UsageFacts {
  activitySeen: boolean;
  firstRun: boolean;
  paused: boolean;
  empty: boolean;
}

export function usageFacts(snapshot: StatisticsSnapshot): UsageFacts {
  const activitySeen = snapshot.lifetime.authoredGraphemes > 0 || snapshot.lifetime.mediumArticlesPushed > 0;
  const usedBefore = snapshot.hasBeenEnabled || activitySeen;
  const enabled = snapshot.preferences.enabled;
  return {
    activitySeen,
    firstRun: !enabled && !usedBefore,
    paused: !enabled && usedBefore,
    empty: enabled && !activitySeen,
  };
}

/** One trophy of the cabinet with its progress. */
export interface TrophyEntry {
  trophy: TrophyDefinition;
  progress: AchievementProgress | null;
  unlocked: boolean;
  current: number;
  target: number;
}

export function trophyEntries(snapshot: StatisticsSnapshot | null): TrophyEntry[] {
  const byId = new Map((snapshot?.achievements ?? []).map((progress) => [progress.id, progress]));
  return trophyCatalog.map((trophy) => {
    const progress = byId.get(trophy.id) ?? null;
    return {
      trophy,
      progress,
      unlocked: progress?.unlockedOn != null,
      current: Math.max(0, progress?.current ?? 0),
      target: Math.max(1, progress?.target ?? trophy.target),
    };
  });
}

/** The locked entry nearest its target (ties to the smaller target, then catalogue order). */
export function closestNextTrophy(entries: readonly TrophyEntry[]): TrophyEntry | null {
  let best: TrophyEntry | null = null;
  for (const entry of entries) {
    if (entry.unlocked) continue;
    if (!best) {
      best = entry;
      continue;
    }
    const ratio = entry.current / entry.target;
    const bestRatio = best.current / best.target;
    if (ratio > bestRatio || (ratio === bestRatio && entry.target < best.target)) best = entry;
  }
  return best;
}

export function percentOf(entry: Pick<TrophyEntry, 'current' | 'target'>): number {
  return Math.round(Math.min(1, entry.current / entry.target) * 100);
}

/**
 * The bar's background: the falloff gradient across the whole bar (so that its colours stay put
 * as it grows), covered past the share done by the empty bar's colour.
 */
export function progressBarStyle(entry: Pick<TrophyEntry, 'current' | 'target'>): string {
  const done = entry.target === 0 ? 0 : Math.min(100, Math.max(0, (entry.current / entry.target) * 100));
  return `background-image: linear-gradient(90deg, transparent ${done}%, var(--line) ${done}%), var(--falloff);`;
}

export type StatusFilter = 'all' | 'unlocked' | 'locked';

export interface TrophyFilters {
  status: StatusFilter;
  tier: 'all' | TrophyTier;
  category: 'all' | TrophyCategory;
}

export function filterTrophies(entries: readonly TrophyEntry[], filters: TrophyFilters): TrophyEntry[] {
  return entries.filter(
    (entry) =>
      (filters.status === 'all' || (filters.status === 'unlocked') === entry.unlocked) &&
      (filters.tier === 'all' || entry.trophy.tier === filters.tier) &&
      (filters.category === 'all' || entry.trophy.category === filters.category),
  );
}

/** One row of the last seven days. */
export interface WeekRow {
  dayKey: string;
  date: Date;
  words: number;
  qualified: boolean;
}

/** The seven days from six days before today to today; a day without an entry counts nothing. */
export function recentWeekRows(snapshot: StatisticsSnapshot, today: Date = new Date()): WeekRow[] {
  const rows: WeekRow[] = [];
  for (let back = 6; back >= 0; back--) {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back, 12);
    const dayKey = localDayKey(date);
    const day = snapshot.recentDays[dayKey];
    rows.push({ dayKey, date, words: day?.authoredWords ?? 0, qualified: day?.qualified ?? false });
  }
  return rows;
}

const COLOUR_STOPS: readonly [number, string][] = [
  [0, '#FFC96E'],
  [0.46, '#FFAE38'],
  [0.74, '#C98F52'],
  [1, '#4C89AE'],
];

/** The colours of a day's cell against the best day of the week. */
export function dayCellColours(words: number, most: number): { background: string; text: string } {
  if (words === 0 || most === 0) return { background: 'var(--line)', text: 'var(--steel)' };
  if (words === most) return { background: 'var(--amber)', text: 'var(--ink)' };
  const distance = 1 - words / most;
  let nearest = COLOUR_STOPS[0];
  for (const stop of COLOUR_STOPS) {
    if (Math.abs(stop[0] - distance) < Math.abs(nearest[0] - distance)) nearest = stop;
  }
  return { background: nearest[1], text: 'var(--ink)' };
}

// Made once per locale and style: a date's toLocaleDateString builds a new formatter each call,
// which costs about a millisecond in the web view, and the page formats a few dozen dates a mount.
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const DATE_STYLES = {
  day: { day: 'numeric', month: 'short', year: 'numeric' },
  weekday: { weekday: 'short' },
  'long day': { weekday: 'long', month: 'long', day: 'numeric' },
} satisfies Record<string, Intl.DateTimeFormatOptions>;

/**
 * A date of the page's locale (or `locale`): `day` "3 May 2026", `weekday` "Sun", `long day`
 * "Sunday, May 3".
 */
export function formatDate(date: Date, style: keyof typeof DATE_STYLES, locale?: string): string {
  const key = `${locale ?? ''} ${style}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, DATE_STYLES[style]);
    dateFormats.set(key, format);
  }
  return format.format(date);
}

/** A day key as a date of the page's locale: day, short month, year. */
export function formatDayKey(dayKey: string, locale?: string): string {
  const [year, month, day] = dayKey.split('-').map(Number);
  return formatDate(new Date(year, month - 1, day, 12), 'day', locale);
}
