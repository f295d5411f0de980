// Weighted keywords of a Markdown document, for tag suggestions: the text is cut into segments
// (headings and emphasis weigh more than body text, code counts only by its comments), the words
// are scored by how long the phrases they stand in are, and phrases of up to four words become
// keywords, weighed by where and how often they occur. Phrases that name a topic keep the weight
// of the shorter phrases inside them.

import { fenceOpening, findMathSpans } from '../../document/math/spans';
import { PhraseTable } from './phrase-table';
import { lookupTopic, mayStandInTerm, mayStartTerm, type TopicIndex } from './topic-index';
import type { Topic } from './taxonomy';
import { STOP_WORDS } from './word-lists';

/** How much a segment counts, by where its text stands. */
const SEGMENT_WEIGHTS = {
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
const LONGEST_PHRASE = 4;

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
    // A block opens as the Markdown parser opens one: "```a`b" is a line of text.
    if (inCode ? FENCE.test(line) : fenceOpening(line) !== null) {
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

/**
 * The document's distinct words by number, so that phrases are counted without building a text
 * for each occurrence: every segment as word numbers, and per word whether it is a stop word.
 */
class Vocabulary {
  readonly words: string[] = [];
  readonly stop: boolean[] = [];
  private readonly numbers = new Map<string, number>();

  number(word: string): number {
    let id = this.numbers.get(word);
    if (id === undefined) {
      id = this.words.length;
      this.numbers.set(word, id);
      this.words.push(word);
      this.stop.push(STOP_WORDS.has(word));
    }
    return id;
  }
}

interface NumberedSegment {
  readonly ids: Int32Array;
  readonly weight: number;
  readonly section: number;
}

/** Each word's degree over frequency: words standing in long runs between stop words score high. */
function wordScores(segments: readonly NumberedSegment[], vocabulary: Vocabulary): Float64Array {
  const frequency = new Float64Array(vocabulary.words.length);
  const degree = new Float64Array(vocabulary.words.length);
  for (const { ids } of segments) {
    let start = 0;
    for (let at = 0; at <= ids.length; at++) {
      if (at < ids.length && !vocabulary.stop[ids[at]]) continue;
      const length = at - start;
      for (let word = start; word < at; word++) {
        frequency[ids[word]] += 1;
        degree[ids[word]] += length;
      }
      start = at + 1;
    }
  }
  // A word without a score (a stop word) counts 1 in a phrase's mean.
  return degree.map((value, id) => (frequency[id] > 0 ? value / frequency[id] : 1));
}

/** Counts every phrase of up to four words that starts with a word other than a stop word. */
function countPhrases(segments: readonly NumberedSegment[], stop: readonly boolean[]): PhraseTable {
  let tokens = 0;
  for (const { ids } of segments) tokens += ids.length;
  const table = new PhraseTable(tokens * 2);
  for (let at = 0; at < segments.length; at++) {
    const { ids, weight, section } = segments[at];
    for (let first = 0; first < ids.length; first++) {
      if (stop[ids[first]]) continue;
      let phrase = 0;
      for (let last = first; last < ids.length && last < first + LONGEST_PHRASE; last++) {
        phrase = table.extend(phrase, ids[last], at, first);
        // A phrase may hold stop words but not end with one.
        if (!stop[ids[last]]) table.note(phrase, weight, section);
      }
    }
  }
  return table;
}

/**
 * Every keyword of a Markdown document, most relevant first (ties in the order first met), each
 * with the topic it names. Empty when the text has no usable words.
 */
export function extractKeywords(markdown: string, index: TopicIndex): ExtractedKeyword[] {
  const vocabulary = new Vocabulary();
  const segments = documentSegments(markdown).map(({ tokens, weight, section }) => {
    const ids = new Int32Array(tokens.length);
    for (let at = 0; at < tokens.length; at++) ids[at] = vocabulary.number(tokens[at]);
    return { ids, weight, section };
  });
  const { words, stop } = vocabulary;
  const scores = wordScores(segments, vocabulary);
  const table = countPhrases(segments, stop);
  const mayStart = words.map((word) => mayStartTerm(index, word));
  const mayStand = words.map((word) => mayStandInTerm(index, word));

  const { segment, position, length: lengths } = table;
  const textOf = (phrase: number) => {
    const ids = segments[segment[phrase]].ids;
    let text = words[ids[position[phrase]]];
    for (let at = position[phrase] + 1; at < position[phrase] + lengths[phrase]; at++) text += ` ${words[ids[at]]}`;
    return text;
  };
  const topics = new Map<number, Topic | null>();
  const topicOf = (phrase: number): Topic | null => {
    const ids = segments[segment[phrase]].ids;
    const start = position[phrase];
    if (!mayStart[ids[start]]) return null;
    for (let at = start + 1; at < start + lengths[phrase]; at++) if (!mayStand[ids[at]]) return null;
    let topic = topics.get(phrase);
    if (topic === undefined) {
      topic = lookupTopic(index, textOf(phrase));
      topics.set(phrase, topic);
    }
    return topic;
  };

  // A phrase that names a topic takes its occurrences from the shorter phrases inside it, longest
  // first, so that "software as a service" is not also counted as "software" and "service".
  const naming: number[] = [];
  for (let phrase = 1; phrase < table.size; phrase++) {
    if (table.length[phrase] >= 2 && table.count[phrase] > 0 && topicOf(phrase)) naming.push(phrase);
  }
  naming.sort((a, b) => table.length[b] - table.length[a]);
  for (const outer of naming) {
    const ids = segments[segment[outer]].ids.subarray(position[outer], position[outer] + lengths[outer]);
    const inner = new Set<number>();
    for (let first = 0; first < ids.length; first++) {
      let phrase = 0;
      for (let last = first; last < ids.length && last - first + 1 < ids.length; last++) {
        phrase = table.find(phrase, ids[last]);
        if (phrase < 0) break;
        inner.add(phrase);
      }
    }
    for (const phrase of inner) {
      table.weight[phrase] = Math.max(0, table.weight[phrase] - table.weight[outer]);
      table.count[phrase] = Math.max(0, table.count[phrase] - table.count[outer]);
    }
  }

  const keywords: { term: string; relevance: number; topic: Topic | null }[] = [];
  let largest = 0;
  for (let phrase = 1; phrase < table.size; phrase++) {
    if (table.weight[phrase] <= 0) continue;
    const length = lengths[phrase];
    const topic = topicOf(phrase);
    if (length >= 2 && table.count[phrase] < 2 && !topic) continue;
    const ids = segments[segment[phrase]].ids;
    let scoreSum = 0;
    for (let at = position[phrase]; at < position[phrase] + length; at++) scoreSum += scores[ids[at]];
    const spread = 1 + SECTION_SPREAD_BONUS * Math.min(table.sections[phrase] - 1, SECTION_SPREAD_MOST);
    const raw = table.weight[phrase] * (scoreSum / length) * spread;
    largest = Math.max(largest, raw);
    keywords.push({ term: textOf(phrase), relevance: raw, topic });
  }
  if (largest <= 0) return [];
  for (const keyword of keywords) keyword.relevance /= largest;
  return keywords.sort((a, b) => b.relevance - a.relevance);
}
