// @vitest-environment jsdom
// Switching between documents shows each one's preview as a render from nothing would, and
// brings back the blocks a document showed before, typeset as they were.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PreviewRenderer } from './preview';
import { DocumentPreviews, PREVIEW_NARROW_ATTRIBUTE } from './preview-documents';
import { previewPlugins } from './preview-plugins';
import { pageGarbage } from '../shell/garbage';

function parsed(html: string): string {
  const reference = document.createElement('div');
  reference.innerHTML = html;
  return reference.innerHTML;
}

const fromNothing = (markdown: string) => new PreviewRenderer(previewPlugins()).render(markdown);

describe('DocumentPreviews', () => {
  const long = 'First $x$.\n\n\\begin{equation}\\label{eq:a}\na = b\n\\end{equation}\n\nSee $\\eqref{eq:a}$ and [the web](https://example.org).\n\nLast.\n';
  const short = 'Another *document*.\n';

  // The element in a sheet's box that holds the blocks.
  const bodyOf = (sheet: Element) => sheet.shadowRoot!.querySelector('.preview-document')!;

  // Shows a text's render and answers the element that holds the blocks in view, checking it
  // shows what a render from nothing shows, in the box of the stack's one sheet in view.
  function show(previews: DocumentPreviews, stack: HTMLElement, text: string, document?: number): HTMLElement {
    const render = previews.render(text, {}, document);
    expect(render.html).toBe(fromNothing(text));
    previews.show(stack, render);
    const page = previews.shownBody!;
    const sheet = previews.shownSheet!;
    expect(sheet.parentElement!.parentElement).toBe(stack);
    expect(bodyOf(sheet)).toBe(page);
    expect(page.innerHTML.replace(/^\n/, '')).toBe(parsed(render.html));
    expect(Array.from(stack.querySelectorAll('.preview-body'))).toEqual([sheet]);
    expect(stack.querySelectorAll(':scope > .preview-page:not([data-kept], [aria-hidden]) > .preview-body').length).toBe(1);
    return page;
  }

  // The blocks' elements of the pages out of sight.
  const keptPages = (stack: HTMLElement) =>
    Array.from(stack.querySelectorAll(':scope > .preview-page[data-kept][aria-hidden="true"] > .preview-sheet:not(.preview-body)'), bodyOf);
  const inStack = (stack: HTMLElement, body: HTMLElement) =>
    ((body.getRootNode() as ShadowRoot).host as HTMLElement | undefined)?.parentElement?.parentElement === stack;

  it("keeps a document's page, as it was, out of sight while another is shown, and shows it again", () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
    const stack = document.createElement('div');
    const page = show(previews, stack, long, 1);
    // The very elements stay where they were, with whatever hydration did to them.
    const first = page.querySelector('p')!;
    const other = show(previews, stack, short, 2);
    expect(other).not.toBe(page);
    expect(keptPages(stack)).toEqual([page]);
    expect(first.parentElement).toBe(page);
    expect(show(previews, stack, long, 1)).toBe(page);
    expect(page.querySelector('p')).toBe(first);
    expect(keptPages(stack)).toEqual([other]);
    // Only a kept page coming back into view is told apart: a new page, or the same one again, is not.
    expect(previews.show(stack, previews.render(short, {}, 2))).toBe(true);
    expect(previews.show(stack, previews.render(short + 'More.\n', {}, 2))).toBe(false);
    expect(previews.show(stack, previews.render(short, {}, 3))).toBe(false);
    // An edit made while the document was away (reloaded from disk, say) still shows.
    expect(show(previews, stack, long.replace('Last.', 'Last of all.'), 1)).toBe(page);
    expect(page.querySelector('p')).toBe(first);
    expect(page.textContent).toContain('Last of all.');
  });

  it('takes the links of a page out of sight out of the tab order, and gives each its own back', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
    const stack = document.createElement('div');
    const page = show(previews, stack, long, 1);
    const links = Array.from(page.querySelectorAll('a[href]'));
    expect(links.length).toBeGreaterThan(1);
    links[0].setAttribute('tabindex', '2');
    show(previews, stack, short, 2);
    expect(links.map((link) => link.getAttribute('tabindex'))).toEqual(links.map(() => '-1'));
    previews.show(stack, previews.render(long, {}, 1));
    expect(previews.shownBody).toBe(page);
    expect(links.map((link) => link.getAttribute('tabindex'))).toEqual(['2', ...links.slice(1).map(() => null)]);
  });

  it('shows texts of no document and other HTML whole, and forgets the least recent documents', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()), 2);
    const stack = document.createElement('div');
    const first = show(previews, stack, long, 1);
    show(previews, stack, short);
    previews.show(stack, { html: '<p>plain</p>' });
    expect(previews.shownBody!.innerHTML).toBe('<p>plain</p>');
    show(previews, stack, short, 2);
    show(previews, stack, short + '\nmore\n', 3);
    // Document 1 was dropped with its page: it renders from nothing and shows right.
    expect(inStack(stack, first)).toBe(false);
    expect(show(previews, stack, long, 1)).not.toBe(first);
    show(previews, stack, short, 2);
    show(previews, stack, long, 1);
    // Two documents and the page of texts of no document.
    expect(stack.children.length).toBe(3);
  });

  it('keeps the pages of no more text than its budget, least recently rendered first, whatever the count', () => {
    // Room for the long text and the short one, not for two long ones.
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()), 10, long.length + 2 * short.length);
    const stack = document.createElement('div');
    const first = show(previews, stack, long, 1);
    show(previews, stack, short, 2);
    expect(previews.kept).toEqual([1, 2]);
    expect(keptPages(stack)).toEqual([first]);
    const second = show(previews, stack, long, 3);
    // Document 1 went with its page; the short one still fits beside the new long one.
    expect(previews.kept).toEqual([2, 3]);
    expect(inStack(stack, first)).toBe(false);
    // A document too long for the budget alone is still kept while it is the one rendered last.
    const huge = long.repeat(4);
    const shown = show(previews, stack, huge, 4);
    expect(previews.kept).toEqual([4]);
    expect(inStack(stack, second)).toBe(false);
    expect(Array.from(stack.querySelectorAll('.preview-sheet'), bodyOf)).toEqual([shown]);
    // Coming back, a dropped document renders from nothing and shows right.
    expect(show(previews, stack, long, 1)).not.toBe(first);
    expect(previews.kept).toEqual([1]);
  });

  it('keeps nothing of a closed document, and lets its page go once another is in view', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
    const stack = document.createElement('div');
    const page = show(previews, stack, long, 1);
    const first = page.querySelector('p')!;
    show(previews, stack, short, 2);
    previews.forget(1);
    previews.forget(7);
    expect(inStack(stack, page)).toBe(false);
    // A document opened later under the same number starts from nothing.
    expect(show(previews, stack, long, 1).querySelector('p')).not.toBe(first);
    // The page in view stays until another takes its place.
    const shown = previews.shownBody!;
    previews.forget(1);
    expect(inStack(stack, shown)).toBe(true);
    show(previews, stack, short, 2);
    expect(inStack(stack, shown)).toBe(false);
  });

  it('sets the pages out of sight aside and brings one back with its very blocks when it is shown', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
    const stack = document.createElement('div');
    const page = show(previews, stack, long, 1);
    const first = page.querySelector('p')!;
    const other = show(previews, stack, short, 2);
    previews.setAsideKept();
    // The page in view stays; the other one leaves the stack.
    expect(inStack(stack, other)).toBe(true);
    expect(inStack(stack, page)).toBe(false);
    expect(keptPages(stack)).toEqual([]);
    expect(previews.show(stack, previews.render(long, {}, 1))).toBe(false);
    expect(previews.shownBody).toBe(page);
    expect(inStack(stack, page)).toBe(true);
    expect(page.querySelector('p')).toBe(first);
    expect(keptPages(stack)).toEqual([other]);
  });

  describe('a narrow sheet', () => {
    afterEach(() => vi.unstubAllGlobals());

    it.each([
      ['wider than 26em', 443, false],
      ['exactly 26em', 442, true],
      ['narrower', 300, true],
    ])('is told by its width as the engine lays it out: %s', (_what, width, narrow) => {
      // The engine's observer, driven by hand: it reports a sheet's content box after a layout.
      const observed: Element[] = [];
      let report: (entries: { target: Element; contentRect: { width: number; height: number } }[]) => void = () => {};
      vi.stubGlobal(
        'ResizeObserver',
        class {
          constructor(callback: typeof report) {
            report = callback;
          }
          observe(element: Element) {
            observed.push(element);
          }
        },
      );
      const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
      const stack = document.createElement('div');
      document.body.append(stack);
      show(previews, stack, long, 1);
      const sheet = previews.shownSheet!;
      sheet.style.fontSize = '17px';
      expect(observed).toContain(sheet);
      report([{ target: sheet, contentRect: { width, height: 500 } }]);
      expect(sheet.hasAttribute(PREVIEW_NARROW_ATTRIBUTE)).toBe(narrow);
      // A sheet out of the page measures nothing and keeps what it had.
      report([{ target: sheet, contentRect: { width: 0, height: 0 } }]);
      expect(sheet.hasAttribute(PREVIEW_NARROW_ATTRIBUTE)).toBe(narrow);
      stack.remove();
    });
  });
});

