// The benchmark page: the real editor and preview on the reference document, measured inside the
// web view. `window.runPageBenchmarks()` answers the figures as JSON-able numbers.
import { referenceDocument } from '../reference-document';
import '../../../web/src/lib/editor/math/plugin';
import '../../../web/src/lib/editor/science/plugin';
import { createEditor } from '../../../web/src/lib/editor/editor';
import { hydratePreview } from '../../../web/src/lib/editor/hydration';
import { renderPreviewHtml, sanitizePreviewHtml } from '../../../web/src/lib/editor/preview';
import { lexMarkdown } from '../../../web/src/lib/editor/markdown';
import { Marked } from 'marked';
import { afterPaint, frame, summary } from './measure';

const text = referenceDocument();
const body = document.querySelector('.preview-body') as HTMLElement;
const view = createEditor(document.getElementById('editor')!, text, { onDocumentChange: () => {}, onWritingActivity: () => {} }, true);

async function keystrokes(count: number): Promise<number[]> {
  const at = text.indexOf('\n\n', text.length >> 1);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
  await frame();
  await frame();
  const samples: number[] = [];
  for (let i = 0; i < count; i++) {
    await frame();
    const start = performance.now();
    const head = view.state.selection.main.head;
    view.dispatch({ changes: { from: head, insert: i % 6 === 5 ? ' ' : 'x' }, selection: { anchor: head + 1 }, userEvent: 'input.type' });
    samples.push((await afterPaint()) - start);
  }
  return samples;
}

async function previews(count: number) {
  const render: number[] = [];
  const toPaint: number[] = [];
  const hydrate: number[] = [];
  for (let i = 0; i < count; i++) {
    await frame();
    const start = performance.now();
    const html = renderPreviewHtml(view.state.doc.toString());
    const rendered = performance.now();
    body.innerHTML = html;
    const hydration = hydratePreview(() => body);
    const painted = await afterPaint();
    await hydration;
    const hydrated = performance.now();
    render.push(rendered - start);
    toPaint.push(painted - start);
    hydrate.push(hydrated - start);
    const head = view.state.selection.main.head;
    view.dispatch({ changes: { from: head, insert: 'y' }, selection: { anchor: head + 1 } });
  }
  return { render, toPaint, hydrate };
}

declare global {
  interface Window {
    runPageBenchmarks(): Promise<unknown>;
  }
}

function parts(count: number) {
  const lex: number[] = [];
  const sanitize: number[] = [];
  const plain: number[] = [];
  const plainMarked = new Marked({ gfm: true });
  const html = renderPreviewHtml(text);
  for (let i = 0; i < count; i++) {
    let t = performance.now();
    lexMarkdown(text);
    lex.push(performance.now() - t);
    t = performance.now();
    plainMarked.lexer(text);
    plain.push(performance.now() - t);
    t = performance.now();
    sanitizePreviewHtml(html);
    sanitize.push(performance.now() - t);
  }
  return { lex: summary(lex), plainMarkedLex: summary(plain), sanitize: summary(sanitize), htmlKiB: +(html.length / 1024).toFixed(1) };
}

window.runPageBenchmarks = async () => {
  // "#parts": the lexer (ours and marked alone) and the sanitizer on their own.
  if (location.hash === '#parts') return parts(10);
  const typed = await keystrokes(200);
  // The first preview loads MathJax and typesets every equation; later ones hit the cache.
  const coldStart = performance.now();
  body.innerHTML = renderPreviewHtml(view.state.doc.toString());
  await hydratePreview(() => body);
  const cold = performance.now() - coldStart;
  const equations = body.querySelectorAll('[data-tex]').length;
  const failed = body.querySelectorAll('[data-tex][data-error]').length;
  const warm = await previews(10);
  return {
    documentKiB: +(text.length / 1024).toFixed(1),
    keystrokeToPaint: summary(typed),
    firstPreviewWithTypesettingMs: +cold.toFixed(1),
    equations,
    failedEquations: failed,
    previewRender: summary(warm.render),
    previewRenderToPaint: summary(warm.toPaint),
    previewRenderToHydrated: summary(warm.hydrate),
  };
};
