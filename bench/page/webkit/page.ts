// The benchmark page: the real editor and preview on the reference document, measured inside the
// web view. `window.runPageBenchmarks()` answers the figures as JSON-able numbers.
import { referenceDocument } from '../reference-document';
import { createEditor, replaceEditorText, setEditorMode } from '../../../web/src/lib/editor/editor';
import { latexToMarkdown } from '../../../web/src/lib/latex/importer';
import { latexArticle } from '../../../web/src/lib/latex/testing/article';
import { coalescePerFrame, PreviewHydrator } from '../../../web/src/lib/editor/hydration';
import { PreviewRenderer } from '../../../web/src/lib/editor/preview';
import { PreviewBody } from '../../../web/src/lib/editor/preview-body';
import { documentBody } from '../../../web/src/lib/editor/document-box';
import { previewPlugins } from '../../../web/src/lib/editor/preview-plugins';
import { InlineLexMemory } from '../../../web/src/lib/document/markdown';
import { Marked } from 'marked';
import { afterPaint, frame, nextPaint, summary, workToPaint } from './measure';
import { technicalPost } from '../technical-post';
import { suggestTags } from '../../../web/src/lib/publish/tags/suggest';
import { countWords } from '../../../web/src/lib/shell/open-document';

// One renderer, hydrator and lexer memory, as the page keeps them from one keystroke to the next.
const renderer = new PreviewRenderer(previewPlugins());
const hydrator = new PreviewHydrator(renderer.parser.plugins, renderer.sanitizer);
const previewBody = new PreviewBody(renderer);
const lexMemory = new InlineLexMemory();
const sanitizePreviewHtml = renderer.sanitizer.previewHtml;
const renderPreviewHtml = (markdown: string) => renderer.render(markdown);
const renderPreviewBlocks = (markdown: string) => renderer.renderBlocks(markdown);
const sanitizePreviewBlocks = (blocks: ReturnType<typeof renderPreviewBlocks>) => renderer.sanitizeBlocks(blocks);
const showPreviewHtml = (body: Element, html: string) => previewBody.show(body, html);
const hydratePreview = (body: () => Element | null) => hydrator.hydrate(body);
const lexMarkdown = (markdown: string) => renderer.parser.lex(markdown, lexMemory);

const text = referenceDocument();
// The preview's blocks stand in the shadow tree of the document's box, as in the page.
const body = documentBody(document.querySelector('.preview-body') as HTMLElement);
// Keystrokes land in a paragraph in the middle of the document.
let typingAt = text.indexOf(' the ', text.length >> 1);

// The preview as the page runs it: after a change, once per frame, right after the paint. Its
// start is noted: it is the first task after a keystroke's frame, so it ends that frame.
const previewWork = { render: [] as number[], show: [] as number[], live: false, startedAt: 0 };
const preview = coalescePerFrame(() => {
  const start = performance.now();
  previewWork.startedAt = start;
  const html = renderPreviewHtml(view.state.doc.toString());
  const rendered = performance.now();
  showPreviewHtml(body, html);
  void hydratePreview(() => body);
  previewWork.render.push(rendered - start);
  previewWork.show.push(performance.now() - rendered);
});
const view = createEditor(
  document.getElementById('editor')!,
  text,
  {
    onDocumentChange: (doc) => {
      // In LaTeX mode the page converts the text on every change, before the keystroke's frame.
      if (latexWork.live) {
        const start = performance.now();
        latexToMarkdown(doc);
        latexWork.convert.push(performance.now() - start);
      }
      if (previewWork.live) preview.schedule();
    },
    onWritingActivity: () => {},
  },
  true,
);

const latexWork = { convert: [] as number[], live: false };

const WARM_UP = 20;

function typeOne(i: number) {
  const head = view.state.selection.main.head;
  view.dispatch({ changes: { from: head, insert: i % 6 === 5 ? ' ' : 'x' }, selection: { anchor: head + 1 }, userEvent: 'input.type' });
}

async function startTyping() {
  view.dispatch({ selection: { anchor: typingAt }, scrollIntoView: true });
  view.focus();
  await frame();
  await frame();
}

/**
 * Keystrokes each as a task of its own, as key events come, timed through the frame that shows
 * them (the editor measures its lines in that frame's callbacks); the wait for the frame is not
 * the page's work and is left out.
 */
async function keystrokes(count: number): Promise<number[]> {
  await startTyping();
  // The first keystrokes compile the code they run; they are typed and not counted.
  for (let i = 0; i < WARM_UP; i++) await workToPaint(() => typeOne(i));
  const samples: number[] = [];
  for (let i = 0; i < count; i++) samples.push((await workToPaint(() => typeOne(i))).busy);
  return samples;
}

/**
 * A fast typist: a keystroke every `interval` ms whatever the page is doing, each timed from the
 * moment it was due to the paint that shows it, so work that holds the page up counts, and so does
 * the wait for the frame.
 */
