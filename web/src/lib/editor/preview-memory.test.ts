// @vitest-environment jsdom
// The preview keeps the blocks of the previous render; whatever the edit, the answer must be the
// one a render from nothing gives.
import { describe, expect, it, vi } from 'vitest';
import { PreviewRenderer, type PreviewOptions } from './preview';
import { previewPlugins } from './preview-plugins';
import { referenceDocument } from '../../../../bench/page/reference-document';
import { largeDocument } from '../../../../bench/page/large-document';
import { InlineLexMemory, analysesUnchangedSince } from '../document/markdown';
import { Lexer } from 'marked';

// The preview under test keeps what each render found for the next, as the page's does.
const preview = new PreviewRenderer(previewPlugins());
const renderPreviewHtml = (markdown: string, options?: PreviewOptions) => preview.render(markdown, options);

// A render with nothing remembered: a renderer of its own.
function fromNothing(markdown: string, options: PreviewOptions = {}): string {
  return new PreviewRenderer(previewPlugins()).render(markdown, options);
}

const base = [
  '# Title',
  '',
  'Intro with $x^2$ and a [link][home] and a citation [@knuth, p. 3].',
  '',
  '```js',
  'const a = 1;',
  '```',
  '',
  '- one',
  '- two',
  '- [x] done ![icon](icon.png)',
  '',
  '  still two',
  '',
  '$$',
  'E = mc^2 \\label{eq:e}',
  '$$',
  '',
  'See $\\eqref{eq:e}$ and [@thm:main] and [@fig:plot].',
  '',
  '::: theorem Main {#thm:main}',
  'Body of the theorem.',
  ':::',
  '',
  '::: theorem Main {#thm:main}',
  'Body of the theorem.',
  ':::',
  '',
  '![A plot](plot.png){#fig:plot}',
  '',
  '![shot](shot.png)',
  '',
  '*The caption*',
  '',
  'Setext candidate',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  'Table: Numbers {#tbl:numbers}',
  '',
  '<div>',
  'html block',
  '</div>',
  '',
  '[@knuth]: Knuth, The Art of Computer Programming.',
  '',
  '[home]: https://example.org/',
  '',
  'Last paragraph.',
  '',
  'Visit www.example.com today.',
].join('\n');

// [name, text to find, text to put in its place]
const edits: [string, string, string][] = [
  ['typing in a paragraph', 'Last paragraph.', 'Last paragraphs.'],
  ['typing inside a fence', 'const a = 1;', 'const a = 12;'],
  ['opening a fence', 'Intro with', '```\nIntro with'],
  ['closing a fence early', 'const a = 1;', '```\nconst a = 1;'],
  ['typing inside a list', '- two', '- twofold'],
  ['ticking a task', '- [x] done', '- [ ] done'],
  ['a list item after the list', 'Setext candidate', '- three'],
  ['adding a reference definition', 'Last paragraph.', '[link]: https://example.com/\n\nLast paragraph.'],
  ['changing a reference definition', 'https://example.org/', 'https://example.net/'],
  ['a setext underline', 'Setext candidate', 'Setext candidate\n---'],
  ['an equation before the labelled one', 'Intro with', '$$\na = b \\label{eq:a}\n$$\n\nIntro with'],
  ['editing a math block', 'E = mc^2', 'E = mc^3'],
  ['unlabelling the equation', ' \\label{eq:e}', ''],
  ['a new citation before the first', '# Title', '# Title\n\nEarly [@knuth].'],
  ['a citation of an unknown key', 'Last paragraph.', 'Last [@nobody].'],
  ['removing the reference entry', '[@knuth]: Knuth, The Art of Computer Programming.', ''],
  ['a theorem before the others', '# Title', '# Title\n\n::: lemma\nFirst.\n:::'],
  ['unclosing the first theorem', 'Body of the theorem.\n:::\n\n::: theorem', 'Body of the theorem.\n\n::: theorem'],
  ['a figure before the others', '# Title', '# Title\n\n![Other](other.png){#fig:other}'],
  ['a caption under the table moved away', 'Table: Numbers', 'Numbers'],
  ['breaking the caption pair', '*The caption*', 'The caption'],
  ['opening an HTML block', 'Setext candidate', '<section>\nSetext candidate'],
  ['opening display math', 'Setext candidate', '$$\nSetext candidate'],
  ['an inline link tag left open', 'Intro with', '<a href="#x">Intro with'],
  ['a raw inline element left open', 'Intro with', '<pre>Intro with'],
  ['the same text twice', 'Last paragraph.', 'Setext candidate\n\n- Setext candidate'],
  ['a page of a citation', 'citation [@knuth, p. 3]', 'citation [@knuth, p. 4]'],
  ['a cited label renamed', 'and [@thm:main] and', 'and [@thm:mainly] and'],
  ['typing inside inline math', '$x^2$', '$x^22$'],
  ['a reference to another equation', '$\\eqref{eq:e}$', '$\\eqref{eq:f}$'],
  ['words before a reference', 'See $', 'So we See $'],
  ['a caption line typed', 'Last paragraph.', 'Table: Stray {#tbl:stray}'],
  ['a figure line typed', 'Last paragraph.', '![Late](late.png){#fig:late}'],
  ['a theorem closed early', 'Last paragraph.', ':::'],
];

