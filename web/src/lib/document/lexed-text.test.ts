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

  it('answers as indexOf does for searches from places in a random order', () => {
    let seed = 7;
    const random = (below: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % below);
    const text = Array.from({ length: 400 }, () => 'ab$\n['[random(5)]).join('');
    const search = new TextSearch(text);
    for (let i = 0; i < 4000; i++) {
      const needle = ['a', '$', '\n', '[', 'b$', 'zz', ''][random(7)];
      const from = random(text.length + 10) - 5;
      expect(search.indexOf(needle, from), `${JSON.stringify(needle)} from ${from}`).toBe(text.indexOf(needle, from));
    }
  });

  // A block on a long line asks where the line ends, and then where the next line ends; the
  // next block on the line asks the first question again from a little further on.
  it('keeps what it found from earlier places when asked from further on', () => {
    const text = `${'x'.repeat(100_000)}\n${'y'.repeat(1_000)}\n`;
    const search = new TextSearch(text);
    const { characters } = charactersSearched(() => {
      for (let from = 0; from < 100_000; from += 50) {
        const eol = search.indexOf('\n', from);
        expect(eol).toBe(100_000);
        expect(search.indexOf('\n', eol + 1)).toBe(101_001);
      }
    });
    expect(characters).toBeLessThanOrEqual(text.length);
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
