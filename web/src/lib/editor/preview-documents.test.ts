// @vitest-environment jsdom
// Switching between documents shows each one's preview as a render from nothing would, and
// brings back the blocks a document showed before, typeset as they were.
import { describe, expect, it } from 'vitest';
import { PreviewRenderer } from './preview';
import { DocumentPreviews } from './preview-documents';
import { previewPlugins } from './preview-plugins';

function parsed(html: string): string {
  const reference = document.createElement('div');
  reference.innerHTML = html;
  return reference.innerHTML;
}

const fromNothing = (markdown: string) => new PreviewRenderer(previewPlugins()).render(markdown);

describe('DocumentPreviews', () => {
  const long = 'First $x$.\n\n\\begin{equation}\\label{eq:a}\na = b\n\\end{equation}\n\nSee $\\eqref{eq:a}$.\n\nLast.\n';
  const short = 'Another *document*.\n';

  function show(previews: DocumentPreviews, body: HTMLElement, text: string, document?: number): void {
    const html = previews.render(text, {}, document);
    expect(html).toBe(fromNothing(text));
    previews.show(body, html);
    expect(body.innerHTML.replace(/^\n/, '')).toBe(parsed(html));
  }

  it('puts back what a document showed when its tab is shown again, changing only what changed', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
    const body = document.createElement('div');
    show(previews, body, long, 1);
    // The very elements come back, with whatever hydration did to them.
    const first = body.querySelector('p')!;
    show(previews, body, short, 2);
    expect(first.isConnected).toBe(false);
    show(previews, body, long, 1);
    expect(body.querySelector('p')).toBe(first);
    // An edit made while the document was away (reloaded from disk, say) still shows.
    show(previews, body, short, 2);
    show(previews, body, long.replace('Last.', 'Last of all.'), 1);
    expect(body.querySelector('p')).toBe(first);
    expect(body.textContent).toContain('Last of all.');
  });

  it('shows texts of no document and other HTML whole, and forgets the least recent documents', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()), 2);
    const body = document.createElement('div');
    show(previews, body, long, 1);
    show(previews, body, short);
    previews.show(body, '<p>plain</p>');
    expect(body.innerHTML).toBe('<p>plain</p>');
    show(previews, body, short, 2);
    show(previews, body, short + '\nmore\n', 3);
    // Document 1 was dropped: it renders from nothing and shows right.
    show(previews, body, long, 1);
    show(previews, body, short, 2);
    show(previews, body, long, 1);
  });

  it('keeps nothing of a closed document', () => {
    const previews = new DocumentPreviews(() => new PreviewRenderer(previewPlugins()));
    const body = document.createElement('div');
    show(previews, body, long, 1);
    const first = body.querySelector('p')!;
    show(previews, body, short, 2);
    previews.forget(1);
    previews.forget(7);
    // A document opened later under the same number starts from nothing.
    show(previews, body, long, 1);
    expect(body.querySelector('p')).not.toBe(first);
  });
});