// Without link definitions only the blocks around an edit are lexed again.
const withoutDefinitions = base.replace(/\n\[[^\]\n]+\]: [^\n]*\n/g, '\n');

describe('a render after an edit equals a render from nothing', () => {
  it.each(edits)('%s', (_name, find, replace) => {
    expect(base.includes(find)).toBe(true);
    const edited = base.replace(find, () => replace);
    renderPreviewHtml(base);
    const kept = renderPreviewHtml(edited);
    expect(kept).toBe(fromNothing(edited));
    // And back again.
    expect(renderPreviewHtml(base)).toBe(fromNothing(base));
  });

  it.each(edits.filter(([, find]) => withoutDefinitions.includes(find)))('%s, in a text without link definitions', (_name, find, replace) => {
    const edited = withoutDefinitions.replace(find, () => replace);
    renderPreviewHtml(withoutDefinitions);
    expect(renderPreviewHtml(edited)).toBe(fromNothing(edited));
    expect(renderPreviewHtml(withoutDefinitions)).toBe(fromNothing(withoutDefinitions));
  });

  it.each([
    ['plain words typed', 'Last paragraph.', 'Last of all paragraphs.', true],
    ['a paragraph split', 'Last paragraph.', 'Last\n\nparagraph.', true],
    ['words before a citation', 'Intro with', 'An intro with', true],
    ['inline math changed', '$x^2$', '$x^3$', false],
    ['a citation changed', '[@knuth, p. 3]', '[@knuth, p. 4]', false],
    ['a table line typed', 'Last paragraph.', 'Last | paragraph.', false],
  ])('keeps the analyses for %s: %s', (_name, find, replace, kept) => {
    const memory = new InlineLexMemory();
    const text = withoutDefinitions;
    preview.parser.withScopes(text, () => preview.parser.lex(text, memory));
    const edited = text.replace(find, replace);
    expect(analysesUnchangedSince(preview.parser, edited, memory)).toBe(kept ? text : undefined);
  });

  // A text whose blocks read the numbering in every way: numbered equations, references to
  // them, citations of labels, figures, and plain paragraphs with inline math.
  const numbered = [
    'Plain words with $x^2$ and $\\alpha$.',
    '\\begin{equation}\\label{eq:one}\nA = 1\n\\end{equation}',
    'Refers to $\\eqref{eq:two}$ and [@eq:one], inline $y$.',
    '![Plot](plot.png){#fig:plot}',
    'Plain again, $z \\le 1$, then [@fig:plot].',
    '\\begin{equation}\\label{eq:two}\nB = 2\n\\end{equation}',
    '$$\nC = 3\n$$',
    'The last words, $w$.',
  ].join('\n\n');
  it.each([
    ['an equation above all', 'Plain words', '\\begin{equation}\\label{eq:zero}\nZ = 0\n\\end{equation}\n\nPlain words'],
    ['the first equation removed', '\\begin{equation}\\label{eq:one}\nA = 1\n\\end{equation}', ''],
    ['a label renamed', '\\label{eq:two}', '\\label{eq:deux}'],
    ['an equation unnumbered', '\\begin{equation}\\label{eq:one}\nA = 1\n\\end{equation}', '$$\nA = 1\n$$'],
    ['a definition above all', 'Plain words', '$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$\n\nPlain words'],
    ['a figure above all', 'Plain words', '![Early](early.png){#fig:early}\n\nPlain words'],
    ['a display equation above all', 'Plain words', '$$\nD = 4\n$$\n\nPlain words'],
  ])('renumbers as a render from nothing does: %s', (_name, find, replace) => {
    expect(numbered.includes(find)).toBe(true);
    const edited = numbered.replace(find, () => replace);
    renderPreviewHtml(numbered);
    expect(renderPreviewHtml(edited)).toBe(fromNothing(edited));
    expect(renderPreviewHtml(numbered)).toBe(fromNothing(numbered));
  });

  // Paragraphs of filler long enough that a text is lexed in stretches, around a construct whose
  // blank lines and lines beginning with a letter a stretch could end at.
  const filler = Array.from({ length: 2000 }, (_, i) => `Filler paragraph ${i} with words enough to fill a line.`).join('\n\n');
  // [what, the text, whether it is lexed in more than one stretch]
  it.each([
    ['the large document', () => largeDocument(), true],
    // Theorems take their numbers as the lexer meets them: from the first on, the text is lexed at once.
    ['the reference document, many times over', () => Array.from({ length: 12 }, () => referenceDocument()).join('\n\n'), false],
    ['a fence open across a blank line', () => `${filler}\n\n\`\`\`\ncode\n\nLetters in the fence\n\`\`\`\n\n${filler}`, true],
    ['a fence never closed', () => `${filler}\n\n\`\`\`\ncode\n\nLetters in the fence\n\n${filler}`, true],
    ['display math across blank lines', () => `${filler}\n\n$$\na\n\nLetters in the math\n$$\n\n${filler}`, true],
    ['an environment across blank lines', () => `${filler}\n\n\\begin{equation}\na\n\nLetters\n\\end{equation}\n\n${filler}`, true],
    ['an HTML comment across blank lines', () => `${filler}\n\n<!--\n\nLetters in the comment\n\n-->\n\n${filler}`, true],
    ['a loose list before a paragraph', () => `${filler}\n\n- one\n\n- two\n\n  still two\n\n${filler}`, true],
    ['link definitions in every stretch', () => `[a]: https://a.example/\n\n${filler}\n\n[b]: https://b.example/\n\n[a]: https://other.example/\n\nSee [a] and [b].\n\n${filler}`, true],
  ])('lexes %s a stretch at a time into the tokens of a lex of the whole text', (_name, make, stretched) => {
    const text = make();
    expect(text.length).toBeGreaterThan(200_000);
    const parser = new PreviewRenderer(previewPlugins()).parser;
    const whole = parser.withScopes(text, () => new Lexer(parser.marked.defaults).lex(text));
    const blockTokens = vi.spyOn(Lexer.prototype, 'blockTokens');
    const inStretches = parser.withScopes(text, () => parser.lex(text));
    const long = blockTokens.mock.calls.filter(([source]) => source.length > 50_000).length;
    blockTokens.mockRestore();
    expect(long > 1).toBe(stretched);
    expect(JSON.stringify(inStretches)).toBe(JSON.stringify(whole));
    expect(inStretches.links).toEqual(whole.links);
  }, 60_000);

  it('lexes again only the blocks around a keystroke in a paragraph', () => {
    const memory = new InlineLexMemory();
    const text = largeDocument().slice(0, 20_000);
    const before = preview.parser.withScopes(text, () => preview.parser.lex(text, memory));
    const at = text.indexOf('. ', 10_000);
    const edited = text.slice(0, at) + ' indeed' + text.slice(at);
    const after = preview.parser.withScopes(edited, () => preview.parser.lex(edited, memory));
    expect(after[0]).toBe(before[0]);
    expect(after.at(-1)).toBe(before.at(-1));
    expect(after.length).toBe(before.length);
    expect(after.filter((token) => token.raw.includes(' indeed.')).length).toBe(1);
  });

  it('renders and sanitizes only the block a keystroke changed in a long text, and answers as a render from nothing', () => {
    const renderer = new PreviewRenderer(previewPlugins());
    const large = largeDocument();
    let text = large.slice(0, large.indexOf('\n\n', 60_000));
    renderer.render(text);
    const rendered: string[] = [];
    const sanitized: string[] = [];
    const renderTokens = renderer.parser.renderTokens.bind(renderer.parser);
    renderer.parser.renderTokens = (tokens) => {
      rendered.push(...tokens.map((token) => token.raw));
      return renderTokens(tokens);
    };
    const previewPieces = renderer.sanitizer.previewPieces;
    Object.defineProperty(renderer.sanitizer, 'previewPieces', {
      value: (pieces: readonly string[]) => {
        sanitized.push(...pieces);
        return previewPieces(pieces);
      },
    });
    let at = text.indexOf('. ', 30_000) + 1;
    for (const key of [' quartz', ' mica', '\n\nA paragraph of its own.', ' $y^2$']) {
      rendered.length = 0;
      sanitized.length = 0;
      text = text.slice(0, at) + key + text.slice(at);
      at += key.length;
      expect(renderer.render(text)).toBe(fromNothing(text));
      expect(rendered.length).toBeGreaterThan(0);
      expect(rendered.length).toBeLessThanOrEqual(3);
      expect(rendered.every((raw) => raw.includes(key.trim().split('\n').at(-1)!) || raw.includes('quartz'))).toBe(true);
      expect(sanitized.length).toBeLessThanOrEqual(rendered.length);
    }
    // The same text again (its tab switched back to): nothing is rendered or sanitized.
    rendered.length = 0;
    sanitized.length = 0;
    const again = renderer.render(text);
    expect([rendered.length, sanitized.length]).toEqual([0, 0]);
    expect(again).toBe(fromNothing(text));
    // An image typed in, shown at its loaded address, then a key after it.
    const imageSource = (target: string) => (target === 'shot.png' ? 'blob:null/shot' : undefined);
    for (const key of [' ![shot](shot.png)', ' garnet']) {
      text = text.slice(0, at) + key + text.slice(at);
      at += key.length;
      expect(renderer.render(text, { imageSource })).toBe(fromNothing(text, { imageSource }));
    }
  });

  it('shows an image at the address it gets once it is loaded, and back at its path', () => {
    let loaded = false;
    const imageSource = (target: string) => (loaded && target === 'shot.png' ? 'blob:null/shot' : undefined);
    const before = renderPreviewHtml(base, { imageSource });
    expect(before).not.toContain('blob:null/shot');
    loaded = true;
    const after = renderPreviewHtml(base, { imageSource });
    expect(after).toContain('blob:null/shot');
    expect(after).toBe(fromNothing(base, { imageSource }));
    loaded = false;
    expect(renderPreviewHtml(base, { imageSource })).toBe(before);
  });

  it('shows every copy of an image at its loaded address, and back at its path', () => {
    const text = 'Look ![shot](shot.png)\n\n- Look ![shot](shot.png)\n\n> Look ![shot](shot.png)';
    let loaded = true;
    const imageSource = (target: string) => (loaded && target === 'shot.png' ? 'blob:null/shot' : undefined);
    const shown = renderPreviewHtml(text, { imageSource });
    expect(shown.split('blob:null/shot').length).toBe(4);
    loaded = false;
    const written = renderPreviewHtml(text, { imageSource });
    expect(written).not.toContain('blob:');
    expect(written).toBe(fromNothing(text));
    expect(renderPreviewHtml(text)).toBe(written);
  });

  /**
   * Types `steps` random keys from `keys` into `text` (where `at` says, from a seeded generator,
   * so a failure can be replayed) and checks each render against one from nothing.
   */
  function typeAtRandom(text: string, seed: number, keys: string[], steps: number, at: (random: (n: number) => number, step: number, text: string) => number): void {
    const random = (n: number): number => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    renderPreviewHtml(text);
    for (let step = 0; step < steps; step++) {
      const place = at(random, step, text);
      text =
        random(4) === 0
          ? text.slice(0, place) + text.slice(place + 1 + random(3))
          : text.slice(0, place) + keys[random(keys.length)] + text.slice(place);
      const kept = renderPreviewHtml(text);
      const fresh = fromNothing(text);
      if (kept !== fresh) expect({ step, at: place, kept }).toEqual({ step, at: place, kept: fresh });
    }
  }

  it('holds for a run of random keystrokes on the reference document', () => {
    const keys = ['a', ' ', '\n', '\n\n', '$', '$$', '`', '```', '#', '- ', '[', ']', '@', ':::', '*', '|', '\\', '{', '}'];
    typeAtRandom(referenceDocument(), 20261214, keys, 12, (random, _step, text) => random(text.length));
    // Twenty-six renders of the whole reference document: seconds on a quiet machine, far more
    // when the suites run beside a build, and the check is of the output, not of the time.
  }, 180_000);

  it('holds for a run of random keystrokes on a long stretch of plain paragraphs and equations', () => {
    const keys = ['a', ' ', '\n', '\n\n', '$', '$$', '`', '```', '#', '- ', '    ', '\\begin{equation}', '\\end{equation}', '<', '*', '|', '\\', '---'];
    const large = largeDocument();
    // Edits cluster, as typing does: most land within 200 characters of the middle.
    typeAtRandom(large.slice(0, large.indexOf('\n\n', 40_000)), 20261215, keys, 60, (random, step, text) =>
      step % 6 === 0 ? random(text.length) : Math.min(text.length, Math.max(0, random(400) + text.length / 2 - 200)),
    );
  }, 180_000);
});

