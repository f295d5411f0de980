// @vitest-environment jsdom
// A document's HTML goes into a shadow tree of its own host, after the preview's style sheet and
// beside nothing of the page's.
import { describe, expect, it } from 'vitest';
import { DOCUMENT_CLASS, documentBody, showDocumentHtml } from './document-box';
import { pageGarbage } from '../shell/garbage';

function host(): HTMLElement {
  const clip = document.createElement('div');
  const element = document.createElement('div');
  clip.append(element);
  document.body.append(clip);
  return element;
}

describe('a document box', () => {
  it("holds the document in its host's shadow tree, after the preview's sheet and nothing else", () => {
    const box = host();
    const body = documentBody(box);
    expect(box.shadowRoot).not.toBeNull();
    expect(body.getRootNode()).toBe(box.shadowRoot);
    expect([...box.shadowRoot!.children].map((element) => element.localName)).toEqual(['style', 'div']);
    expect(box.shadowRoot!.lastElementChild).toBe(body);
    expect(body.className).toBe(DOCUMENT_CLASS);
    // The host's own children, which a `<slot>` of the document would show, stay none.
    expect(box.childNodes.length).toBe(0);
    expect(documentBody(box)).toBe(body);
    // Every box has the same sheet.
    const other = host();
    documentBody(other);
    expect(other.shadowRoot!.firstElementChild!.textContent).toBe(box.shadowRoot!.firstElementChild!.textContent);
    expect(box.shadowRoot!.firstElementChild!.textContent).toContain('.preview-document pre code.hljs');
  });

  it('shows HTML in place of what it showed, counting what it lets go of', () => {
    const box = host();
    showDocumentHtml(box, '<style>p { color: red }</style><p>One <em>two</em></p>');
    const body = documentBody(box);
    expect(body.innerHTML).toBe('<style>p { color: red }</style><p>One <em>two</em></p>');
    expect(document.querySelectorAll('style, p')).toHaveLength(0);
    const before = pageGarbage.pending;
    showDocumentHtml(box, '<p>Three</p>');
    expect(pageGarbage.pending - before).toBe(3);
    expect(box.shadowRoot!.lastElementChild).toBe(body);
    expect(body.innerHTML).toBe('<p>Three</p>');
  });
});
