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

describe(`preview render with math and science (${(text.length / 1024).toFixed(0)} KiB)`, () => {
  bench('renderPreviewHtml', () => {
    renderPreviewHtml(text);
  });
  bench('renderPreviewHtml, 4x longer', () => {
    renderPreviewHtml(long);
  }, { time: 2000 });
});