describe('a render in slices', () => {
  /**
   * Renders `text` in slices of `ms` (at least a block each) until one is not cut short, calling
   * `between` with each answer; answers the last answer. `between` may answer a new text, to
   * render from the next slice on (an edit while the slices run).
   */
  function renderInSlices(
    renderer: PreviewRenderer,
    text: string,
    focus: (text: string) => number,
    ms: number,
    between: (html: string, slice: number, text: string) => string | void = () => {},
  ): { html: string; text: string; slices: number } {
    for (let slice = 0; slice < 20_000; slice++) {
      let unfinished = false;
      const html = renderer.render(text, {
        slice: { deadline: performance.now() + ms, focus: focus(text), unfinished: () => (unfinished = true) },
      });
      if (!unfinished) return { html, text, slices: slice + 1 };
      text = between(html, slice, text) ?? text;
    }
    throw new Error('the render in slices never ended');
  }

  const starts = (html: string): number[] => [...html.matchAll(/data-src-start="(\d+)"/g)].map((match) => Number(match[1]));
  const stretch = largeDocument().slice(0, largeDocument().indexOf('\n\n', 60_000));

  it.each([
    ['the start', () => 0],
    ['the middle', (text: string) => text.length >> 1],
    ['the end', (text: string) => text.length],
  ])('ends as a render from nothing, its blocks around the reader at %s first', (_name, focus) => {
    // A clock that moves with the work done, not with the machine: on a loaded machine one stalled
    // slice makes the next one long enough to render every block, and nothing is shown first.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 0.005));
    const renderer = new PreviewRenderer(previewPlugins());
    const answers: number[][] = [];
    let rendered: ReturnType<typeof renderInSlices>;
    try {
      rendered = renderInSlices(renderer, stretch, focus, 0.5, (part) => void answers.push(starts(part)));
    } finally {
      clock.mockRestore();
    }
    const { html, slices } = rendered;
    expect(html).toBe(fromNothing(stretch));
    expect(slices).toBeGreaterThan(3);
    const all = starts(html);
    const shown = answers.filter((part) => part.length > 0);
    // Every answer is a run of the whole render's blocks, each holding the one before.
    for (const [i, part] of shown.entries()) {
      const first = all.indexOf(part[0]);
      expect(part).toEqual(all.slice(first, first + part.length));
      if (i > 0) expect(part.join(',')).toContain(shown[i - 1].join(','));
    }
    // The reader's block is among the first shown.
    const at = focus(stretch);
    const reader = all.filter((start) => start <= at).at(-1);
    expect(shown[0]).toContain(reader);
  });

  it('ends as a render from nothing of the reference document, links, citations and theorems included', () => {
    const text = referenceDocument();
    for (const focus of [0, text.length >> 1, text.length]) {
      const { html } = renderInSlices(new PreviewRenderer(previewPlugins()), text, () => focus, 2);
      expect(html).toBe(fromNothing(text));
    }
  }, 180_000);

  it('ends as a render from nothing of the text as edited while the slices ran', () => {
    let seed = 20261216;
    const random = (n: number): number => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const keys = ['a', ' ', '\n\n', '$x$', '$$', '```', '#', '- ', '\\begin{equation}', '\\end{equation}', '*', '|', '[@eq:n1]'];
    const renderer = new PreviewRenderer(previewPlugins());
    // Keystrokes between the first slices, then the render runs on to its end.
    const edited = renderInSlices(renderer, stretch, (text) => text.length, 0.5, (_html, slice, text) => {
      if (slice % 3 !== 1 || slice > 60) return;
      const place = random(text.length);
      return random(4) === 0 ? text.slice(0, place) + text.slice(place + 1 + random(3)) : text.slice(0, place) + keys[random(keys.length)] + text.slice(place);
    });
    expect(edited.html).toBe(fromNothing(edited.text));
    // A paste of the whole text into the middle of another, between two slices.
    const pasted = renderInSlices(renderer, base, () => 0, 0.5, (_html, slice) =>
      slice === 0 ? base.replace('Setext candidate', () => `${stretch}\n\nSetext candidate`) : undefined,
    );
    expect(pasted.text).toContain(stretch);
    expect(pasted.html).toBe(fromNothing(pasted.text));
  });

  it('renders again in slices the blocks an equation put in above renumbers, the reader\'s first, showing every block meanwhile', () => {
    const text = largeDocument().slice(0, largeDocument().indexOf('\n\n', 500_000));
    const renderer = new PreviewRenderer(previewPlugins());
    const before = renderInSlices(renderer, text, () => 0, 50).html;
    const edited = '\\begin{equation}\\label{eq:above}\nE = mc^2\n\\end{equation}\n\n' + text;
    const numbers = (html: string) => [...html.matchAll(/data-number="\((\d+)\)"/g)].map((match) => Number(match[1]));
    const answers: string[] = [];
    const { html } = renderInSlices(renderer, edited, () => 0, 1, (part) => void answers.push(part));
    expect(html).toBe(fromNothing(edited));
    const all = numbers(html);
    expect(all.length).toBeGreaterThan(20);
    // The slices that only lexed the text show what was shown.
    const renumbering = answers.filter((part) => part !== before);
    expect(renumbering.length).toBeGreaterThan(1);
    let renumbered = 0;
    for (const part of renumbering) {
      // Every block is shown in each slice: the first ones, from the reader on, with their new
      // numbers, the others with their old ones until their slice comes, and more each slice.
      expect(starts(part).length).toBe(starts(html).length);
      const shown = numbers(part);
      const fresh = shown.findIndex((number, i) => number !== all[i]);
      const upTo = fresh < 0 ? all.length : fresh;
      expect(shown.slice(upTo)).toEqual(all.slice(upTo).map((number) => number - 1));
      expect(upTo).toBeGreaterThanOrEqual(Math.max(1, renumbered));
      renumbered = upTo;
    }
    expect(numbers(renumbering[0])).not.toEqual(all);
  }, 120_000);

  it('makes the analyses of a long new text in a slice of their own, then renders as from nothing', () => {
    const text = largeDocument();
    const renderer = new PreviewRenderer(previewPlugins());
    const slice = (deadline: number) => {
      let unfinished = false;
      const html = renderer.render(text, { slice: { deadline, focus: text.length, unfinished: () => (unfinished = true) } });
      return { html, unfinished };
    };
    expect(slice(Infinity)).toEqual({ html: '', unfinished: true });
    const whole = slice(Infinity);
    expect(whole).toEqual({ html: fromNothing(text), unfinished: false });
    // An equation put in above the others changes what the analyses read: they are made again in
    // a slice that shows what was shown.
    const edited = '\\begin{equation}\\label{eq:above}\nE = mc^2\n\\end{equation}\n\n' + text;
    const sliceOf = (deadline: number) => {
      let unfinished = false;
      const html = renderer.render(edited, { slice: { deadline, focus: 0, unfinished: () => (unfinished = true) } });
      return { html, unfinished };
    };
    expect(sliceOf(Infinity)).toEqual({ html: whole.html, unfinished: true });
    // Then the slices render the renumbered blocks, until the preview is one from nothing.
    let answer = sliceOf(Infinity);
    for (let slice = 0; answer.unfinished && slice < 100; slice++) answer = sliceOf(Infinity);
    expect(answer).toEqual({ html: fromNothing(edited), unfinished: false });
  }, 120_000);

  it('answers the whole preview at once once it has been whole, however late the slice', () => {
    const renderer = new PreviewRenderer(previewPlugins());
    renderInSlices(renderer, stretch, () => 0, 5);
    const at = stretch.indexOf('. ', stretch.length >> 1);
    for (const key of ['x', 'y', '\n\n']) {
      const text = stretch.slice(0, at) + key + stretch.slice(at);
      let unfinished = false;
      const html = renderer.render(text, { slice: { deadline: 0, focus: 0, unfinished: () => (unfinished = true) } });
      expect(unfinished).toBe(false);
      expect(html).toBe(fromNothing(text));
    }
    // A long new text met with the slice spent already waits for the next slice, once.
    const shown = renderer.render(stretch);
    const pasted = `${stretch}\n\n${stretch}`;
    const late = () => {
      let unfinished = false;
      const html = renderer.render(pasted, { slice: { deadline: 0, focus: pasted.length, unfinished: () => (unfinished = true) } });
      return { html, unfinished };
    };
    expect(late()).toEqual({ html: shown, unfinished: true });
    // Then every slice goes on, however late, until the render ends as one from nothing.
    let answer = late();
    for (let slice = 0; answer.unfinished && slice < 5_000; slice++) answer = late();
    expect(answer).toEqual({ html: fromNothing(pasted), unfinished: false });
  }, 120_000);
});
