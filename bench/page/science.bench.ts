// @vitest-environment jsdom
// The document analysis and the whole preview render of the reference document, and of a text
// four times as long, to see that the cost grows in proportion to the text.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import { PreviewRenderer } from '../../web/src/lib/editor/preview';
import { previewPlugins } from '../../web/src/lib/editor/preview-plugins';
import { analyzeDocument } from '../../web/src/lib/document/science/analysis';

// One renderer, as the page keeps it from one keystroke to the next.
const preview = new PreviewRenderer(previewPlugins());
const renderPreviewHtml = (markdown: string) => preview.render(markdown);

const text = referenceDocument();
const long = [text, text, text, text].join('\n\n');

// The analysis runs on every change of the text, so what counts is its cost once compiled: warm
// it up for longer than the default, and sample for long enough to see past a busy machine.
const analysisOptions = { time: 2000, warmupTime: 500, warmupIterations: 20 };

describe(`document analysis (${(text.length / 1024).toFixed(0)} KiB)`, () => {
  bench('analyzeDocument', () => {
    analyzeDocument(text);
  }, analysisOptions);
  bench('analyzeDocument, 4x longer', () => {
    analyzeDocument(long);
  }, analysisOptions);
});

// Each render follows a keystroke in a paragraph in the middle of the text, as in the editor.
function typing(base: string): () => string {
  const at = base.indexOf(' the ', base.length >> 1);
  let typed = 0;
  return () => `${base.slice(0, at)}${'x'.repeat(++typed % 8)}${base.slice(at)}`;
}
const typedText = typing(text);
const typedLong = typing(long);

describe(`preview render with math and science (${(text.length / 1024).toFixed(0)} KiB)`, () => {
  bench('renderPreviewHtml after a keystroke', () => {
    renderPreviewHtml(typedText());
  }, { time: 3000 });
  bench('renderPreviewHtml after a keystroke, 4x longer', () => {
    renderPreviewHtml(typedLong());
  }, { time: 3000 });
  let fresh = 0;
  bench('renderPreviewHtml of a text seen for the first time', () => {
    // Every paragraph differs from the previous render's, so nothing is remembered.
    renderPreviewHtml(text.replaceAll('the ', `the${++fresh % 2 ? '' : '\u200b'} `));
  });
});
