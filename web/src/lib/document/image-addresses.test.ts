// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { withoutImageAddresses } from './image-addresses';
import { MarkdownParser } from './markdown';

const PREFIX = 'blob:sorvane://app/';
const A = `${PREFIX}0f8fad5b-d9cb-469f-a165-70867728950e`;
const B = `${PREFIX}7c9e6679-7425-40de-944b-e07fc1f90ae7`;
const ADDRESS = /^blob:sorvane:\/\/app\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

describe('addresses of images left out of a Markdown text', () => {
  it.each([
    ['an inline image', `![shot](${A}) and text`, '![shot]() and text'],
    ['an image in angle brackets', `![shot](<${A}>)`, '![shot](<>)'],
    ['an image with a title', `![shot](${A} "Title")`, '![shot](<> "Title")'],
    ['an image whose source starts a line', `![shot](\n${A})`, '![shot](\n)'],
    ['images in a list, a quote, a table and a link', `- ![a](${A})\n\n> ![b](${B})\n\n| c |\n|---|\n| ![c](${A}) |\n\n[![d](${B})](https://example.com)`,
      '- ![a]()\n\n> ![b]()\n\n| c |\n|---|\n| ![c]() |\n\n[![d]()](https://example.com)'],
    ['a code span', `Shown as \`![shot](${A})\` until saved`, null],
    ['a fenced block', `\`\`\`md\n![shot](${A})\n\`\`\``, null],
    ['a fenced block in a quote', `> ~~~\n> ![shot](${A})\n> ~~~`, null],
    ['an indented block', `Text\n\n    ![shot](${A})`, null],
    ['an HTML comment', `<!-- ![shot](${A}) -->`, null],
    ['a link', `[the picture](${A})`, null],
    ['an escaped image, which is a link', `\\![shot](${A})`, null],
    ['a longer address', `![shot](${A}-2) ![old](https://example.com/?u=${A})`, null],
    ['a sentence', `The address ${A} died with the page.`, null],
    ['a reference definition', `![shot][s]\n\n[s]: ${A}`, null],
    ['raw HTML', `<img src="${A}">`, null],
    ['another origin', `![shot](blob:https://example.com/0f8fad5b-d9cb-469f-a165-70867728950e)`, null],
  ])('%s', (_what, text, expected) => {
    expect(withoutImageAddresses(text, PREFIX, false)).toBe(expected ?? text);
  });

  it('reads the text as the lexer does: the image after a code span that closes is one, inside one that does not close too', () => {
    const text = `\`code\` ![a](${A}) \`\`open ![b](${B})`;
    expect(withoutImageAddresses(text, PREFIX, false)).toBe('`code` ![a]() ``open ![b]()');
  });
});

describe('addresses of images left out of a LaTeX text', () => {
  it.each([
    ['a graphic', `\\includegraphics{${A}}`, '\\includegraphics{}'],
    ['a graphic with options', `\\includegraphics[width=0.5\\linewidth]{ ${A} }`, '\\includegraphics[width=0.5\\linewidth]{  }'],
    ['verbatim text', `\\verb|${A}| and \\url{${A}}`, null],
    ['a longer argument', `\\includegraphics{${A}.png}`, null],
  ])('%s', (_what, text, expected) => {
    expect(withoutImageAddresses(text, PREFIX, true)).toBe(expected ?? text);
  });
});

// The oracle: the preview's rendered HTML. Every image it shows from an address (the prefix and a
// UUID) loses that source, and nothing else of what it shows changes.
describe('generated documents against their rendered images', () => {
  const fragments: ((address: string) => string)[] = [
    (a) => `![a](${a})`,
    (a) => `Text ![a](${a} "t") more`,
    (a) => `![a](<${a}>)`,
    (a) => `\`![a](${a})\``,
    (a) => `\`\`\`\n![a](${a})\n\`\`\``,
    (a) => `~~~~md\n![a](${a})\n~~~~`,
    (a) => `    ![a](${a})`,
    (a) => `- item\n\n      ![a](${a})`,
    (a) => `- ![a](${a})\n- \`${a}\``,
    (a) => `> ![a](${a})`,
    (a) => `> \`\`\`\n> ![a](${a})\n> \`\`\``,
    (a) => `| x | y |\n|---|---|\n| ![a](${a}) | \`${a}\` |`,
    (a) => `[![a](${a})](https://example.com/${a})`,
    (a) => `[x](${a})`,
    (a) => `![a](${a}-2)`,
    (a) => `\\![a](${a})`,
    (a) => `*![a](${a})* and **![b](${a})**`,
    (a) => `# ![a](${a})`,
    (a) => `<!-- ![a](${a}) -->`,
    (a) => `![a](\n${a})`,
    (a) => `Plain ${a} text`,
    (a) => `\`\`\`\n![a](${a})`,
    (a) => `\`\`unclosed ![a](${a})`,
  ];
  const separators = ['\n\n', '\n', ' '];

  // A small deterministic generator, so a failing case can be found again.
  function generator(seed: number) {
    let state = seed;
    return (below: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return (state >>> 12) % below;
    };
  }
  const uuid = (next: (below: number) => number) =>
    'xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx'.replace(/x/g, () => next(16).toString(16));

  const parser = new MarkdownParser();
  const render = (text: string) => parser.parse(text);
  const shownFrom = (html: string) =>
    [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('img')]
      .map((image) => image.getAttribute('src') ?? '')
      .filter((source) => ADDRESS.test(source));

  it('leaves out exactly the sources of the images shown, in 400 documents', () => {
    const next = generator(20240613);
    for (let round = 0; round < 400; round++) {
      const addresses = Array.from({ length: 1 + next(3) }, () => `${PREFIX}${uuid(next)}`);
      let text = '';
      for (let count = 1 + next(6); count > 0; count--) {
        text += fragments[next(fragments.length)](addresses[next(addresses.length)]);
        if (count > 1) text += separators[next(separators.length)];
      }
      const html = render(text);
      const shown = shownFrom(html);
      const out = withoutImageAddresses(text, PREFIX, false);
      const context = JSON.stringify(text);
      expect(shownFrom(render(out)), context).toEqual([]);
      let expected = html;
      for (const source of new Set(shown)) expected = expected.split(`<img src="${source}"`).join('<img src=""');
      expect(render(out), context).toBe(expected);
    }
  }, 120_000);
});
