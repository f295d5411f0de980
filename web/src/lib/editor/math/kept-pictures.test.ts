// @vitest-environment jsdom
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { Marked } from 'marked';
import { KEPT_INDEX_KEY, KEPT_PICTURE_LIMIT, KeptPictures, keptPictureKey, type PictureShelf } from './kept-pictures';
import { typesettingErrors } from '../../document/math/messages';
import { startNodeMathJax } from './testing/node-mathjax';

// A shelf in memory that hands out copies, as IndexedDB does; `records` is what it holds.
function memoryShelf(): PictureShelf & { records: Map<string, unknown> } {
  const records = new Map<string, unknown>();
  return {
    records,
    async read(keys) {
      return new Map(keys.filter((key) => records.has(key)).map((key) => [key, structuredClone(records.get(key))]));
    },
    async write(change) {
      if (change.clear) records.clear();
      for (const key of change.drop) records.delete(key);
      for (const [key, value] of change.put) records.set(key, structuredClone(value));
    },
  };
}

beforeAll(async () => {
  // Starting MathJax takes seconds on a busy machine: do it once, before the tests' own clocks run.
  await startNodeMathJax();
}, 120_000);

// A new page session over `shelf`: the modules loaded afresh (no picture in memory, MathJax not
// loaded), with MathJax's loads counted and every picture that enters the page sanitized by a
// stand-in that marks it.
async function nextSession(shelf: PictureShelf) {
  vi.resetModules();
  const mathjax = await import('./mathjax');
  const kept = await import('./kept-pictures');
  const hydrate = await import('./hydrate');
  const { previewMathPlugin } = await import('./preview-plugin');
  const loads: string[] = [];
  mathjax.setMathJaxLoader(async () => {
    loads.push('load');
    return startNodeMathJax();
  });
  const pictures = kept.keepEquationsOn(shelf);
  const sanitized: string[] = [];
  const sanitize = (svg: string) => {
    sanitized.push(svg);
    return svg.replace('<svg', '<svg data-clean="true"');
  };
  const plugin = previewMathPlugin();
  const parser = new Marked({ extensions: plugin.extensions });
  // Renders `markdown` as the preview does, lets the page run, and fills its equations.
  const show = async (markdown: string) => {
    const root = document.createElement('div');
    root.innerHTML = plugin.withScope!(markdown, () => parser.parse(markdown) as string);
    document.body.replaceChildren(root);
    await pictures.ready();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const loadsBefore = loads.length;
    await hydrate.hydrateEquations(root, sanitize);
    await pictures.flush();
    return { root, html: root.innerHTML, loadedEarly: loadsBefore > 0 };
  };
  return { show, loads, sanitized, pictures };
}

const DOCUMENT = [
  '$$\\newcommand{\\R}{\\mathbb{R}}$$',
  '$$E = mc^2 \\label{e}$$',
  'Inline $x_1 \\in \\R$ and $\\eqref{e}$.',
  '\\begin{align} a &= b \\label{r1} \\\\ c &= d \\notag \\\\ f &= g \\label{r3} \\end{align}',
  'A typo: $\\frac{1}{$.',
].join('\n\n');

