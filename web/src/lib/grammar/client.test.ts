import { describe, expect, test } from 'vitest';
import { checkGrammar, grammarBatchSize } from './client';
import { findProtectedSpans, splitProseSentences } from './prose';
import {
  buildSuggestion,
  changeAllowed,
  diffTokens,
  filterSuggestion,
  ignorableWords,
  maskSentence,
  placeholderPrefix,
  relocateSuggestion,
  type Suggestion,
} from './suggestion';
import { GRAMMAR_FIXTURE } from './testing/fixture';

// A stand-in for the core's model: answers from a table by masked input, else the input itself.
function model(answers: Record<string, string>) {
  const calls: string[][] = [];
  const correct = async (inputs: string[]) => {
    calls.push(inputs);
    return inputs.map((input) => answers[input] ?? input);
  };
  return { calls, correct };
}

const sentence = (text: string, fragment = false, from = 0) => ({ from, to: from + text.length, text, fragment });
const suggest = (text: string, answer: string, fragment = false) => buildSuggestion(maskSentence(sentence(text, fragment)), answer, 1);
const apply = (text: string, s: Suggestion) =>
  [...s.edits].sort((a, b) => b.from - a.from).reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), text);

describe('prose of the fixture', () => {
  const sentences = splitProseSentences(GRAMMAR_FIXTURE);

  test('only running prose, headings, quotes and list items give sentences, at their document places', () => {
    expect(sentences.map((s) => [s.text, s.fragment])).toEqual([
      ['An introduction to the method', true],
      ['This paragraph has two sentence.', false],
      ['It spans\nthree lines and uses `npm install` and $x^2$ inline.', false],
      ['A note body is a paragraph.', false],
      ['Quoted text is checked.', false],
      ['See [the guide](https://example.com/a.b) for more.', false],
      ['a list item without stop', true],
      ['Done task ends here.', true],
      ['Numbered item see www.example.org now', true],
      ['Read more at https://example.com/x.y and cite [@smith2020] in *this* sentence.', false],
    ]);
    for (const s of sentences) expect(GRAMMAR_FIXTURE.slice(s.from, s.to)).toBe(s.text);
  });

  test('inline markup is masked with numbered placeholders and line feeds become spaces', () => {
    const inputs = sentences.map((s) => maskSentence(s).input);
    expect(inputs[2]).toBe('It spans three lines and uses XQZ1 and XQZ2 inline.');
    expect(inputs[5]).toBe('See XQZ1 for more.');
    expect(inputs[8]).toBe('Numbered item see XQZ1 now');
    expect(inputs[9]).toBe('Read more at XQZ1 and cite XQZ2 in *this* sentence.');
    const masked = maskSentence(sentences[2]);
    expect([...masked.placeholders]).toEqual([
      ['XQZ1', '`npm install`'],
      ['XQZ2', '$x^2$'],
    ]);
    expect(masked.offsets).toHaveLength(masked.input.length);
  });

  test('a check turns answers into edits on the right document places, and a second check sends nothing', async () => {
    const { calls, correct } = model({
      'This paragraph has two sentence.': 'This paragraph has two sentences.',
      'It spans three lines and uses XQZ1 and XQZ2 inline.': 'It spans three lines, and uses XQZ1 and XQZ2 inline.',
      'See XQZ1 for more.': 'See XQZ1 for more!',
      'a list item without stop': 'A list item without stop.',
      'Read more at XQZ1 and cite XQZ2 in *this* sentence.': 'Read more at XQZ1 and cite XQZ2 in this sentence.',
      'Numbered item see XQZ1 now': 'Numbered item see XQZ1 XQZ1 now',
    });
    const cache = new Map<string, string>();
    const progress: [number, number][] = [];
    const suggestions = await checkGrammar(GRAMMAR_FIXTURE, correct, (d, t) => progress.push([d, t]), cache);
    expect(calls.map((c) => c.length)).toEqual([4, 4, 2]);
    expect(calls.every((c) => c.length <= grammarBatchSize)).toBe(true);
    expect(progress).toEqual([[0, 10], [4, 10], [8, 10], [10, 10]]);
    // The emphasis change and the doubled placeholder give nothing.
    expect(suggestions.map((s) => [s.id, s.corrected])).toEqual([
      [1, 'This paragraph has two sentences.'],
      [2, 'It spans\nthree lines, and uses `npm install` and $x^2$ inline.'],
      [3, 'See [the guide](https://example.com/a.b) for more!'],
      [4, 'A list item without stop'],
    ]);
    let text = GRAMMAR_FIXTURE;
    for (const s of [...suggestions].reverse()) text = apply(text, s);
    expect(text).toContain('This paragraph has two sentences. It spans\nthree lines, and uses `npm install` and $x^2$ inline.');
    expect(text).toContain('> Quoted text is checked. See [the guide](https://example.com/a.b) for more!');
    expect(text).toContain('- A list item without stop\n');
    expect(text).toContain('Read more at https://example.com/x.y and cite [@smith2020] in *this* sentence.');

    const again = await checkGrammar(GRAMMAR_FIXTURE, correct, (d, t) => progress.push([d, t]), cache);
    expect(calls).toHaveLength(3);
    expect(progress).toHaveLength(4);
    expect(again).toEqual(suggestions);
  });

  test('a rejected call rejects the check and keeps the batches answered before', async () => {
    const cache = new Map<string, string>();
    let calls = 0;
    const failing = async (inputs: string[]) => {
      if (++calls === 2) throw 'grammar checker: the grammar engine crashed earlier; restart Sorvane';
      return inputs;
    };
    await expect(checkGrammar(GRAMMAR_FIXTURE, failing, () => {}, cache)).rejects.toBe(
      'grammar checker: the grammar engine crashed earlier; restart Sorvane',
    );
    expect(cache.size).toBe(4);
  });

  test('suggestions follow their sentences after edits elsewhere and vanish when the sentence is edited', async () => {
    const { correct } = model({ 'Quoted text is checked.': 'Quoted text was checked.' });
    const [s] = await checkGrammar(GRAMMAR_FIXTURE, correct, () => {}, new Map());
    const typedAbove = 'Hello. ' + GRAMMAR_FIXTURE;
    const moved = relocateSuggestion(typedAbove, s)!;
    expect(moved.from - s.from).toBe(7);
    expect(apply(typedAbove, moved)).toContain('> Quoted text was checked.');
    expect(relocateSuggestion(GRAMMAR_FIXTURE, s)).toBe(s);
    expect(relocateSuggestion(GRAMMAR_FIXTURE.replace('Quoted text is', 'Quoted texts is'), s)).toBeNull();
  });
});

