// The page's view of the trophy catalogue: the same file the core reads (one source, so the two
// can never disagree), parsed when the script loads and frozen, with the display texts that
// only the page shows (units, criteria, progress lines) and the number formatting they use.

import catalogFile from '../../../../src/trophies/trophy_catalog.json';

export type TrophyTier = 'bronze' | 'silver' | 'gold';
export type TrophyCategory = 'volume' | 'characters' | 'sessions' | 'days' | 'rhythm' | 'practice';
export type TrophyMetric =
  | 'authoredWords'
  | 'authoredGraphemes'
  | 'qualifyingSessions'
  | 'qualifyingDays'
  | 'maxSessionWords'
  | 'maxSessionGraphemes'
  | 'maxDayWords'
  | 'maxDayGraphemes'
  | 'maxQualifyingDaysInWindow'
  | 'totalSessions';

/** One trophy of the catalogue. */
export interface TrophyDefinition {
  readonly id: string;
  readonly tier: TrophyTier;
  readonly category: TrophyCategory;
  readonly name: string;
  readonly description: string;
  readonly metric: TrophyMetric;
  readonly target: number;
  readonly windowDays?: number;
}

export const tierLabels: Readonly<Record<TrophyTier, string>> = Object.freeze({
  bronze: 'Bronze',
  silver: 'Silver',
  gold: 'Gold',
});

export const categoryLabels: Readonly<Record<TrophyCategory, string>> = Object.freeze({
  volume: 'Volume',
  characters: 'Characters',
  sessions: 'Sessions',
  days: 'Days',
  rhythm: 'Rhythm',
  practice: 'Practice',
});

/** The unit, criterion ({t} target, {u} unit, {w} window) and progress text of each metric. */
const METRIC_TEXTS: Record<TrophyMetric, { unit: string; criterion: string; progress: string }> = {
  authoredWords: { unit: 'word', criterion: 'Write {t} authored {u}.', progress: 'authored {u}' },
  authoredGraphemes: { unit: 'character', criterion: 'Write {t} authored {u}.', progress: 'authored {u}' },
  qualifyingSessions: { unit: 'session', criterion: 'Complete {t} qualifying {u}.', progress: 'qualifying {u}' },
  qualifyingDays: { unit: 'day', criterion: 'Write on {t} qualifying {u}.', progress: 'qualifying {u}' },
  maxSessionWords: {
    unit: 'word',
    criterion: 'Write {t} authored {u} in one session.',
    progress: 'authored {u} in one session',
  },
  maxSessionGraphemes: {
    unit: 'character',
    criterion: 'Write {t} authored {u} in one session.',
    progress: 'authored {u} in one session',
  },
  maxDayWords: { unit: 'word', criterion: 'Write {t} authored {u} in one day.', progress: 'authored {u} in one day' },
  maxDayGraphemes: {
    unit: 'character',
    criterion: 'Write {t} authored {u} in one day.',
    progress: 'authored {u} in one day',
  },
  maxQualifyingDaysInWindow: {
    unit: 'day',
    criterion: 'Write on {t} qualifying {u} in any {w}-day window.',
    progress: 'qualifying {u} in a {w}-day window',
  },
  totalSessions: { unit: 'session', criterion: 'Begin {t} {u} with eligible authored input.', progress: 'total {u}' },
};

const TIERS = Object.keys(tierLabels);
const CATEGORIES = Object.keys(categoryLabels);
const METRICS = Object.keys(METRIC_TEXTS);
const KEYS = ['id', 'tier', 'category', 'name', 'description', 'metric', 'target', 'windowDays'];

/** Reads one entry as strictly as the core does; a bad entry is a fault of the build. */
function readEntry(raw: unknown): TrophyDefinition {
  const entry = raw as Record<string, unknown>;
  const valid =
    typeof raw === 'object' &&
    raw !== null &&
    Object.keys(entry).every((key) => KEYS.includes(key)) &&
    typeof entry.id === 'string' &&
    TIERS.includes(entry.tier as string) &&
    CATEGORIES.includes(entry.category as string) &&
    typeof entry.name === 'string' &&
    typeof entry.description === 'string' &&
    METRICS.includes(entry.metric as string) &&
    Number.isSafeInteger(entry.target) &&
    (entry.target as number) >= 1 &&
    (entry.windowDays === undefined || entry.windowDays === null || Number.isSafeInteger(entry.windowDays));
  if (!valid) throw new Error('bundled trophy catalog is invalid');
  const { windowDays, ...rest } = entry;
  return Object.freeze(
    (windowDays === undefined || windowDays === null ? rest : { ...rest, windowDays }) as unknown as TrophyDefinition,
  );
}

/** Every trophy in catalogue order; frozen. */
export const trophyCatalog: readonly TrophyDefinition[] = Object.freeze((catalogFile as unknown[]).map(readEntry));

/** The catalogue's trophies by id; frozen. */
export const trophiesById: ReadonlyMap<string, TrophyDefinition> = (() => {
  const map = new Map(trophyCatalog.map((trophy) => [trophy.id, trophy]));
  if (map.size !== trophyCatalog.length) throw new Error('bundled trophy catalog is invalid');
  return Object.freeze(map);
})();

const numberFormats = new Map<string, Intl.NumberFormat>();

/** A count with the locale's grouping (the page's locale when none is given). */
export function formatCount(value: number, locale?: string): string {
  const key = locale ?? '';
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale);
    numberFormats.set(key, format);
  }
  return format.format(value);
}

/** The trophy's criterion (1) or progress (2) text with its target, unit and window put in. */
export function formatTrophyText(trophy: TrophyDefinition, template: 1 | 2, locale?: string): string {
  const texts = METRIC_TEXTS[trophy.metric];
  const unit = trophy.target === 1 ? texts.unit : `${texts.unit}s`;
  return (template === 1 ? texts.criterion : texts.progress)
    .replaceAll('{t}', formatCount(trophy.target, locale))
    .replaceAll('{u}', unit)
    .replaceAll('{w}', String(trophy.windowDays ?? ''));
}

/** What earns the trophy, as one sentence. */
export function trophyCriterion(trophy: TrophyDefinition, locale?: string): string {
  return formatTrophyText(trophy, 1, locale);
}

/** How far the writer is: "1,250 / 2,500 authored words". */
export function trophyProgressText(trophy: TrophyDefinition, current: number, locale?: string): string {
  return `${formatCount(current, locale)} / ${formatCount(trophy.target, locale)} ${formatTrophyText(trophy, 2, locale)}`;
}
