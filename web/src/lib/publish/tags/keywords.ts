// Weighted keywords of a Markdown document, for tag suggestions: the text is cut into segments
// (headings and emphasis weigh more than body text, code counts only by its comments), the words
// are scored by how long the phrases they stand in are, and phrases of up to four words become
// keywords, weighed by where and how often they occur. Phrases that name a topic keep the weight
// of the shorter phrases inside them.

import { findMathSpans } from '../../editor/math/spans';
import { lookupTopic, type TopicIndex } from './topic-index';
import type { Topic } from './taxonomy';
import { STOP_WORDS } from './word-lists';

/** How much a segment counts, by where its text stands. */
export const SEGMENT_WEIGHTS = {
  heading1: 3,
  heading2or3: 2,
  heading4to6: 1.5,
  emphasis: 1.5,
  body: 1,
  codeComment: 1,
} as const;

const SECTION_SPREAD_BONUS = 0.15;
const SECTION_SPREAD_MOST = 4;

/** Words in the longest candidate phrase. */
export const LONGEST_PHRASE = 4;

/** A run of text of one weight, as tokens. */
export interface Segment {
  readonly tokens: readonly string[];
  readonly weight: number;
  /** Counted from 0; every level-1 or level-2 heading starts the next. */
  readonly section: number;
}

/** A phrase of the document with how relevant it is (the most relevant is 1). */
export interface ExtractedKeyword {
  readonly term: string;
  readonly relevance: number;
  /** The number of words of the phrase. */
  readonly words: number;
  /** The topic the phrase names, if any. */
  readonly topic: Topic | null;
}