describe('equation pictures kept from one session to the next', () => {
  it('fills a document typeset in an earlier session without loading MathJax, with the same preview', async () => {
    const shelf = memoryShelf();
    const first = await nextSession(shelf);
    const typeset = await first.show(DOCUMENT);
    expect(first.loads).toEqual(['load']);
    expect(typeset.root.querySelectorAll('[data-pending]')).toHaveLength(0);
    expect([...typeset.root.querySelectorAll('[data-error]')].map((e) => e.textContent)).toEqual([typesettingErrors.tex('Missing close brace', '\\frac{1}{')]);

    const second = await nextSession(shelf);
    const shown = await second.show(DOCUMENT);
    expect(second.loads).toEqual([]);
    // Numbers, references, row numbers lined up with the rows, the pictures and the error are as typeset.
    expect(shown.html).toBe(typeset.html);
    expect([...shown.root.querySelectorAll<HTMLElement>('[data-row="true"]')].map((n) => [n.textContent, n.style.top])).toEqual(
      [...typeset.root.querySelectorAll<HTMLElement>('[data-row="true"]')].map((n) => [n.textContent, n.style.top]),
    );
    // Every kept picture went through the sanitizer, as MathJax wrote it.
    expect(second.sanitized).toEqual(first.sanitized);
    expect(second.sanitized.every((svg) => !svg.includes('data-clean'))).toBe(true);

    // One formula no session typeset yet: MathJax loads while the preview renders, and only that
    // formula is typeset.
    const third = await nextSession(shelf);
    const edited = await third.show(`${DOCUMENT}\n\n$$y = \\sqrt{2}$$`);
    expect(edited.loadedEarly).toBe(true);
    expect(third.loads).toEqual(['load']);
    expect(third.sanitized.filter((svg) => !first.sanitized.includes(svg))).toHaveLength(1);
  });

  it('typesets anew what another build kept, an unsound entry and an oversized one', async () => {
    const index = (shelf: { records: Map<string, unknown> }) => shelf.records.get(KEPT_INDEX_KEY) as { build: string; pictures: [string, number][] };
    const everyPicture = (shelf: { records: Map<string, unknown> }, spoil: (record: { build: string; svg: string }) => unknown) => {
      for (const [key] of index(shelf).pictures) shelf.records.set(keptPictureKey(key), spoil(shelf.records.get(keptPictureKey(key)) as { build: string; svg: string }));
    };
    const cases: { name: string; spoil: (shelf: ReturnType<typeof memoryShelf>) => void }[] = [
      { name: 'index of another build', spoil: (shelf) => shelf.records.set(KEPT_INDEX_KEY, { ...index(shelf), build: 'older' }) },
      { name: 'pictures of another build', spoil: (shelf) => everyPicture(shelf, (record) => ({ ...record, build: 'older' })) },
      { name: 'unreadable index', spoil: (shelf) => shelf.records.set(KEPT_INDEX_KEY, '{"build":') },
      { name: 'cut-off pictures', spoil: (shelf) => everyPicture(shelf, (record) => ({ ...record, svg: record.svg.slice(0, 40) })) },
      { name: 'pictures that are no text', spoil: (shelf) => everyPicture(shelf, (record) => ({ ...record, svg: { length: record.svg.length } })) },
      { name: 'missing pictures', spoil: (shelf) => everyPicture(shelf, () => undefined) },
      {
        name: 'oversized pictures',
        spoil: (shelf) => {
          const big = `<svg>${'x'.repeat(KEPT_PICTURE_LIMIT)}</svg>`;
          everyPicture(shelf, (record) => ({ ...record, svg: big }));
          shelf.records.set(KEPT_INDEX_KEY, { ...index(shelf), pictures: index(shelf).pictures.map(([key]) => [key, big.length]) });
        },
      },
    ];
    for (const { name, spoil } of cases) {
      const shelf = memoryShelf();
      const first = await nextSession(shelf);
      const typeset = await first.show('$$p^2$$ and $q$');
      spoil(shelf);
      const second = await nextSession(shelf);
      const shown = await second.show('$$p^2$$ and $q$');
      expect(second.loads, name).toEqual(['load']);
      expect(shown.html, name).toBe(typeset.html);
      // What was typeset anew is kept again, sound.
      const third = await nextSession(shelf);
      await third.show('$$p^2$$ and $q$');
      expect(third.loads, name).toEqual([]);
    }
  });

  it('keeps pictures up to a budget, the least recently used going first', async () => {
    const svg = (fill: string, length: number) => `<svg>${fill.repeat(length - 11)}</svg>`;
    const cases: { name: string; steps: [string, number?][]; kept: string[] }[] = [
      { name: 'under the budget', steps: [['a', 30], ['b', 30]], kept: ['a', 'b'] },
      { name: 'the oldest goes', steps: [['a', 40], ['b', 40], ['c', 40]], kept: ['b', 'c'] },
      { name: 'a picture shown stays', steps: [['a', 40], ['b', 40], ['a'], ['c', 40]], kept: ['a', 'c'] },
      { name: 'typeset anew, its new size counts', steps: [['a', 90], ['a', 20], ['b', 60]], kept: ['a', 'b'] },
      { name: 'one larger than the limit is not kept', steps: [['a', 20], ['b', KEPT_PICTURE_LIMIT + 1]], kept: ['a'] },
    ];
    for (const { name, steps, kept } of cases) {
      const shelf = memoryShelf();
      let pictures = new KeptPictures(shelf, 'build', 100);
      for (const [key, length] of steps) {
        if (length === undefined) {
          // Shown in a later session.
          await pictures.flush();
          pictures = new KeptPictures(shelf, 'build', 100);
          expect((await pictures.take([key])).has(key), name).toBe(true);
        } else {
          pictures.keep(key, { svg: svg(key, length) });
        }
      }
      await pictures.flush();
      const next = new KeptPictures(shelf, 'build', 100);
      await next.ready();
      expect(['a', 'b', 'c'].filter((key) => next.holds(key)), name).toEqual(kept);
      expect([...shelf.records.keys()].filter((key) => key !== KEPT_INDEX_KEY).sort(), name).toEqual(kept.map(keptPictureKey));
    }
  });
});
