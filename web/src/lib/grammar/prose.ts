// Where the running prose of a Markdown document is: which lines hold sentences (code, math,
// tables, images and markup lines hold none), how a block is cut into sentences, and which
// pieces of a sentence are inline markup that the grammar model must never see or change.

import {
  closingFencePattern,
  fenceOpening,
  mathEnvironmentPattern,
  parseDisplayMath,
  parseInlineMath,
} from '../document/math/spans';
import { pushAll } from '../arrays';

/** One sentence of prose: its trimmed text and where that lies in the document. */
export interface ProseSentence {
  from: number;
  to: number;
  text: string;
  /** From a heading or list item, which need not end in a full stop. */
  fragment: boolean;
}

/** A range of inline markup inside a text. */
export interface TextSpan {
  from: number;
  to: number;
}

const DISPLAY_OPENING = /^\s*\$\$/;
// Lines that are never prose: blank, table rows, thematic breaks, block markers, citation and
// footnote definitions, a lone image, a lone HTML tag.
const SKIPPED_LINES = [
  /^\s*$/,
  /^\s*\|/,
  /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/,
  /^\s*:::/,
  /^\s*\[@[^\]]*\]:/,
  /^\s*\[\^[^\]]*\]:/,
  /^\s*!\[[^\]]*\]\([^)]*\)(?:\{[^}]*\}|\S)*\s*$/,
  /^\s*<\/?[A-Za-z][^<>]*>\s*$/,
];
const HEADING_MARKER = /^#{1,6}[ \t]+/;
const QUOTE_PREFIX = /^(?:[ \t]*>[ \t]?)+/;
const LIST_MARKER = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]+(?:\[[ xX]\][ \t]+)?/;

const sentenceSegmenter = new Intl.Segmenter('en', { granularity: 'sentence' });

/** The prose sentences of a document, in document order. */
export function splitProseSentences(text: string): ProseSentence[] {
  const lines = text.split('\n');
  const starts: number[] = new Array(lines.length);
  for (let i = 0, at = 0; i < lines.length; i++) {
    starts[i] = at;
    at += lines[i].length + 1;
  }
  const sentences: ProseSentence[] = [];
  let paragraphFrom = -1;
  let paragraphTo = -1;
  const flush = () => {
    if (paragraphFrom >= 0) pushAll(sentences, segmentSentences(text, paragraphFrom, paragraphTo, false));
    paragraphFrom = -1;
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const lineFrom = starts[i];
    // The Markdown parser's fence rule: "```a`b" is a line of prose.
    const fence = fenceOpening(line);
    if (fence) {
      flush();
      const closing = closingFencePattern(fence);
      let j = i + 1;
      while (j < lines.length && !closing.test(lines[j])) j++;
      i = j;
      continue;
    }
    if (DISPLAY_OPENING.test(line)) {
      flush();
      const at = lineFrom + line.indexOf('$$');
      const block = parseDisplayMath(text.slice(at));
      if (block) {
        const end = at + block.raw.length;
        while (i + 1 < lines.length && starts[i + 1] < end) i++;
      }
      continue;
    }
    const environment = mathEnvironmentPattern.exec(line.trimStart());
    if (environment) {
      flush();
      const endMark = `\\end{${environment[1]}${environment[2]}}`;
      while (i < lines.length && !lines[i].includes(endMark)) i++;
      continue;
    }
    if (SKIPPED_LINES.some((pattern) => pattern.test(line))) {
      flush();
      continue;
    }
    const heading = HEADING_MARKER.exec(line);
    let offset = heading ? heading[0].length : (QUOTE_PREFIX.exec(line)?.[0].length ?? 0);
    const list = heading ? null : LIST_MARKER.exec(line.slice(offset));
    if (list) offset += list[0].length;
    if (offset > 0) {
      flush();
      pushAll(sentences, segmentSentences(text, lineFrom + offset, lineFrom + line.length, heading !== null || list !== null));
      continue;
    }
    if (paragraphFrom < 0) paragraphFrom = lineFrom;
    paragraphTo = lineFrom + line.length;
  }
  flush();
  return sentences;
}