async function typist(count: number, interval: number): Promise<number[]> {
  await startTyping();
  const samples: number[] = [];
  const begin = performance.now() + interval;
  for (let i = 0; i < count; i++) {
    const due = begin + i * interval;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
    typeOne(i);
    const frameStart = await frame();
    const painted = await afterPaint();
    // The preview's run may be delivered before the benchmark's message; it starts after the paint.
    const previewStart = previewWork.startedAt > frameStart ? previewWork.startedAt : Infinity;
    samples.push(Math.min(painted, previewStart) - due);
  }
  await nextPaint();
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
    showPreviewHtml(body, html);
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
  const blocks: number[] = [];
  const sanitizeBlocks: number[] = [];
  const sanitizeWhole: number[] = [];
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
    const rendered = renderPreviewBlocks(text);
    blocks.push(performance.now() - t);
    t = performance.now();
    sanitizePreviewBlocks(rendered);
    sanitizeBlocks.push(performance.now() - t);
    t = performance.now();
    sanitizePreviewHtml(html);
    sanitizeWhole.push(performance.now() - t);
  }
  return {
    lex: summary(lex),
    plainMarkedLex: summary(plain),
    renderBlocks: summary(blocks),
    sanitizeRememberedBlocks: summary(sanitizeBlocks),
    sanitizeWholeHtml: summary(sanitizeWhole),
    htmlKiB: +(html.length / 1024).toFixed(1),
  };
}

/**
 * "#latex": the importer on a 120 KiB LaTeX article, then keystrokes in LaTeX mode on that
 * article (each converting the whole text, as the page does) beside keystrokes in Markdown mode
 * on the Markdown it converts to.
 */
async function latexMode() {
  const article = latexArticle(120 * 1024);
  const convert: number[] = [];
  for (let i = 0; i < 30; i++) {
    const start = performance.now();
    latexToMarkdown(article);
    convert.push(performance.now() - start);
  }
  const markdown = latexToMarkdown(article).markdown;
  replaceEditorText(view, markdown);
  typingAt = markdown.indexOf(' the ', markdown.length >> 1);
  const markdownMode = await keystrokes(150);
  setEditorMode(view, 'latex');
  replaceEditorText(view, article);
  typingAt = article.indexOf(' the ', article.length >> 1);
  latexWork.live = true;
  const latexKeys = await keystrokes(150);
  latexWork.live = false;
  return {
    articleKiB: +(article.length / 1024).toFixed(1),
    markdownKiB: +(markdown.length / 1024).toFixed(1),
    latexToMarkdown: summary(convert),
    keystrokeToPaintMarkdownMode: summary(markdownMode),
    keystrokeToPaintLatexMode: summary(latexKeys),
    conversionPerKeystroke: summary(latexWork.convert.slice(WARM_UP)),
  };
}

/** "#tags": the publish panel's tag suggestions on a 20,000-word post and on the reference document. */
function tagSuggestions(count: number) {
  const post = technicalPost(20_000);
  const measure = (markdown: string) => {
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      suggestTags(markdown);
      times.push(performance.now() - start);
    }
    return { words: countWords(markdown), suggestTags: summary(times.slice(WARM_UP)) };
  };
  return { technicalPost: measure(post), referenceDocument: measure(text) };
}

window.runPageBenchmarks = async () => {
  if (location.hash === '#latex') return latexMode();
  if (location.hash === '#tags') return tagSuggestions(40);
  // "#parts": the lexer (ours and marked alone), the block render and the sanitizer on their own.
  if (location.hash === '#parts') return parts(10);
  const typed = await keystrokes(200);
  // The first preview loads MathJax and typesets every equation; later ones hit the cache.
  const coldStart = performance.now();
  showPreviewHtml(body, renderPreviewHtml(view.state.doc.toString()));
  await hydratePreview(() => body);
  const cold = performance.now() - coldStart;
  const equations = body.querySelectorAll('[data-tex]').length;
  const failed = body.querySelectorAll('[data-tex][data-error]').length;
  const warm = await previews(10);
  const typedBesidePreview = await keystrokes(100);
  previewWork.live = true;
  const withPreview = await typist(100, 100);
  previewWork.live = false;
  return {
    documentKiB: +(text.length / 1024).toFixed(1),
    keystrokeToPaint: summary(typed),
    keystrokeToPaintBesideTheFullPreview: summary(typedBesidePreview),
    firstPreviewWithTypesettingMs: +cold.toFixed(1),
    equations,
    failedEquations: failed,
    previewRender: summary(warm.render),
    previewRenderToPaint: summary(warm.toPaint),
    previewRenderToHydrated: summary(warm.hydrate),
    typingEvery100msWithLivePreview: {
      keystrokeToPaint: summary(withPreview),
      previewRender: summary(previewWork.render),
      previewShow: summary(previewWork.show),
    },
  };
};