describe('relocating', () => {
  const s = suggest('It go.', 'It goes.')!;
  const at = (from: number) => ({ ...s, from, to: from + 6, edits: s.edits.map((e) => ({ ...e, from: e.from + from, to: e.to + from })) });
  const filler = (n: number) => 'x'.repeat(n);
  test.each([
    ['in place', `It go.${filler(10)}`, 0, 0],
    ['nearer after', `${filler(20)}It go.${filler(5)}It go.`, 30, 31],
    ['nearer before', `${filler(20)}It go.${filler(5)}It go.`, 24, 20],
    ['a tie takes the earlier', `${filler(20)}It go.${filler(4)}It go.`, 25, 20],
    ['far away, past the first windows', `${filler(5000)}It go.`, 0, 5000],
    ['gone', filler(3000), 100, null],
  ])('%s', (_name, text, from, expected) => {
    const moved = relocateSuggestion(text, at(from));
    expect(moved?.from ?? null).toBe(expected);
    if (moved) expect(apply(text, moved).slice(moved.from, moved.from + 8)).toBe('It goes.');
  });
});

describe('splitting blocks', () => {
  test.each([
    ['an unclosed fence hides the rest', 'One sentence here.\n```\nHidden text here.\nMore hidden.', ['One sentence here.']],
    ['a longer closing fence closes', '````\nHidden.\n`````\nShown here.', ['Shown here.']],
    // A backtick fence's info string holds no backtick: the Markdown parser reads such a line as text.
    ['backticks that open no fence', '```js `x` is how it starts.\n\nShe go home.\n```\nHidden.\n```', ['```js `x` is how it starts.', 'She go home.']],
    ['unclosed display math skips only its line', '$$ x\nShown here.', ['Shown here.']],
    ['an environment closed on its own line', '\\begin{equation} x \\end{equation}\nShown here.', ['Shown here.']],
    ['an unclosed environment hides the rest', '\\begin{gather}\nHidden text.', []],
    ['a heading marker needs a space', '#hashtag words here', ['#hashtag words here']],
    ['nested quotes and a list inside a quote', '> > - item in quote', ['item in quote']],
    ['a blank line ends a paragraph', 'First part\n\nsecond part.', ['First part', 'second part.']],
    ['segments without two letters are dropped', 'A. Is it? 42.', ['Is it?']],
  ])('%s', (_name, text, expected) => {
    expect(splitProseSentences(text).map((s) => s.text)).toEqual(expected);
  });

  test('a fragment is a heading or list item; a plain quotation is not', () => {
    expect(splitProseSentences('## Title here\n> quoted words\n> * listed words').map((s) => s.fragment)).toEqual([true, false, true]);
  });
});

