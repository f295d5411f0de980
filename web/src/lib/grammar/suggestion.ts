// From a sentence to the model and back: the sentence with its inline markup behind numbered
// placeholders, the model's answer compared with it token by token, the changes a writer may
// accept (filtered by the words they ignore and the punctuation-only option), and the sentence
// followed to its present place after the document was edited.

import { findProtectedSpans, type ProseSentence } from './prose';

/** A sentence as the model sees it. */
export interface MaskedSentence {
  sentence: ProseSentence;
  /** The text sent to the model. */
  input: string;
  /** Each placeholder and the exact text it hides. */
  placeholders: Map<string, string>;
  /** For each code unit of `input`, the index in the sentence text it comes from. */
  offsets: number[];
}

export type SuggestionChunk =
  | { kind: 'same'; text: string }
  | { kind: 'change'; from: number; to: number; insert: string };

export interface SuggestionEdit {
  from: number;
  to: number;
  insert: string;
}

export interface SuggestionPart {
  kind: 'same' | 'del' | 'ins';
  text: string;
}

/** The model's changes to one sentence, placed in the document. */
export interface Suggestion {
  id: number;
  from: number;
  to: number;
  original: string;
  /** The answer mapped onto `original` (positions inside it). */
  chunks: SuggestionChunk[];
  /** `original` with the accepted changes applied. */
  corrected: string;
  /** Document edits, one per accepted change, in sentence order. */
  edits: SuggestionEdit[];
  parts: SuggestionPart[];
}

export interface GrammarOptions {
  /** Lower-case words never to change. */
  ignored: ReadonlySet<string>;
  /** Only punctuation, spacing and capitals may change. */
  punctuationOnly: boolean;
}

export const defaultGrammarOptions: GrammarOptions = { ignored: new Set(), punctuationOnly: false };

const PLACEHOLDER_STEMS = ['XQZ', 'QZX', 'ZXQ', 'XZQ'];

/** The placeholder stem for a sentence: one that does not occur in it. */
export function placeholderPrefix(text: string): string {
  return PLACEHOLDER_STEMS.find((stem) => !text.includes(stem)) ?? 'XQZQX';
}

/** The sentence with every piece of inline markup replaced by a numbered placeholder. */
export function maskSentence(sentence: ProseSentence): MaskedSentence {
  const text = sentence.text;
  const stem = placeholderPrefix(text);
  const placeholders = new Map<string, string>();
  const offsets: number[] = [];
  let input = '';
  let at = 0;
  const copyUpTo = (end: number) => {
    for (; at < end; at++) {
      input += text[at] === '\n' ? ' ' : text[at];
      offsets.push(at);
    }
  };
  for (const span of findProtectedSpans(text)) {
    copyUpTo(span.from);
    const placeholder = `${stem}${placeholders.size + 1}`;
    placeholders.set(placeholder, text.slice(span.from, span.to));
    input += placeholder;
    for (let i = 0; i < placeholder.length; i++) offsets.push(span.from);
    at = span.to;
  }
  copyUpTo(text.length);
  return { sentence, input, placeholders, offsets };
}

/** A text matched literally inside a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const tokenPatterns = new Map<string, RegExp>();

// The tokenizer of one set of placeholders (cached by the set, as one sentence is tokenised twice).
function tokenPattern(placeholders: Iterable<string>): RegExp {
  const names = [...placeholders].sort((a, b) => b.length - a.length);
  const key = names.join('\n');
  let pattern = tokenPatterns.get(key);
  if (!pattern) {
    const literal = names.map(escapeRegExp).join('|');
    pattern = new RegExp(`${literal ? `${literal}|` : ''}[\\p{L}\\p{N}'’]+|\\s+|[\\s\\S]`, 'gu');
    if (tokenPatterns.size > 64) tokenPatterns.clear();
    tokenPatterns.set(key, pattern);
  }
  return pattern;
}

/** The tokens a text is compared by: placeholders, words, runs of white space, single characters. */
export function diffTokens(text: string, placeholders: Iterable<string>): string[] {
  return text.match(tokenPattern(placeholders)) ?? [];
}

