// The PDF export of the reference document, in Node: pdfmake with the embedded Fira faces and
// MathJax in Node, the same versions the page loads. "Cold" is the first export of the process
// (loading pdfmake and its fonts, starting MathJax, registering the fonts), measured once as
// this file loads; "warm" repeats the export as a later one in the same page would. The figures
// of the reference document resolve to a small PNG (the disk read is the core's, not measured
// here). Peak memory is the resident set sampled every 5 ms during an export, above what the
// process held before it.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import { useNodeMathJax } from '../../web/src/lib/editor/math/testing/node-mathjax';
import type { PdfImageSource } from '../../web/src/lib/shell/ports';

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const images: PdfImageSource = {
  getImageEntry: () => undefined,
  findImageByBlobUrl: () => undefined,
  imageResolutionError: () => undefined,
};
const text = referenceDocument();

async function exportOnce(): Promise<number> {
  const { exportPdfBase64 } = await import('../../web/src/lib/export/pdf-render');
  const { base64 } = await exportPdfBase64(text, 'Spectral estimates', '/reference', {
    images,
    resolveImage: async () => ({ dataUrl: `data:image/png;base64,${PNG}` }),
    tableImage: null,
  });
  return base64.length;
}

// Runs an export while sampling the resident set; answers its time and its peak above the start.
async function measured(): Promise<{ ms: number; peakMiB: number; pdfKiB: number }> {
  const before = process.memoryUsage().rss;
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, process.memoryUsage().rss)), 5);
  const started = performance.now();
  const length = await exportOnce();
  const ms = performance.now() - started;
  clearInterval(sampler);
  peak = Math.max(peak, process.memoryUsage().rss);
  return { ms, peakMiB: (peak - before) / 2 ** 20, pdfKiB: (length * 0.75) / 1024 };
}

useNodeMathJax();
const cold = await measured();
const warm = await measured();
console.log(
  `PDF export of the reference document (${(text.length / 1024).toFixed(0)} KiB Markdown, ` +
    `${cold.pdfKiB.toFixed(0)} KiB PDF): cold ${cold.ms.toFixed(0)} ms, peak +${cold.peakMiB.toFixed(0)} MiB; ` +
    `warm ${warm.ms.toFixed(0)} ms, peak +${warm.peakMiB.toFixed(0)} MiB`,
);

describe('PDF export of the reference document', () => {
  bench('warm export (document definition, equation pictures, pdfmake, Base64)', async () => {
    await exportOnce();
  }, { iterations: 5, warmupIterations: 1 });
});