const FRONT_MATTER = /^---[ \t]*\r?\n(?:[\s\S]*?\r?\n)?---[ \t]*(?:\r?\n|$)/;
const FENCE = /^(?:```|~~~)/;
const CODE_COMMENT = /^(?:\/\/|\/\*|--|#|\*)(.*)$/;
const HEADING = /^(#{1,6})\s+(\S.*)$/;
const EMPHASIS = /\*\*(.+?)\*\*|__(.+?)__|\*(.+?)\*|_(.+?)_/g;
// A token may hold an apostrophe between letters only so that contractions ("don't") meet the
// stop words; any other word is cut at its apostrophes ("writer's" is "writer").
const TOKEN = /\.?[a-z0-9](?:[a-z0-9+#./-]|['\u2019](?=[a-z]))*/g;

/** The text of a segment with Markdown syntax, addresses and markup characters taken out. */
function cleanSegmentText(text: string): string {
  return text
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\b(?:https?:\/\/|www\.)\S*/gi, ' ')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/[*_~>|]/g, ' ');
}

// One-letter words are dropped, except the stop words among them: "a" must still cut a phrase
// and stand inside one, as in "software as a service".
function keepToken(token: string, into: string[]): void {
  const trimmed = token.replace(/[./-]+$/, '');
  if ((trimmed.length >= 2 || STOP_WORDS.has(trimmed)) && !/^[\d.]+$/.test(trimmed)) into.push(trimmed);
}

/** The lower-cased word tokens of a cleaned text. */
export function tokenize(text: string): string[] {
  const tokens: string[] = [];
  for (const match of text.toLowerCase().matchAll(TOKEN)) {
    const token = match[0];
    if (!/['\u2019]/.test(token)) {
      keepToken(token, tokens);
      continue;
    }
    const straight = token.replace(/\u2019/g, "'");
    if (STOP_WORDS.has(straight)) tokens.push(straight);
    else for (const piece of straight.split("'")) keepToken(piece, tokens);
  }
  return tokens;
}

/** The weighted segments of a Markdown document, without its front matter, math and code. */
export function documentSegments(markdown: string): Segment[] {
  const text = findMathSpans(markdown.replace(FRONT_MATTER, ''), () => ' ');
  const segments: Segment[] = [];
  let section = 0;
  let inCode = false;
  const add = (raw: string, weight: number) => {
    const tokens = tokenize(cleanSegmentText(raw));
    if (tokens.length > 0) segments.push({ tokens, weight, section });
  };
  for (const untrimmed of text.split('\n')) {
    const line = untrimmed.trim();
    if (FENCE.test(line)) {
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      const comment = CODE_COMMENT.exec(line);
      if (comment) {
        const body = comment[1].replace(/\*\/\s*$/, '').trim();
        if (body.length > 2) add(body, SEGMENT_WEIGHTS.codeComment);
      }
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      if (level <= 2) section++;
      const weight =
        level === 1 ? SEGMENT_WEIGHTS.heading1 : level <= 3 ? SEGMENT_WEIGHTS.heading2or3 : SEGMENT_WEIGHTS.heading4to6;
      add(heading[2], weight);
      continue;
    }
    if (line === '') continue;
    const rest = line.replace(EMPHASIS, (_whole, a?: string, b?: string, c?: string, d?: string) => {
      add(a ?? b ?? c ?? d ?? '', SEGMENT_WEIGHTS.emphasis);
      return ' ';
    });
    add(rest, SEGMENT_WEIGHTS.body);
  }
  return segments;
}

/** Each word's degree over frequency: words standing in long runs between stop words score high. */
function wordScores(segments: readonly Segment[]): Map<string, number> {
  const frequency = new Map<string, number>();
  const degree = new Map<string, number>();
  for (const { tokens } of segments) {
    let start = 0;
    for (let at = 0; at <= tokens.length; at++) {
      if (at < tokens.length && !STOP_WORDS.has(tokens[at])) continue;
      const length = at - start;
      for (let word = start; word < at; word++) {
        frequency.set(tokens[word], (frequency.get(tokens[word]) ?? 0) + 1);
        degree.set(tokens[word], (degree.get(tokens[word]) ?? 0) + length);
      }
      start = at + 1;
    }
  }
  const scores = new Map<string, number>();
  for (const [word, count] of frequency) scores.set(word, degree.get(word)! / count);
  return scores;
}

interface Candidate {
  readonly words: readonly string[];
  weight: number;
  count: number;
  readonly sections: Set<number>;
}

/** Every phrase of up to four tokens that neither starts nor ends with a stop word. */
function collectCandidates(segments: readonly Segment[]): Map<string, Candidate> {
  const candidates = new Map<string, Candidate>();
  for (const { tokens, weight, section } of segments) {
    for (let first = 0; first < tokens.length; first++) {
      if (STOP_WORDS.has(tokens[first])) continue;
      let phrase = '';
      for (let last = first; last < tokens.length && last < first + LONGEST_PHRASE; last++) {
        phrase = last === first ? tokens[first] : `${phrase} ${tokens[last]}`;
        if (STOP_WORDS.has(tokens[last])) continue;
        let candidate = candidates.get(phrase);
        if (!candidate) {
          candidate = { words: tokens.slice(first, last + 1), weight: 0, count: 0, sections: new Set() };
          candidates.set(phrase, candidate);
        }
        candidate.weight += weight;
        candidate.count += 1;
        candidate.sections.add(section);
      }
    }
  }
  return candidates;
}

/**
 * Every keyword of a Markdown document, most relevant first (ties in the order first met), each
 * with the topic it names. Empty when the text has no usable words.
 */
export function extractKeywords(markdown: string, index: TopicIndex): ExtractedKeyword[] {
  const segments = documentSegments(markdown);
  const candidates = collectCandidates(segments);
  const topics = new Map<string, Topic | null>();
  const topicOf = (phrase: string) => {
    let topic = topics.get(phrase);
    if (topic === undefined) {
      topic = lookupTopic(index, phrase);
      topics.set(phrase, topic);
    }
    return topic;
  };

  // A phrase that names a topic takes its occurrences from the shorter phrases inside it, longest
  // first, so that "software as a service" is not also counted as "software" and "service".
  const naming = [...candidates.entries()]
    .filter(([phrase, candidate]) => candidate.words.length >= 2 && topicOf(phrase))
    .sort((a, b) => b[1].words.length - a[1].words.length);
  for (const [, outer] of naming) {
    const inner = new Set<string>();
    for (let length = 1; length < outer.words.length; length++) {
      for (let first = 0; first + length <= outer.words.length; first++) {
        inner.add(outer.words.slice(first, first + length).join(' '));
      }
    }
    for (const phrase of inner) {
      const candidate = candidates.get(phrase);
      if (!candidate) continue;
      candidate.weight = Math.max(0, candidate.weight - outer.weight);
      candidate.count = Math.max(0, candidate.count - outer.count);
    }
  }

  const scores = wordScores(segments);
  const raw: { term: string; raw: number; words: number }[] = [];
  for (const [phrase, candidate] of candidates) {
    if (candidate.weight <= 0) continue;
    if (candidate.words.length >= 2 && candidate.count < 2 && !topicOf(phrase)) continue;
    let scoreSum = 0;
    for (const word of candidate.words) scoreSum += scores.get(word) ?? 1;
    const spread = 1 + SECTION_SPREAD_BONUS * Math.min(candidate.sections.size - 1, SECTION_SPREAD_MOST);
    raw.push({ term: phrase, raw: candidate.weight * (scoreSum / candidate.words.length) * spread, words: candidate.words.length });
  }
  let largest = 0;
  for (const keyword of raw) largest = Math.max(largest, keyword.raw);
  if (largest <= 0) return [];
  return raw
    .map(({ term, raw: value, words }) => ({ term, relevance: value / largest, words, topic: topicOf(term) }))
    .sort((a, b) => b.relevance - a.relevance);
}
