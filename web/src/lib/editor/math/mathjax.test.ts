import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { MathJaxError } from './errors';
import { loadMathJax, renderTexSvg, setMathJaxLoader } from './mathjax';
import { typesettingErrors } from '../../document/math/messages';
import { startNodeMathJax, useNodeMathJax } from './testing/node-mathjax';

// Starting MathJax takes seconds on a busy machine: do it once, before the tests' own clocks run.
beforeAll(async () => {
  useNodeMathJax();
  await startNodeMathJax();
}, 120_000);
afterEach(() => useNodeMathJax());

async function failure(promise: Promise<unknown>): Promise<string> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(MathJaxError);
  return (error as Error).message;
}

describe('typesetting a formula', () => {
  it('answers the SVG element of the formula', async () => {
    const svg = await renderTexSvg('a^2 + b^2', false);
    expect(svg).toMatch(/^<svg[^>]*viewBox="[^"]+"/);
    expect(svg).toMatch(/<\/svg>$/);
    expect(svg).not.toContain('mjx-container');
  });

  it.each([
    ['\\frac{1}{', false, '', typesettingErrors.tex('Missing close brace', '\\frac{1}{')],
    ['x', true, '\\newcommand{\\R}{\\mathbb{R}', typesettingErrors.macros('Missing close brace')],
    ['\\text{日本}', true, '', typesettingErrors.textFallback('\\text{日本}')],
  ])('%j fails with the message the preview shows', async (tex, display, preamble, message) => {
    expect(await failure(renderTexSvg(tex, display, preamble))).toBe(message);
  });

  it('words the errors exactly', () => {
    expect(typesettingErrors.tex('Missing close brace', '\\frac{1}{')).toBe('Missing close brace in `\\frac{1}{`');
    expect(typesettingErrors.tex('', 'x')).toBe('invalid LaTeX: `x`');
    expect(typesettingErrors.macros('')).toBe("error in the document's macro definitions");
    expect(typesettingErrors.textFallback('y')).toBe('could not render `y` as a picture — check the LaTeX for a typo');
  });

  it('uses the preamble and lets no definition outlive its formula', async () => {
    const preamble = '\\newcommand{\\R}{\\mathbb{R}}\n\\DeclareMathOperator{\\Tr}{Tr}';
    const defined = await renderTexSvg('\\R \\Tr', false, preamble);
    expect(defined).not.toContain('fill="red"');
    const undefinedAfter = await renderTexSvg('\\R', false);
    expect(undefinedAfter).toContain('fill="red"');
    expect(await renderTexSvg('\\Tr', false)).toContain('fill="red"');
  });

  it('typesets concurrent calls one after another with their own preambles', async () => {
    const results = await Promise.all([
      renderTexSvg('\\X', false, '\\newcommand{\\X}{1}'),
      renderTexSvg('\\X', false),
      renderTexSvg('\\X', false, '\\newcommand{\\X}{2}'),
    ]);
    expect(results.map((svg) => svg.includes('fill="red"'))).toEqual([false, true, false]);
  });
});

describe('loading MathJax', () => {
  it('loads once and retries after a failed load', async () => {
    let calls = 0;
    setMathJaxLoader(() => {
      calls++;
      return calls === 1 ? Promise.reject(new MathJaxError(typesettingErrors.load)) : startNodeMathJax();
    });
    expect(await failure(loadMathJax())).toBe('could not load the MathJax equation renderer');
    const [first, second] = await Promise.all([loadMathJax(), loadMathJax()]);
    expect(first).toBe(second);
    expect(calls).toBe(2);
    expect(await failure(renderTexSvg('x', false).then(() => renderTexSvg('\\frac', false)))).toMatch(/ in `\\frac`$/);
  });
});
