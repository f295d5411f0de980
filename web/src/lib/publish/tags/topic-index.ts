// The lookups over the taxonomy that suggestions need, built once: every name of a topic as a
// normalised term, every topic's ancestors, and the largest audience and competition.

import { TOPIC_TAXONOMY, type Topic } from './taxonomy';
import { UNSINGULARISED_WORDS } from './word-lists';
import { maxOf, pushAll } from '../../arrays';

/** Lower case, every run of whitespace, "_" and "-" as one space, trimmed. */
export function normaliseTerm(text: string): string {
  return text.toLowerCase().replace(/[\s_-]+/g, ' ').trim();
}

/** One word in its singular form, by the plain English endings; short and exempt words stay. */
export function singularise(word: string): string {
  if (word.length <= 3 || UNSINGULARISED_WORDS.has(word) || /(?:ss|us|is|as|os)$/.test(word)) return word;
  if (word.endsWith('ies')) return `${word.slice(0, -3)}y`;
  if (/(?:ches|shes|xes|zes|ses)$/.test(word)) return word.slice(0, -2);
  if (word.endsWith('s')) return word.slice(0, -1);
  return word;
}

/** The taxonomy's lookups; `buildTopicIndex` makes one, `topicIndex` is the page's. */
export interface TopicIndex {
  readonly topics: readonly Topic[];
  readonly bySlug: ReadonlyMap<string, Topic>;
  /** Normalised term to topic: slugs first, then labels, then aliases; the first topic keeps a term. */
  readonly terms: ReadonlyMap<string, Topic>;
  /** The first word of every term: a phrase starting otherwise names no topic. */
  readonly termStarts: ReadonlySet<string>;
  /** Every word of every term: a phrase with a word outside them names no topic. */
  readonly termWords: ReadonlySet<string>;
  /** Every topic's parents, their parents and so on. */
  readonly ancestors: ReadonlyMap<string, ReadonlySet<string>>;
  readonly maxFollowers: number;
  readonly maxStories: number;
  /** Words in the longest term, and so in the longest phrase worth looking up. */
  readonly longestTerm: number;
}

/** Builds the lookups of a taxonomy whose parent slugs all name its own topics. */
export function buildTopicIndex(topics: readonly Topic[]): TopicIndex {
  const bySlug = new Map(topics.map((topic) => [topic.slug, topic]));
  const terms = new Map<string, Topic>();
  const add = (term: string, topic: Topic) => {
    const key = normaliseTerm(term);
    if (key && !terms.has(key)) terms.set(key, topic);
  };
  for (const topic of topics) add(topic.slug, topic);
  for (const topic of topics) add(topic.label, topic);
  for (const topic of topics) for (const alias of topic.aliases) add(alias, topic);

  const ancestors = new Map<string, Set<string>>();
  for (const topic of topics) {
    const found = new Set<string>();
    const pending = [...topic.parents];
    while (pending.length > 0) {
      const slug = pending.pop()!;
      if (found.has(slug)) continue;
      found.add(slug);
      pushAll(pending, bySlug.get(slug)?.parents ?? []);
    }
    ancestors.set(topic.slug, found);
  }

  let longestTerm = 0;
  const termStarts = new Set<string>();
  const termWords = new Set<string>();
  for (const term of terms.keys()) {
    const words = term.split(' ');
    longestTerm = Math.max(longestTerm, words.length);
    termStarts.add(words[0]);
    for (const word of words) termWords.add(word);
  }
  return {
    topics,
    bySlug,
    terms,
    termStarts,
    termWords,
    ancestors,
    maxFollowers: maxOf(topics.map((topic) => topic.followers)),
    maxStories: maxOf(topics.map((topic) => topic.stories)),
    longestTerm,
  };
}

/** The page's lookups over the built-in taxonomy, built when the module loads. */
export const topicIndex: TopicIndex = buildTopicIndex(TOPIC_TAXONOMY);

/**
 * Whether a lower-case phrase could name a topic by its first word, as written or singularised:
 * a quick test that spares most phrases of a document the full lookup.
 */
export function mayStartTerm(index: TopicIndex, phrase: string): boolean {
  const end = phrase.search(/[\s_-]/);
  const first = end < 0 ? phrase : phrase.slice(0, end);
  return index.termStarts.has(first) || index.termStarts.has(singularise(first));
}

/**
 * Whether a lower-case word could stand in a term, as written or singularised (a word with "-"
 * or "_" inside stands for the words between them): a phrase with a word that cannot names no
 * topic.
 */
export function mayStandInTerm(index: TopicIndex, word: string): boolean {
  return word
    .split(/[\s_-]+/)
    .every((part) => part === '' || index.termWords.has(part) || index.termWords.has(singularise(part)));
}

/** The topic a phrase names: as written, or failing that with every word singularised. */
export function lookupTopic(index: TopicIndex, phrase: string): Topic | null {
  const term = normaliseTerm(phrase);
  if (!mayStartTerm(index, term)) return null;
  const direct = index.terms.get(term);
  if (direct) return direct;
  const singular = term.split(' ').map(singularise).join(' ');
  return singular !== term ? (index.terms.get(singular) ?? null) : null;
}
