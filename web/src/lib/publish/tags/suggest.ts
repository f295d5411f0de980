// Tag suggestions for a document, without any network access: its keywords are matched against
// the topic taxonomy, matched topics lend relevance to their broader topics, and every candidate
// is scored by relevance, audience and competition. The pick mixes one broad, two core and two
// niche topics where it can, and never two topics that must not go together. A frequent phrase
// that names no topic may become a new niche tag.

import { extractKeywords } from './keywords';
import type { Topic, TopicTier } from './taxonomy';
import { normaliseTerm, singularise, topicIndex, type TopicIndex } from './topic-index';
import { GENERIC_WORDS } from './word-lists';

/** One suggested tag. */
export interface TagSuggestion {
  readonly slug: string;
  readonly label: string;
  readonly tier: TopicTier;
  readonly score: number;
  readonly relevance: number;
  readonly followers: number;
  readonly stories: number;
  /** The topic is in the taxonomy (not a new tag made from the document). */
  readonly known: boolean;
  /** The topic came only from a narrower topic of the document. */
  readonly inherited: boolean;
  /** The document's phrase, or for an inherited topic the label of the topic it came from. */
  readonly matchedTerm: string;
}

/** A phrase of the document with its relevance, from 0 to 1. */
export interface Keyword {
  readonly term: string;
  readonly relevance: number;
}

/** What `suggestTags` answers. */
export interface TagSuggestions {
  /** Best score first. */
  readonly suggestions: TagSuggestion[];
  /** The most relevant keywords, most relevant first. */
  readonly keywords: Keyword[];
}

/** The most suggestions one call gives. */
const MOST_SUGGESTIONS = 5;
const TIER_SLOTS: readonly TopicTier[] = ['broad', 'core', 'core', 'niche', 'niche'];
const KEYWORDS_RETURNED = 15;
const NEW_TAG_LEAST_RELEVANCE = 0.45;
const NEW_TAG_MOST_WORDS = 3;
const NEW_TAG_FOLLOWERS = 500;
const NEW_TAG_STORIES = 800;
const PARENT_SHARE = 0.55;
const INHERITANCE_PASSES = 3;
const LEAST_RELEVANCE = 0.08;
const SCORE_WEIGHTS = { relevance: 1, audience: 0.45, competition: -0.35 } as const;

interface Candidate {
  readonly slug: string;
  readonly label: string;
  readonly tier: TopicTier;
  readonly followers: number;
  readonly stories: number;
  readonly topic: Topic | null;
  readonly inherited: boolean;
  relevance: number;
  matchedTerm: string;
}

/** Whether a phrase naming no topic may stand as a tag of its own. */
function mayBeNewTag(term: string): boolean {
  const words = term.split(' ');
  if (words.length > NEW_TAG_MOST_WORDS) return false;
  if (words.some((word) => GENERIC_WORDS.has(word) || GENERIC_WORDS.has(singularise(word)))) return false;
  return words.length >= 2 || term.length >= 4;
}

