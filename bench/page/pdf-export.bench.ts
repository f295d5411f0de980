// The PDF export in Node: pdfmake with the embedded Fira faces, the same version the page loads.
// "Cold" is the first export of the process (loading pdfmake and its fonts, registering the
// fonts), measured once as this file loads; "warm" repeats the export as a later one in the
// same page would. The figures of the reference document resolve to a small PNG (the disk read
// is the core's, not measured here). Peak memory is the resident set sampled every 5 ms during
// an export, above what the process held before it.
//
// A size series follows: one line of code without a space, 21 KB to 168 KB, through the PDF's
// document definition, the whole PDF, and the code picture that publishing draws. Each doubling
// of the line should about double the time.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import type { PdfImageSource } from '../../web/src/lib/shell/ports';

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const images: PdfImageSource = {
  getImageEntry: () => undefined,
  findImageByBlobUrl: () => undefined,
  imageResolutionError: () => undefined,
};
const text = referenceDocument();

async function exportOnce(markdown = text): Promise<number> {
  const { exportPdfBase64 } = await import('../../web/src/lib/export/pdf-render');
  const { base64 } = await exportPdfBase64(markdown, 'Spectral estimates', '/reference', {
    images,
    resolveImage: async () => ({ dataUrl: `data:image/png;base64,${PNG}` }),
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

const cold = await measured();
const warm = await measured();
console.log(
  `PDF export of the reference document (${(text.length / 1024).toFixed(0)} KiB Markdown, ` +
    `${cold.pdfKiB.toFixed(0)} KiB PDF): cold ${cold.ms.toFixed(0)} ms, peak +${cold.peakMiB.toFixed(0)} MiB; ` +
    `warm ${warm.ms.toFixed(0)} ms, peak +${warm.peakMiB.toFixed(0)} MiB`,
);

// One line of code of about `kib` KiB: identifiers, operators and brackets, no space.
function longLine(kib: number): string {
  const unit = 'value_1+=compute(alpha[i],beta_2)*gamma;';
  return '```js\n' + unit.repeat(Math.ceil((kib * 1024) / unit.length)) + '\n```\n';
}

async function timed(run: () => unknown): Promise<number> {
  const started = performance.now();
  await run();
  return performance.now() - started;
}

const { buildPdfDocument } = await import('../../web/src/lib/export/pdf-document');
const { codeBlockSvg } = await import('../../web/src/lib/export/block-images');
const series: string[] = [];
for (const kib of [21, 42, 84, 168]) {
  const markdown = longLine(kib);
  const code = markdown.slice(6, -5);
  const definition = await timed(() => buildPdfDocument(markdown));
  const pdf = await timed(() => exportOnce(markdown));
  const picture = await timed(() => codeBlockSvg(code, 'js', 'light'));
  series.push(`${kib} KiB: definition ${definition.toFixed(0)} ms, whole PDF ${pdf.toFixed(0)} ms, code picture ${picture.toFixed(0)} ms`);
}
console.log(`One line of code, doubling:\n  ${series.join('\n  ')}`);

describe('PDF export of the reference document', () => {
  bench('warm export (document definition, pdfmake, Base64)', async () => {
    await exportOnce();
  }, { iterations: 5, warmupIterations: 1 });
});
