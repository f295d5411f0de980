import { it } from 'vitest';
import { buildPdfDocument } from './pdf-document';
import { codeBlockSvg } from './block-images';
function longLine(kib: number): string {
  const unit = 'value_1+=compute(alpha[i],beta_2)*gamma;';
  return '```js\n' + unit.repeat(Math.ceil((kib * 1024) / unit.length)) + '\n```\n';
}
it('series', async () => {
  for (const kib of [21, 42, 84, 168]) {
    const md = longLine(kib);
    let t = performance.now();
    await buildPdfDocument(md);
    const d = performance.now() - t;
    t = performance.now();
    codeBlockSvg(md.slice(6, -5), 'js', 'light');
    const p = performance.now() - t;
    console.log(`${kib} KiB: definition ${d.toFixed(1)} ms, picture ${p.toFixed(0)} ms`);
  }
}, 600_000);