describe('inline markup', () => {
  test.each([
    ['escaped dollar', 'costs \\$5 and $6', []],
    ['inline code with two backquotes', 'a ``co`de`` b', ['``co`de``']],
    ['inline math, not a price', 'the $a+b$ term and $5 or $6', ['$a+b$']],
    ['display math inline', 'see $$x$$ here', ['$$x$$']],
    ['image with attributes', 'an ![alt](a.png){#fig:x} here', ['![alt](a.png){#fig:x}']],
    ['footnote, link, reference link', '[^n] [text](u) [text][ref]', ['[^n]', '[text](u)', '[text][ref]']],
    ['label, tag and autolink', '{#sec:a} <b> </b> <https://x.y/z>', ['{#sec:a}', '<b>', '</b>', '<https://x.y/z>']],
    ['bare addresses', 'at http://a.b/c) and www.x.org]', ['http://a.b/c', 'www.x.org']],
  ])('%s', (_name, text, expected) => {
    expect(findProtectedSpans(text).map((s) => text.slice(s.from, s.to))).toEqual(expected);
  });

  test('the stem is one that does not occur in the sentence', () => {
    expect(placeholderPrefix('plain')).toBe('XQZ');
    expect(placeholderPrefix('an XQZ here')).toBe('QZX');
    expect(placeholderPrefix('XQZ QZX ZXQ XZQ')).toBe('XQZQX');
    expect(maskSentence(sentence('Use XQZ with `code` now.')).input).toBe('Use XQZ with QZX1 now.');
  });
});

describe('building suggestions', () => {
  test('an answer that only changes the full stop gives one edit of one character', () => {
    const s = suggest('Run `make` now.', 'Run XQZ1 now!')!;
    expect(s.edits).toEqual([{ from: 14, to: 15, insert: '!' }]);
    expect(s.corrected).toBe('Run `make` now!');
    expect(s.parts).toEqual([
      { kind: 'same', text: 'Run `make` now' },
      { kind: 'del', text: '.' },
      { kind: 'ins', text: '!' },
    ]);
  });

  test.each([
    ['lost placeholder', 'Run `make` now.', 'Run now!', false],
    ['doubled placeholder', 'Run `make` now.', 'Run XQZ1 XQZ1 now!', false],
    ['same text', 'She goes home.', '  She goes home. ', false],
    ['empty answer', 'She goes home.', '   ', false],
    ['emphasis removed', 'It is *very* good.', 'It is very good!', false],
    ['heading gains only a stop', 'Methods and results', 'Methods and results.', true],
    ['one word into three', 'Hello', 'Good day everyone', false],
    ['one word into two', 'Helo', 'Hello there', false],
  ])('%s', (_name, text, answer, fragment) => {
    expect(suggest(text, answer, fragment as boolean)).toBeNull();
  });

  test('an answer too long to compare gives no suggestion', () => {
    const long = 'word '.repeat(2500).trim() + '.';
    expect(suggest(long, long.replace('.', '!') + ' more'.repeat(600))).toBeNull();
  });

  test('a one-word sentence may change by two word tokens', () => {
    expect(suggest('Helo', 'Hello')!.corrected).toBe('Hello');
  });

  test('a heading ending in a colon keeps the full stop the model adds', () => {
    expect(suggest('Results:', 'Results:.', true)!.corrected).toBe('Results:.');
  });

  test('ignored words and punctuation-only filter changes without a new check', () => {
    const s = suggest('we utilize its many fine tools today', 'We use it’s many fine tools today.')!;
    expect(s.corrected).toBe('We use it’s many fine tools today.');
    expect(ignorableWords(s)).toEqual(['we', 'utilize', 'its']);
    const ignoring = filterSuggestion(s, { ignored: new Set(['utilize']), punctuationOnly: false })!;
    expect(ignoring.corrected).toBe('We utilize it’s many fine tools today.');
    const punctuation = filterSuggestion(s, { ignored: new Set(), punctuationOnly: true })!;
    expect(punctuation.corrected).toBe('We utilize its many fine tools today.');
    expect(filterSuggestion(suggest('its fine', 'it’s fine')!, { ignored: new Set(), punctuationOnly: true })).toBeNull();
    expect(changeAllowed('Its', 'its', { ignored: new Set(['its']), punctuationOnly: false })).toBe(false);
  });

  test('a three-line paragraph edits the right places across its line feeds', () => {
    const text = 'Intro line.\n\nShe go\nto the\nshop yesterday.';
    const { correct } = model({ 'She go to the shop yesterday.': 'She went to the shop yesterday.' });
    return checkGrammar(text, correct, () => {}, new Map()).then(([s]) => {
      expect(apply(text, s)).toBe('Intro line.\n\nShe went\nto the\nshop yesterday.');
    });
  });

  test('a sentence that occurs twice is sent once, and relocation takes the nearest occurrence', async () => {
    const text = 'It go well. Other words here. It go well.';
    const { calls, correct } = model({ 'It go well.': 'It goes well.' });
    const suggestions = await checkGrammar(text, correct, () => {}, new Map());
    expect(calls.flat()).toEqual(['It go well.', 'Other words here.']);
    expect(suggestions.map((s) => s.from)).toEqual([0, 30]);
    const edited = text.replace('It go well. Other', 'It went well. Other');
    expect(relocateSuggestion(edited, suggestions[0])!.from).toBe(32);
    const shifted = 'X ' + text;
    expect(relocateSuggestion(shifted.replace('It go well.', 'Changed.'), { ...suggestions[1], from: 20, to: 31 })!.from).toBe(29);
  });
});