/** The sentences of one block of the document, `text[from, to)`. */
export function segmentSentences(text: string, from: number, to: number, fragment: boolean): ProseSentence[] {
  const block = text.slice(from, to);
  const masked = maskedForSegmenting(block);
  const sentences: ProseSentence[] = [];
  for (const { segment, index } of sentenceSegmenter.segment(masked)) {
    if (!/[A-Za-z]{2}/.test(segment)) continue;
    const real = block.slice(index, index + segment.length);
    const trimmed = real.trim();
    if (trimmed === '') continue;
    const start = from + index + (real.length - real.trimStart().length);
    sentences.push({ from: start, to: start + trimmed.length, text: trimmed, fragment });
  }
  return sentences;
}

// The block with line feeds as spaces and inline markup as runs of "X", so the segmenter sees
// neither the full stops of addresses and formulas nor breaks inside one paragraph.
function maskedForSegmenting(block: string): string {
  const spans = findProtectedSpans(block);
  let out = '';
  let at = 0;
  for (const span of spans) {
    out += block.slice(at, span.from).replaceAll('\n', ' ') + 'X'.repeat(span.to - span.from);
    at = span.to;
  }
  return out + block.slice(at).replaceAll('\n', ' ');
}

const IMAGE = /!\[[^\]]*\]\([^)]*\)(?:\{#[^}]*\})?/y;
const CITATION = /\[[@^][^\]]*\]/y;
const INLINE_LINK = /\[[^\]]*\]\([^)]*\)/y;
const REFERENCE_LINK = /\[[^\]]*\]\[[^\]]*\]/y;
const LABEL = /\{#[^\s{}]+\}/y;
const HTML_TAG = /<\/?[A-Za-z][^<>]*>/y;
const AUTO_LINK = /<https?:[^<>]*>/y;
const WEB_ADDRESS = /(?:https?:\/\/|www\.)[^\s)>\]]*/y;

// The end of the pattern's match at `at`, or -1.
function matchEnd(pattern: RegExp, text: string, at: number): number {
  pattern.lastIndex = at;
  return pattern.test(text) ? pattern.lastIndex : -1;
}

// The end of the inline markup that starts at `at`, or -1 when none does.
function markupEnd(text: string, at: number): number {
  switch (text[at]) {
    case '`': {
      let run = at;
      while (text.charCodeAt(run) === 96) run++;
      const close = text.indexOf(text.slice(at, run), run);
      return close < 0 ? -1 : close + (run - at);
    }
    case '$': {
      const rest = text.slice(at);
      const math = parseDisplayMath(rest) ?? parseInlineMath(rest);
      return math ? at + math.raw.length : -1;
    }
    case '!':
      return matchEnd(IMAGE, text, at);
    case '[': {
      for (const pattern of [CITATION, INLINE_LINK, REFERENCE_LINK]) {
        const end = matchEnd(pattern, text, at);
        if (end >= 0) return end;
      }
      return -1;
    }
    case '{':
      return matchEnd(LABEL, text, at);
    case '<': {
      const end = matchEnd(HTML_TAG, text, at);
      return end >= 0 ? end : matchEnd(AUTO_LINK, text, at);
    }
    case 'h':
    case 'w':
      return matchEnd(WEB_ADDRESS, text, at);
    default:
      return -1;
  }
}

/** The ranges of inline markup in a text (code, math, images, links, citations, tags, addresses). */
export function findProtectedSpans(text: string): TextSpan[] {
  const spans: TextSpan[] = [];
  let at = 0;
  while (at < text.length) {
    if (text.charCodeAt(at) === 92 /* \ */) {
      at += 2;
      continue;
    }
    const end = markupEnd(text, at);
    if (end > at) {
      spans.push({ from: at, to: end });
      at = end;
    } else {
      at++;
    }
  }
  return spans;
}
