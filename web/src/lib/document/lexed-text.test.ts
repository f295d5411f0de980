import { describe, expect, it } from 'vitest';
import { indexInLexed, TextSearch } from './lexed-text';
import { MarkdownParser } from './markdown';
import { mathPlugin } from './math/plugin';
import { scientificPlugin } from './science/plugin';
import { charactersSearched } from './testing/searched';

describe('TextSearch', () => {
  it('answers as indexOf does, from any place, in any order', () => {
    const text = 'ab$cd$$ef[@g] $ [@h]\n\n$x$ end';
    const search = new TextSearch(text);
    const froms = [0, 5, 3, 30, 2, 9, 9, 14, 1, 40, 0, 22, 6];
    for (const needle of ['$', '$$', '[@', '\n\n', 'zz', 'end']) {
      for (const from of froms) expect(search.indexOf(needle, from), `${needle} from ${from}`).toBe(text.indexOf(needle, from));
    }
  });

  // A search that found nothing from some place is remembered as "nothing from there on": every
  // later search from further on answers from memory. Forgotten, the answers stay right and each
  // search reads the rest of the text again.
  it.each([
    ['a needle that is nowhere', 'x'.repeat(100_000), 'y'],
    ['a needle that stands only before the searches', 'y' + 'x'.repeat(100_000), 'y'],
  ])('reads the text once for many searches of %s', (_name, text, needle) => {
    const search = new TextSearch(text);
    const { characters } = charactersSearched(() => {
      for (let from = 1; from < text.length; from += 50) expect(search.indexOf(needle, from)).toBe(-1);
    });
    expect(characters).toBeLessThanOrEqual(text.length);
  });

  it('reads the text once for many searches that find the same far occurrence', () => {
    const text = `${'x'.repeat(100_000)}y`;
    const search = new TextSearch(text);
    const { characters } = charactersSearched(() => {
      for (let from = 0; from < text.length - 1; from += 50) expect(search.indexOf('y', from)).toBe(100_000);
    });
    expect(characters).toBeLessThanOrEqual(text.length + 1);
  });
});

describe('searches of the text being lexed', () => {
  it('answer as indexOf does for a text that is not being lexed', () => {
    expect(indexInLexed('abcabc', 'c', 3)).toBe(5);
    expect(indexInLexed('abc', 'd')).toBe(-1);
  });

  // The inline extensions ask at every token where their next candidate ("$", "[@") starts; in a
  // long paragraph that holds none, each asks again from a little further on.
  it('read a long paragraph without math or citations a bounded number of times', () => {
    const math = mathPlugin();
    const parser = new MarkdownParser({ math, scientific: scientificPlugin(math.scope) });
    const text = 'Some *words* and **more** of `them`, '.repeat(4000);
    const { result, characters } = charactersSearched(() => parser.withScopes(text, () => parser.lex(text)));
    expect(result[0].type).toBe('paragraph');
    expect(characters).toBeLessThan(64 * text.length);
  });
});
