// The page's half of a grammar check: the document's prose sentences, masked, go to the core in
// small batches, one batch at a time, and each answer becomes a suggestion. Answers are kept for
// the life of the page, keyed by the masked sentence, so an unchanged sentence is never sent again.

import { grammarCorrect } from '../shell/commands';
import { splitProseSentences } from './prose';
import { buildSuggestion, maskSentence, type Suggestion } from './suggestion';

/** Sentences per `grammar_correct` call. */
export const grammarBatchSize = 4;

/** The model's answers by masked sentence, never cleared (the model's text for a sentence is fixed). */
export const correctionCache = new Map<string, string>();

/** Sends masked sentences to the core; resolves to its answers in the same order. */
export type SentenceCorrector = (inputs: string[]) => Promise<string[]>;

/** `grammar_correct` for a list of masked sentences; rejects with the core's text. */
export const correctSentences: SentenceCorrector = (inputs) => grammarCorrect(inputs);

/**
 * The suggestions of a document. `progress` (done, total) follows the sentences sent; a rejected
 * call rejects the check, and the batches answered before it stay cached.
 */
export async function checkGrammar(
  text: string,
  correct: SentenceCorrector,
  progress: (done: number, total: number) => void,
  cache: Map<string, string> = correctionCache,
): Promise<Suggestion[]> {
  const masked = splitProseSentences(text).map(maskSentence);
  const pending = [...new Set(masked.map((sentence) => sentence.input))].filter((input) => !cache.has(input));
  if (pending.length > 0) progress(0, pending.length);
  for (let done = 0; done < pending.length; ) {
    const batch = pending.slice(done, done + grammarBatchSize);
    const answers = await correct(batch);
    batch.forEach((input, i) => cache.set(input, typeof answers[i] === 'string' ? answers[i] : input));
    done += batch.length;
    progress(done, pending.length);
  }
  const suggestions: Suggestion[] = [];
  for (const sentence of masked) {
    const suggestion = buildSuggestion(sentence, cache.get(sentence.input) ?? sentence.input, suggestions.length + 1);
    if (suggestion) suggestions.push(suggestion);
  }
  return suggestions;
}
