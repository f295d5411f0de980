// @vitest-environment jsdom
// Large and deeply nested inputs, each at 1x, 2x, 4x and 8x its size: the time per size should
// about double from one size to the next (linear work). Each size runs a few times only. The
// series of one long line, 0.3 MB to 5 MB, print their figures and ratios per doubling.
//   cd web && npx vitest bench --run --dir .. large-inputs
//   cd web && npx vitest bench --run --dir .. large-inputs -t "one long line"
import { bench, describe } from 'vitest';
import { toLatex } from '../../web/src/lib/export/latex-export';
import { PreviewRenderer } from '../../web/src/lib/editor/preview';
import { previewPlugins } from '../../web/src/lib/editor/preview-plugins';
import { latexToMarkdown } from '../../web/src/lib/latex/importer';
import { buildPdfDocument } from '../../web/src/lib/export/pdf-document';

const SIZES = [1, 2, 4, 8];
const options = { iterations: 3, warmupIterations: 1, time: 0, warmupTime: 0 };

function series(name: string, make: (scale: number) => string, run: (text: string) => unknown): void {
  describe(name, () => {
    for (const scale of SIZES) {
      const text = make(scale);
      bench(`${scale}x (${(text.length / 1024).toFixed(0)} KiB)`, () => {
        run(text);
      }, options);
    }
  });
}

// More lines than a call takes arguments from 4x on, in paragraphs of ten lines.
const lines = (count: number) => Array.from({ length: count }, (_, i) => (i % 10 === 9 ? '' : 'x')).join('\n');
series('many lines: LaTeX export (32,000 lines at 1x)', (scale) => lines(32_000 * scale), (text) => toLatex(text, 'Lines'));
series('many lines: preview (32,000 lines at 1x)', (scale) => lines(32_000 * scale), (text) => new PreviewRenderer(previewPlugins()).render(text));

series('"$a$ " spans: LaTeX export (20,000 spans at 1x)', (scale) => '$a$ '.repeat(20_000 * scale), (text) => toLatex(text, 'Spans'));
// (The preview of the spans is left out here: jsdom's nodes for 160,000 equation placeholders
// take more memory than Node's heap has; the web view's take a fraction of that.)

series('unclosed equation environments: LaTeX export (5,000 at 1x)', (scale) => '\\begin{equation}\n'.repeat(5_000 * scale), (text) => toLatex(text, 'Open'));

const nested = (open: string, close: string, depth: number) => `${open}\n`.repeat(depth) + `${close}\n`.repeat(depth);
series('importer: nested itemize (depth 1,000 at 1x)', (scale) => nested('\\begin{itemize}\\item a', '\\end{itemize}', 1_000 * scale), latexToMarkdown);
series('importer: nested theorems (depth 1,000 at 1x)', (scale) => nested('\\begin{theorem}a', '\\end{theorem}', 1_000 * scale), latexToMarkdown);

// Every command looks for its optional argument: a "[" that never closes must not send each of
// them to the end of the text.
series('importer: "\\cite[x " with no "]" (5,000 at 1x)', (scale) => '\\cite[x '.repeat(5_000 * scale), latexToMarkdown);
series('importer: \\verb on one line (5,000 at 1x)', (scale) => '\\verb|x| '.repeat(5_000 * scale), latexToMarkdown);

// A figure left open runs to the end of the text, and so does every figure opened inside it:
// reading one figure's parts must not read the figures after it again.
const figure = '\\begin{figure}\\centering\\includegraphics[width=0.5\\linewidth]{plots/a.png}\\caption{A plot.}\\label{f}\n';
series('importer: figures without \\end{figure} (1,500 at 1x)', (scale) => figure.repeat(1_500 * scale), latexToMarkdown);
const minipage = '\\begin{minipage}{0.45\\linewidth}\\includegraphics{plots/a.png}\\caption{A panel.}\n';
series('importer: minipages without \\end{minipage} in one figure (1,000 at 1x)', (scale) => `\\begin{figure}\n${minipage.repeat(1_000 * scale)}\\end{figure}\n`, latexToMarkdown);
series('importer: minipages nested in one figure (1,000 at 1x)', (scale) => `\\begin{figure}\n${minipage.repeat(1_000 * scale)}${'\\end{minipage}\n'.repeat(1_000 * scale)}\\end{figure}\n`, latexToMarkdown);

// One long line of many spans, 0.3 MB to 5 MB: nothing the scan learns about a span may cost a
// read to the end of the line, which every later span would pay again. Each size is timed in
// CPU time (the page's thread and the collector's, so that a busy machine moves the figures
// less), the least of two runs after a warm-up; the line printed gives each doubling's ratio,
// which should stay near 2.
const LINE_SIZES = [0.3125, 0.625, 1.25, 2.5, 5];
async function cpuMs(run: () => unknown): Promise<number> {
  const started = process.cpuUsage();
  await run();
  const used = process.cpuUsage(started);
  return (used.user + used.system) / 1000;
}
function lineSeries(name: string, unit: string, run: (text: string) => unknown): void {
  describe(`one long line: ${name}`, () => {
    bench(`${LINE_SIZES.join(', ')} MB`, async () => {
      const figures: string[] = [];
      let before = 0;
      for (const mb of LINE_SIZES) {
        const text = unit.repeat(Math.ceil((mb * 1e6) / unit.length));
        await run(text);
        const ms = Math.min(await cpuMs(() => run(text)), await cpuMs(() => run(text)));
        figures.push(`${mb} MB ${ms.toFixed(0)} ms${before > 0 ? ` (x${(ms / before).toFixed(2)})` : ''}`);
        before = ms;
      }
      console.log(`one long line, ${name}: ${figures.join(', ')}`);
    }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 });
  });
}
lineSeries('"$a$ " spans, LaTeX export', '$a$ ', (text) => toLatex(text, 'Spans'));
lineSeries('"$a$ " spans, PDF document definition', '$a$ ', (text) => buildPdfDocument(text));
// Each "$$a$$" a block of its own, every one asking where the line it starts on ends.
lineSeries('"$$a$$ " display blocks, LaTeX export', '$$a$$ ', (text) => toLatex(text, 'Blocks'));
const citing = 'As shown in [@tide84] the value $x_1$ grows [@a; @b, p. 3] and $y$ with it. ';
const entries = '\n\n[@tide84]: T. Tide. Tides. 1984.\n[@a]: A. Author. First.\n[@b]: B. Writer. Second.\n';
lineSeries('one paragraph with citations and math, LaTeX export', citing, (text) => toLatex(text + entries, 'Citations'));
lineSeries('one paragraph with citations and math, PDF document definition', citing, (text) => buildPdfDocument(text + entries));
