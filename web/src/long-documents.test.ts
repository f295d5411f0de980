// @vitest-environment jsdom
// Documents longer than a call can take arguments: every path reads them without throwing.
import { describe, expect, it } from 'vitest';
import { toLatex } from './lib/export/latex-export';
import { PreviewRenderer } from './lib/editor/preview';
import { previewPlugins } from './lib/editor/preview-plugins';
import { resolveReferencesText } from './lib/document/science/plain-text';
import { analyzeDocument } from './lib/document/science/analysis';

// 200,000 lines outside code, one of them citing, in paragraphs of ten lines.
const lines = Array.from({ length: 200_000 }, (_, i) => (i === 5 ? 'See [@a].' : i % 10 === 9 ? '' : 'x'));
const long = [...lines, '[@a]: An entry.'].join('\n');

describe('a document of 200,000 lines', () => {
  it('is analysed, and its citation numbered', { timeout: 60_000 }, () => {
    expect(analyzeDocument(long).references.map((item) => item.key)).toEqual(['a']);
  });

  it.each([
    ['the LaTeX export', () => toLatex(long, 'Long').tex.includes('\\bibitem{a}')],
    ['the preview', () => new PreviewRenderer(previewPlugins()).render(long).includes('ref-a')],
    ['the text for publishing', () => resolveReferencesText(long, analyzeDocument(long), () => false).includes('1. An entry.')],
  ])('goes through %s', { timeout: 60_000 }, (_, run) => {
    expect(run()).toBe(true);
  });
});
