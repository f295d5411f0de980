// @vitest-environment jsdom
// The document analysis and the whole preview render of the reference document, and of a text
// four times as long, to see that the cost grows in proportion to the text.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import '../../web/src/lib/editor/math/plugin';
import '../../web/src/lib/editor/science/plugin';
import { renderPreviewHtml } from '../../web/src/lib/editor/preview';
import { analyzeDocument } from '../../web/src/lib/editor/science/analysis';

const text = referenceDocument();
const long = [text, text, text, text].join('\n\n');

describe(`document analysis (${(text.length / 1024).toFixed(0)} KiB)`, () => {
  bench('analyzeDocument', () => {
    analyzeDocument(text);
  });
  bench('analyzeDocument, 4x longer', () => {
    analyzeDocument(long);
  });
});

describe(`preview render with math and science (${(text.length / 1024).toFixed(0)} KiB)`, () => {
  bench('renderPreviewHtml', () => {
    renderPreviewHtml(text);
  });
  bench('renderPreviewHtml, 4x longer', () => {
    renderPreviewHtml(long);
  }, { time: 2000 });
});
