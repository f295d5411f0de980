// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { PreviewRenderer } from './preview';
import { PreviewBody } from './preview-body';
import type { RenderedPreview } from '../shell/ports';
import type { PreviewPiece } from './preview';
import { previewPlugins } from './preview-plugins';

// The page's preview body shows the answers of one renderer.
const renderer = new PreviewRenderer();
const renderPreviewHtml = (markdown: string) => renderer.renderPreview(markdown);
const previewBody = new PreviewBody(renderer);
const showPreviewHtml = (body: Element, render: RenderedPreview) => previewBody.show(body, render);

function parsed(html: string): string {
  const reference = document.createElement('div');
  reference.innerHTML = html;
  return reference.innerHTML;
}

function show(body: HTMLElement, text: string): string {
  const render = renderPreviewHtml(text);
  showPreviewHtml(body, render);
  expect(body.innerHTML.replace(/^\n/, '')).toBe(parsed(render.html));
  return render.html;
}

describe('showPreviewHtml', () => {
  it.each([
    ['a word typed in one paragraph', 'one\n\ntwo\n\nthree\n', 'one\n\ntwo!\n\nthree\n'],
    ['a block added at the start', 'one\n\ntwo\n', '# zero\n\none\n\ntwo\n'],
    ['a block removed at the end', 'one\n\ntwo\n\nthree\n', 'one\n\ntwo\n'],
    ['two paragraphs merged', 'one\n\ntwo\n\nthree\n', 'one\ntwo\n\nthree\n'],
    ['everything replaced', 'one\n', '- a\n- b\n\n| x |\n|---|\n| 1 |\n'],
    ['raw HTML holding blocks open', 'a\n\n<details>\n\nin\n\n</details>\n\nb\n', 'a\n\n<details>\n\nin!\n\n</details>\n\nb\n'],
    ['an empty document', 'one\n', ''],
  ])('shows the new HTML after %s', (_what, before, after) => {
    const body = document.createElement('div');
    show(body, before);
    show(body, after);
  });

  it('keeps the elements of unchanged blocks and moves their source ranges', () => {
    const body = document.createElement('div');
    show(body, 'one\n\ntwo\n\nthree\n');
    const [first, , third] = Array.from(body.children);
    third.setAttribute('data-typeset', 'yes');
    showPreviewHtml(body, renderPreviewHtml('one more\n\ntwo\n\nthree\n'));
    const [, , thirdAfter] = Array.from(body.children);
    expect(body.children[0]).not.toBe(first);
    expect(thirdAfter).toBe(third);
    expect(third.getAttribute('data-typeset')).toBe('yes');
    expect([third.getAttribute('data-src-start'), third.getAttribute('data-src-end')]).toEqual(['15', '21']);
  });

  it('replaces the whole content for HTML that is not the last render', () => {
    const body = document.createElement('div');
    show(body, 'one\n\ntwo\n');
    showPreviewHtml(body, { html: '<p>other</p>' });
    expect(body.innerHTML).toBe('<p>other</p>');
    show(body, 'one\n\ntwo\n');
  });

  it.each([
    ['the same text rendered again, which answers the same render', (text: string) => renderPreviewHtml(text), true],
    ['the same HTML that is not the render itself', (text: string) => ({ html: renderer.render(text) }), false],
  ])('knows the render it shows by identity: %s', (_what, again, kept) => {
    const body = document.createElement('div');
    const text = 'one\n\ntwo $x$\n';
    const first = renderPreviewHtml(text);
    showPreviewHtml(body, first);
    const elements = Array.from(body.children);
    const next = again(text);
    expect(next === first).toBe(kept);
    showPreviewHtml(body, next);
    expect(body.innerHTML.replace(/^\n/, '')).toBe(parsed(first.html));
    expect(Array.from(body.children).every((element, i) => element === elements[i])).toBe(kept);
  });

  it('starts over when something else replaced the content', () => {
    const body = document.createElement('div');
    show(body, 'one\n\ntwo\n');
    body.innerHTML = '<p>foreign</p>';
    show(body, 'one\n\ntwo\n');
  });

  // Pieces of blocks named by letter, each one paragraph; the same letter is the same block.
  const piecesOf = (letters: string): PreviewPiece[] =>
    [...letters].map((letter, i) => ({ html: `<p data-src-start="${i}" data-src-end="${i + 1}">${letter}</p>`, key: `<p>${letter}</p>`, range: [i, i + 1] }));

  it.each([
    ['grew at both ends', 'cd', 'abcde', 'abe'],
    ['grew at both ends, its first block also found before it', 'cd', 'acacdx', 'acax'],
    ['grew at the start only', 'cd', 'abcd', 'ab'],
    ['grew at the end only', 'cd', 'cdef', 'ef'],
  ])('keeps every element of a stretch that %s and puts in only the new blocks', (_what, first, then, added) => {
    let pieces = piecesOf(first);
    const body = document.createElement('div');
    const shown = new PreviewBody({ piecesOf: () => pieces });
    shown.show(body, { html: '' });
    const elements = Array.from(body.children);
    pieces = piecesOf(then);
    shown.show(body, { html: '' });
    expect(body.innerHTML).toBe(pieces.map((piece) => '\n' + piece.html).join(''));
    for (const element of elements) expect(element.parentNode).toBe(body);
    expect(shown.added!.map((element) => element.textContent).join('')).toBe(added);
  });

  it('after keys typed in the middle of a long text, puts in only the block typed into and moves every other range as a render from nothing has it', () => {
    const paragraphs = Array.from({ length: 200 }, (_, i) => `Paragraph ${i} with $x_${i}$ and words.`);
    let text = paragraphs.join('\n\n') + '\n';
    const body = document.createElement('div');
    show(body, text);
    const blocks = Array.from(body.children);
    let at = text.indexOf('Paragraph 100') + 'Paragraph 100'.length;
    for (const key of [' more', 'x', '\n\nA new paragraph', '!']) {
      text = text.slice(0, at) + key + text.slice(at);
      at += key.length;
      show(body, text);
      const fresh = document.createElement('div');
      fresh.innerHTML = new PreviewRenderer().render(text);
      const ranges = (root: Element) => Array.from(root.children, (e) => [e.getAttribute('data-src-start'), e.getAttribute('data-src-end')]);
      expect(ranges(body)).toEqual(ranges(fresh));
      // Every block's range holds its own text.
      for (const element of body.children) {
        const source = text.slice(Number(element.getAttribute('data-src-start')), Number(element.getAttribute('data-src-end')));
        expect(source.trim().startsWith(element.textContent!.slice(0, 9))).toBe(true);
      }
      expect(previewBody.added!.every((element) => element.textContent!.includes('Paragraph 100') || element.textContent!.startsWith('A new paragraph'))).toBe(true);
    }
    // The blocks before and after the one typed into are the very elements shown at first.
    expect(body.children[99]).toBe(blocks[99]);
    expect(body.children.item(body.children.length - 1)).toBe(blocks.at(-1));
  });

  // Paragraphs and numbered equations taking turns, and a paragraph that cites one of them.
  const numbered = (from: number, to: number) =>
    Array.from({ length: to - from }, (_, n) => `Words ${from + n} with $x_{${from + n}}$.\n\n\\begin{equation}\\label{eq:${from + n}}\na_{${from + n}} = 1\n\\end{equation}`).join('\n\n');
  const text = `# Title\n\n${numbered(0, 6)}\n\nSee [@eq:4].\n`;
  const moved = 'Words 1 with $x_{1}$.\n\n';
  const equation = '\\begin{equation}\\label{eq:new}\nb = 2\n\\end{equation}\n\n';
  // The blocks whose HTML is that of no block shown before (a source range apart) are the only ones
  // put in; a block that changed its place among the others is moved.
  const withoutRange = (element: Element) => element.outerHTML.replace(/ data-src-start="\d+" data-src-end="\d+"/, '');

  it.each([
    // [what, text after, the blocks put in or moved: new HTML, then moved]
    ['an equation put in above the others renumbers them', text.replace('Words 0', () => equation + 'Words 0'), 8, 0],
    ['an equation taken out above the others renumbers them', text.replace(/\\begin\{equation\}\\label\{eq:0\}[^]*?\\end\{equation\}\n\n/, ''), 6, 0],
    ['a paragraph put in above', text.replace('Words 0', () => 'A new first paragraph.\n\nWords 0'), 1, 0],
    ['a paragraph taken out', text.replace(moved, ''), 0, 0],
    ['a paragraph moved to the end', text.replace(moved, '') + '\n' + moved, 0, 1],
    ['a paragraph moved to the start', text.replace(moved, '').replace('# Title\n\n', () => '# Title\n\n' + moved), 0, 1],
    // Both leave the run of blocks between them, which stays.
    ['two blocks far apart swapped', text.replace('See [@eq:4].', 'Words 5 with $x_{5}$.').replace(/Words 5 with \$x_\{5\}\$\./, 'See [@eq:4].'), 0, 2],
    ['the text replaced', 'Something else.\n', 1, 0],
  ])('after %s, shows what a render from nothing shows and keeps every other block', (_what, after, made, movedCount) => {
    const renderer = new PreviewRenderer(previewPlugins());
    const preview = new PreviewBody(renderer);
    const body = document.createElement('div');
    preview.show(body, renderer.renderPreview(text));
    const before = new Map<string, Element[]>();
    for (const element of body.children) before.set(withoutRange(element), [...(before.get(withoutRange(element)) ?? []), element]);
    const shownBefore = Array.from(body.children);

    preview.show(body, renderer.renderPreview(after));
    const fresh = new PreviewRenderer(previewPlugins()).render(after);
    expect(body.innerHTML.replace(/^\n/, '')).toBe(parsed(fresh));
    const added = new Set(preview.added);
    let kept = 0;
    for (const element of body.children) {
      const same = before.get(withoutRange(element));
      if (!same?.length) {
        expect(added.has(element)).toBe(true);
        continue;
      }
      expect(element).toBe(same.shift());
      kept++;
    }
    expect(kept).toBe(body.children.length - made);
    expect(added.size).toBe(made + movedCount);
    // Blocks that stayed were not touched, and nothing shown before is left over.
    for (const element of shownBefore) if (element.parentNode) expect(before.get(withoutRange(element))?.includes(element) ?? false).toBe(false);
  });
});
