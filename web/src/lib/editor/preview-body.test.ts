// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { PreviewRenderer } from './preview';
import { PreviewBody } from './preview-body';

// The page's preview body shows the answers of one renderer.
const renderer = new PreviewRenderer();
const renderPreviewHtml = (markdown: string) => renderer.render(markdown);
const previewBody = new PreviewBody(renderer);
const showPreviewHtml = (body: Element, html: string) => previewBody.show(body, html);

function parsed(html: string): string {
  const reference = document.createElement('div');
  reference.innerHTML = html;
  return reference.innerHTML;
}

function show(body: HTMLElement, text: string): string {
  const html = renderPreviewHtml(text);
  showPreviewHtml(body, html);
  expect(body.innerHTML.replace(/^\n/, '')).toBe(parsed(html));
  return html;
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
    showPreviewHtml(body, '<p>other</p>');
    expect(body.innerHTML).toBe('<p>other</p>');
    show(body, 'one\n\ntwo\n');
  });

  it('starts over when something else replaced the content', () => {
    const body = document.createElement('div');
    show(body, 'one\n\ntwo\n');
    body.innerHTML = '<p>foreign</p>';
    show(body, 'one\n\ntwo\n');
  });
});
