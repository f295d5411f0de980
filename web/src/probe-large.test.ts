// @vitest-environment jsdom
import { test } from 'vitest';
import { largeDocument } from '../../bench/page/large-document';
import { PreviewRenderer } from './lib/editor/preview';
import { previewPlugins } from './lib/editor/preview-plugins';

test('probe', () => {
  const text = largeDocument();
  const r = new PreviewRenderer(previewPlugins());
  r.sanitizeBlocks(r.renderBlocks(text));
  let mid = text.indexOf('. ', text.length >> 1);
  for (let i = 0; i < 8; i++) {
    const edited = text.slice(0, mid) + 'x'.repeat(i + 1) + text.slice(mid);
    const t2 = performance.now();
    const b = r.renderBlocks(edited);
    const t3 = performance.now();
    r.sanitizeBlocks(b);
    const t4 = performance.now();
    console.log('renderBlocks', (t3 - t2).toFixed(0), 'sanitize', (t4 - t3).toFixed(0));
  }
}, 600000);
