// @vitest-environment jsdom
import { it } from 'vitest';
import { PreviewRenderer } from './preview';
import { previewPlugins } from './preview-plugins';
import { toLatex } from '../export/latex-export';
it('probe', () => {
  for (const t of ['>'.repeat(2000) + ' a', '*'.repeat(3000) + 'a' + '*'.repeat(3000), '- '.repeat(2000) + 'a', '['.repeat(3000) + 'a' + ']'.repeat(3000)]) {
    try { new PreviewRenderer(previewPlugins()).render(t); console.log('ok preview'); } catch (e) { console.log('preview threw', String(e).slice(0, 80)); }
    try { toLatex(t, 'x'); console.log('ok latex'); } catch (e) { console.log('latex threw', String(e).slice(0, 80)); }
  }
}, 300000);