function newTagLabel(phrase: string): string {
  return phrase
    .split(/[ -]+/)
    .filter((word) => word !== '')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

function fromTopic(topic: Topic, relevance: number, matchedTerm: string, inherited: boolean): Candidate {
  const { slug, label, tier, followers, stories } = topic;
  return { slug, label, tier, followers, stories, topic, inherited, relevance, matchedTerm };
}

/** Adds a keyword's relevance to its candidate, capped at 1; the more relevant phrase is kept. */
function addRelevance(candidate: Candidate, relevance: number, term: string): void {
  if (relevance > candidate.relevance) candidate.matchedTerm = term;
  candidate.relevance = Math.min(1, candidate.relevance + relevance);
}

/** Each topic lends a share of its relevance to its parents, for a few generations. */
function inheritRelevance(candidates: Map<string, Candidate>, index: TopicIndex): void {
  let lenders = [...candidates.values()];
  for (let pass = 0; pass < INHERITANCE_PASSES && lenders.length > 0; pass++) {
    const changed = new Set<Candidate>();
    for (const child of lenders) {
      if (!child.topic) continue;
      for (const parentSlug of child.topic.parents) {
        const share = PARENT_SHARE * child.relevance;
        if (share < LEAST_RELEVANCE) continue;
        const parent = candidates.get(parentSlug);
        if (!parent) {
          const added = fromTopic(index.bySlug.get(parentSlug)!, share, child.label, true);
          candidates.set(parentSlug, added);
          changed.add(added);
        } else if (parent.relevance < share) {
          parent.relevance = share;
          changed.add(parent);
        }
      }
    }
    lenders = [...changed];
  }
}

function areSiblings(a: TagSuggestion, b: TagSuggestion, index: TopicIndex): boolean {
  return Boolean(index.bySlug.get(a.slug)?.siblings.includes(b.slug) || index.bySlug.get(b.slug)?.siblings.includes(a.slug));
}

/** The best mix of up to `max` topics: first by tier slot, then by score alone. */
function pickSuggestions(ranked: readonly TagSuggestion[], max: number, index: TopicIndex): TagSuggestion[] {
  const picked: TagSuggestion[] = [];
  const fits = (topic: TagSuggestion) =>
    !picked.includes(topic) && !picked.some((other) => areSiblings(topic, other, index));
  for (const tier of TIER_SLOTS.slice(0, max)) {
    const best = ranked.find((topic) => topic.tier === tier && fits(topic));
    if (best) picked.push(best);
  }
  for (const topic of ranked) {
    if (picked.length >= max) break;
    if (fits(topic)) picked.push(topic);
  }
  return picked.sort((a, b) => b.score - a.score);
}

/**
 * Up to `max` (0 to 5; default 5) tags for a Markdown document, best score first, with the
 * document's most relevant keywords. A text with no usable words gives two empty lists. Uses the
 * page's taxonomy unless given another index.
 */
export function suggestTags(markdown: string, max: number = MOST_SUGGESTIONS, index: TopicIndex = topicIndex): TagSuggestions {
  const most = Number.isNaN(max) ? MOST_SUGGESTIONS : Math.max(0, Math.min(MOST_SUGGESTIONS, Math.floor(max)));
  if (most === 0) return { suggestions: [], keywords: [] };
  const keywords = extractKeywords(markdown, index);
  if (keywords.length === 0) return { suggestions: [], keywords: [] };

  const candidates = new Map<string, Candidate>();
  for (const keyword of keywords) {
    if (keyword.topic) {
      const existing = candidates.get(keyword.topic.slug);
      if (existing) addRelevance(existing, keyword.relevance, keyword.term);
      else candidates.set(keyword.topic.slug, fromTopic(keyword.topic, Math.min(1, keyword.relevance), keyword.term, false));
      continue;
    }
    if (keyword.relevance < NEW_TAG_LEAST_RELEVANCE) continue;
    const term = normaliseTerm(keyword.term);
    if (!mayBeNewTag(term)) continue;
    const slug = term.replace(/ /g, '-');
    const existing = candidates.get(slug);
    if (existing) addRelevance(existing, keyword.relevance, keyword.term);
    else
      candidates.set(slug, {
        slug,
        label: newTagLabel(keyword.term),
        tier: 'niche',
        followers: NEW_TAG_FOLLOWERS,
        stories: NEW_TAG_STORIES,
        topic: null,
        inherited: false,
        relevance: Math.min(1, keyword.relevance),
        matchedTerm: keyword.term,
      });
  }
  inheritRelevance(candidates, index);

  const audienceScale = Math.log(index.maxFollowers + 1);
  const competitionScale = Math.log(index.maxStories + 1);
  const scored: TagSuggestion[] = [];
  for (const candidate of candidates.values()) {
    if (candidate.relevance < LEAST_RELEVANCE) continue;
    const audience = Math.log(candidate.followers + 1) / audienceScale;
    const competition = Math.log(candidate.stories + 1) / competitionScale;
    scored.push({
      slug: candidate.slug,
      label: candidate.label,
      tier: candidate.tier,
      score:
        SCORE_WEIGHTS.relevance * candidate.relevance +
        SCORE_WEIGHTS.audience * audience +
        SCORE_WEIGHTS.competition * competition,
      relevance: candidate.relevance,
      followers: candidate.followers,
      stories: candidate.stories,
      known: candidate.topic !== null,
      inherited: candidate.inherited,
      matchedTerm: candidate.matchedTerm,
    });
  }
  scored.sort((a, b) => b.score - a.score);

  // A narrow topic that only stands in for a more specific match adds nothing; broad ones stay.
  const covered = new Set<string>();
  for (const topic of scored) {
    if (topic.inherited || !topic.known) continue;
    for (const ancestor of index.ancestors.get(topic.slug) ?? []) covered.add(ancestor);
  }
  const ranked = scored.filter((topic) => !(topic.inherited && topic.tier !== 'broad' && covered.has(topic.slug)));

  return {
    suggestions: pickSuggestions(ranked, most, index),
    keywords: keywords.slice(0, KEYWORDS_RETURNED).map(({ term, relevance }) => ({ term, relevance })),
  };
}