// The page's garbage hears of every element the preview takes out of the page.
describe('what the preview lets go of', () => {
  const paragraphs = (n: number, word: string) => Array.from({ length: n }, (_, i) => `${word} ${i} with *emphasis*.`).join('\n\n') + '\n';

  it("counts a dropped document's page whole, and a keystroke's replaced block alone", () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()), 1);
    const stack = document.createElement('div');
    const first = paragraphs(200, 'First');
    previews.show(stack, previews.render(first, {}, 1));
    const shown = previews.shownBody!.getElementsByTagName('*').length;
    // Shows a render (rendering sanitized its new blocks, which counts apart) and answers how
    // many elements showing it let go of.
    const letGoShowing = (render: ReturnType<typeof previews.render>): number => {
      const before = pageGarbage.pending;
      previews.show(stack, render);
      return pageGarbage.pending - before;
    };
    // One paragraph changed: its two elements go.
    const sanitizing = pageGarbage.pending;
    const edited = previews.render(first.replace('First 7 with', 'First seven with'), {}, 1);
    expect(pageGarbage.pending - sanitizing).toBe(2);
    expect(letGoShowing(edited)).toBe(2);
    // A second document: only one is kept, so the first one's page (the page, its sheet, and in
    // the sheet's box the style sheet, the element that holds the blocks and the blocks) goes
    // once the second is in view.
    expect(letGoShowing(previews.render(paragraphs(3, 'Second'), {}, 2))).toBe(shown + 4);
  });
});
