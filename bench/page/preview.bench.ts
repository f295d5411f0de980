// @vitest-environment jsdom
// Keystroke-to-preview cost on the reference document: the editor transaction of one typed
// character, the preview render (lex, render block by block with source positions, sanitize),
// and its parts. jsdom stands in for the web view here, so the sanitizer's figures are higher
// than in WebKit; the editor figures leave out layout and paint.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import { createEditor } from '../../web/src/lib/editor/editor';
import { InlineLexMemory } from '../../web/src/lib/document/markdown';
import { PreviewRenderer } from '../../web/src/lib/editor/preview';
import { previewPlugins } from '../../web/src/lib/editor/preview-plugins';

// One renderer and one lexer memory, as the page keeps them from one keystroke to the next.
const preview = new PreviewRenderer(previewPlugins());
const renderPreviewHtml = (markdown: string) => preview.render(markdown);
const sanitizePreviewHtml = preview.sanitizer.previewHtml;
const lexMemory = new InlineLexMemory();
const lexMarkdown = (markdown: string, memory: InlineLexMemory) => preview.parser.lex(markdown, memory);

const text = referenceDocument();
const renderedOnce = renderPreviewHtml(text);

describe(`preview of the reference document (${(text.length / 1024).toFixed(0)} KiB)`, () => {
  bench('lex', () => {
    lexMarkdown(text, lexMemory);
  });
  bench('sanitize the rendered HTML whole', () => {
    sanitizePreviewHtml(renderedOnce);
  });
  bench('renderPreviewHtml of the same text again (every block remembered)', () => {
    renderPreviewHtml(text);
  });
});

describe('editor keystroke on the reference document', () => {
  const parent = document.createElement('div');
  document.body.append(parent);
  let changes = 0;
  const view = createEditor(parent, text, { onDocumentChange: () => changes++, onWritingActivity: () => {} }, true);
  const middle = text.indexOf('\n\n', text.length >> 1);
  view.dispatch({ selection: { anchor: middle } });
  let typed = 0;
  bench('type one character (transaction, update listeners, document text)', () => {
    const at = view.state.selection.main.head;
    view.dispatch({
      changes: { from: at, insert: typed++ % 2 ? 'a' : ' ' },
      selection: { anchor: at + 1 },
      userEvent: 'input.type',
    });
  });
});