export type TokenOperation = { op: 'same' | 'del' | 'ins'; token: string };

/** A longest-common-subsequence comparison of two token lists. */
export function diffWords(before: readonly string[], after: readonly string[]): TokenOperation[] {
  const n = before.length;
  const m = after.length;
  const width = m + 1;
  // common[i * width + j]: the longest common subsequence of before[i..] and after[j..].
  const common = new Int32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      common[i * width + j] =
        before[i] === after[j]
          ? common[(i + 1) * width + j + 1] + 1
          : Math.max(common[(i + 1) * width + j], common[i * width + j + 1]);
    }
  }
  const ops: TokenOperation[] = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (before[i] === after[j]) {
      ops.push({ op: 'same', token: before[i] });
      i++;
      j++;
    } else if (common[(i + 1) * width + j] >= common[i * width + j + 1]) {
      ops.push({ op: 'del', token: before[i++] });
    } else {
      ops.push({ op: 'ins', token: after[j++] });
    }
  }
  while (i < n) ops.push({ op: 'del', token: before[i++] });
  while (j < m) ops.push({ op: 'ins', token: after[j++] });
  return ops;
}

/** The words of a text: runs of letters, digits and apostrophes. */
export function proseWords(text: string): string[] {
  return text.match(/[\p{L}\p{N}'’]+/gu) ?? [];
}

/** The emphasis marks of a text ("*", "_", "~") in order. */
export function emphasisMarks(text: string): string {
  return text.replace(/[^*_~]/g, '');
}

const WORDLIKE = /[\p{L}\p{N}]/u;
const MAX_COMPARED_PAIRS = 4_000_000;

/** Whether the options let `before` become `after`. */
export function changeAllowed(before: string, after: string, options: GrammarOptions): boolean {
  const words = proseWords(before);
  if (options.ignored.size > 0 && words.some((word) => options.ignored.has(word.toLocaleLowerCase()))) return false;
  if (options.punctuationOnly) {
    return words.join(' ').toLocaleLowerCase() === proseWords(after).join(' ').toLocaleLowerCase();
  }
  return true;
}

/** The suggestion the model's answer makes of a masked sentence, or null when it makes none. */
export function buildSuggestion(masked: MaskedSentence, answer: string, id: number): Suggestion | null {
  const { sentence, input, placeholders, offsets } = masked;
  let corrected = answer.trim();
  if (corrected === '') return null;
  const trimmedInput = input.trim();
  if (sentence.fragment && !/[.!?:;]$/.test(trimmedInput) && corrected.endsWith('.')) {
    corrected = corrected.slice(0, -1);
  }
  if (corrected === trimmedInput) return null;

  const names = [...placeholders.keys()];
  const answerTokens = diffTokens(corrected, names);
  for (const name of names) {
    if (answerTokens.filter((token) => token === name).length !== 1) return null;
  }
  if (emphasisMarks(corrected) !== emphasisMarks(input)) return null;

  const inputTokens = diffTokens(input, names);
  // The comparison is quadratic; the core leaves sentences longer than it reads unchanged, so
  // only a pathological answer gets here, and it is not worth gigabytes of table.
  if (inputTokens.length * answerTokens.length > MAX_COMPARED_PAIRS) return null;
  const ops = diffWords(inputTokens, answerTokens);
  const words = inputTokens.filter((token) => WORDLIKE.test(token)).length;
  const changed = ops.filter((op) => op.op !== 'same' && WORDLIKE.test(op.token)).length;
  if (changed > Math.max(2, words)) return null;

  const text = sentence.text;
  const position = (p: number) => (p < offsets.length ? offsets[p] : text.length);
  const chunks: SuggestionChunk[] = [];
  let p = 0;
  for (const { op, token } of ops) {
    let last = chunks[chunks.length - 1];
    if (op === 'same') {
      const kept = text.slice(position(p), position(p + token.length));
      p += token.length;
      if (last?.kind === 'same') last.text += kept;
      else chunks.push({ kind: 'same', text: kept });
      continue;
    }
    if (last?.kind !== 'change') {
      last = { kind: 'change', from: position(p), to: position(p), insert: '' };
      chunks.push(last);
    }
    if (op === 'del') {
      p += token.length;
      last.to = position(p);
    } else {
      last.insert += placeholders.get(token) ?? token;
    }
  }
  return filterSuggestion(
    { id, from: sentence.from, to: sentence.to, original: text, chunks, corrected: '', edits: [], parts: [] },
    defaultGrammarOptions,
  );
}

/** The suggestion with only the changes the options allow, or null when none is left. */
export function filterSuggestion(suggestion: Suggestion, options: GrammarOptions): Suggestion | null {
  const parts: SuggestionPart[] = [];
  const edits: SuggestionEdit[] = [];
  let corrected = '';
  const addPart = (kind: SuggestionPart['kind'], text: string) => {
    if (text === '') return;
    const last = parts[parts.length - 1];
    if (last?.kind === kind) last.text += text;
    else parts.push({ kind, text });
  };
  for (const chunk of suggestion.chunks) {
    if (chunk.kind === 'same') {
      addPart('same', chunk.text);
      corrected += chunk.text;
      continue;
    }
    const before = suggestion.original.slice(chunk.from, chunk.to);
    if (before === chunk.insert || !changeAllowed(before, chunk.insert, options)) {
      addPart('same', before);
      corrected += before;
      continue;
    }
    addPart('del', before);
    addPart('ins', chunk.insert);
    corrected += chunk.insert;
    edits.push({ from: suggestion.from + chunk.from, to: suggestion.from + chunk.to, insert: chunk.insert });
  }
  return edits.length === 0 ? null : { ...suggestion, corrected, edits, parts };
}

/** The words accepting the suggestion would delete, once each (case-insensitively), in order. */
export function ignorableWords(suggestion: Suggestion): string[] {
  const seen = new Set<string>();
  const words: string[] = [];
  for (const part of suggestion.parts) {
    if (part.kind !== 'del') continue;
    for (const word of proseWords(part.text)) {
      const key = word.toLocaleLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      words.push(word);
    }
  }
  return words;
}

/**
 * The start of the occurrence of `needle` nearest to `at` (the earlier one on a tie), or -1. It
 * searches windows around `at` that double in size, so a sentence that moved by a keystroke is
 * found by reading a few hundred characters, not the whole document.
 */
function nearestOccurrence(text: string, needle: string, at: number): number {
  for (let radius = 256; ; radius *= 2) {
    const low = Math.max(0, at - radius);
    const high = Math.min(text.length, at + radius + needle.length);
    const window = text.slice(low, high);
    let best = -1;
    for (let i = window.indexOf(needle); i >= 0; i = window.indexOf(needle, i + 1)) {
      const distance = Math.abs(low + i - at);
      if (distance > radius) break;
      if (best < 0 || distance < Math.abs(best - at)) best = low + i;
    }
    if (best >= 0) return best;
    if (low === 0 && high === text.length) return -1;
  }
}

/**
 * The suggestion moved to where its sentence is in the present text: unchanged when the sentence
 * is still in place, else at the occurrence nearest the old place (the earlier one on a tie), or
 * null when the sentence is gone.
 */
export function relocateSuggestion(text: string, suggestion: Suggestion): Suggestion | null {
  const { from, to, original } = suggestion;
  if (to <= text.length && text.startsWith(original, from)) return suggestion;
  const found = nearestOccurrence(text, original, from);
  if (found < 0) return null;
  const shift = found - from;
  return {
    ...suggestion,
    from: from + shift,
    to: to + shift,
    edits: suggestion.edits.map((edit) => ({ ...edit, from: edit.from + shift, to: edit.to + shift })),
  };
}
