// The grammar client's work on the page: cutting a 20,000-word document into prose sentences and
// masking them (what a check does before it sends anything; target under 100 ms), and moving 200
// suggestions after a keystroke (what every keystroke costs while suggestions are listed; target
// under 2 ms), once above all of them (every one moves) and once below them (none moves).
import { bench, describe } from 'vitest';
import { splitProseSentences } from '../../web/src/lib/grammar/prose';
import { buildSuggestion, maskSentence, relocateSuggestion, type Suggestion } from '../../web/src/lib/grammar/suggestion';
import { referenceDocument } from './reference-document';

function documentOfWords(count: number): string {
  const source = referenceDocument();
  let text = '';
  let words = 0;
  while (words < count) {
    for (const line of source.split('\n')) {
      text += line + '\n';
      words += line.split(/\s+/).filter(Boolean).length;
      if (words >= count) break;
    }
  }
  return text;
}

const text = documentOfWords(20_000);
const sentences = splitProseSentences(text);

// One suggestion (a changed last character) on every n-th sentence, 200 in all.
const step = Math.max(1, Math.floor(sentences.length / 200));
const suggestions: Suggestion[] = [];
for (let i = 0; i < sentences.length && suggestions.length < 200; i += step) {
  const masked = maskSentence(sentences[i]);
  const suggestion = buildSuggestion(masked, masked.input.replace(/.$/, '!'), suggestions.length + 1);
  if (suggestion) suggestions.push(suggestion);
}
console.log(
  `grammar bench: ${text.length} characters, ${text.split(/\s+/).filter(Boolean).length} words, ` +
    `${sentences.length} prose sentences, ${suggestions.length} suggestions`,
);

const typedAbove = 'a' + text;
const typedBelow = text + 'a';

const relocateAll = (present: string) => {
  const kept: Suggestion[] = [];
  for (const suggestion of suggestions) {
    const placed = relocateSuggestion(present, suggestion);
    if (placed) kept.push(placed);
  }
  if (kept.length !== suggestions.length) throw new Error('a suggestion was lost');
};

describe('grammar client', () => {
  bench('split and mask a 20,000-word document', () => {
    splitProseSentences(text).map(maskSentence);
  });
  bench("relocate 200 suggestions, keystroke above them all", () => {
    relocateAll(typedAbove);
  });
  bench('relocate 200 suggestions, keystroke below them all', () => {
    relocateAll(typedBelow);
  });
});
