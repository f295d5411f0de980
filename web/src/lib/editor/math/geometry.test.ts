import { beforeAll, describe, expect, it } from 'vitest';
import type { SvgImage } from '../../document/types';
import {
  equationRowBaselines,
  formatPixels,
  layoutNumberedEquation,
  placeEquationNumbers,
  readViewBox,
  sizeEquationSvg,
} from './geometry';
import { renderTexSvg } from './mathjax';
import { typesettingErrors } from '../../document/math/messages';
import { startNodeMathJax, useNodeMathJax } from './testing/node-mathjax';

// Starting MathJax takes seconds on a busy machine: do it once, before the tests' own clocks run.
beforeAll(async () => {
  useNodeMathJax();
  await startNodeMathJax();
}, 120_000);

const ALIGN3 = '\\begin{align} a &= b \\\\ \\sum_{k}^{N^{N^{N}}} &= e \\\\ f &= g \\end{align}';

// The picture of a printed number, as publishing makes it.
async function numberPicture(text: string): Promise<SvgImage | null> {
  return sizeEquationSvg(await renderTexSvg(`\\text{${text}}`, false), 16);
}

describe('row baselines', () => {
  it('finds one baseline per row of real MathJax output, top to bottom inside the picture', async () => {
    const svg = await renderTexSvg(ALIGN3, true);
    const found = equationRowBaselines(svg)!;
    expect(found.rows).toHaveLength(3);
    expect(found.height).toBeCloseTo(readViewBox(svg)!.height / 1000, 6);
    const [r1, r2, r3] = found.rows;
    expect(0).toBeLessThan(r1);
    expect(r1).toBeLessThan(r2);
    expect(r2).toBeLessThan(r3);
    expect(r3).toBeLessThan(found.height);
    // The tall sum makes the middle row taller above its baseline, not below.
    expect(r2 - r1).toBeGreaterThan(r3 - r2);
  });

  it('ignores tables nested inside a row and answers nothing without a table', async () => {
    const nested = await renderTexSvg('\\begin{gather} \\begin{matrix} 1 \\\\ 2 \\\\ 3 \\end{matrix} \\\\ x \\end{gather}', true);
    expect(equationRowBaselines(nested)!.rows).toHaveLength(2);
    expect(equationRowBaselines(await renderTexSvg('x = 1', true))).toBeNull();
  });

  it.each([
    ['<svg viewBox="0 -1000 500 2000"><g transform="translate(0,-500) scale(1,-1)"><g data-mml-node="mtable"><g data-mml-node="mtr" transform="translate(0, 300)"/><g data-mml-node="mtr" transform="translate(7)"></g></g></g></svg>', [1.2, 1.5]],
    ['<svg viewBox="0,0,10,10"><g data-mml-node="mtable"><g><g data-mml-node="mtr" transform="translate(0 -100)"></g></g></g><g data-mml-node="mtr"></g></svg>', []],
    ['<svg viewBox="0 0 10 0"><g data-mml-node="mtable"></g></svg>', null],
    ['<svg viewBox="0 0 10"><g data-mml-node="mtable"></g></svg>', null],
  ])('measures %j', (svg, rows) => {
    expect(equationRowBaselines(svg)?.rows ?? null).toEqual(rows);
  });
});

describe('sizing for images', () => {
  it('sets pixel sizes, makes the colour black and measures the baseline', async () => {
    const svg = await renderTexSvg('x^2', false);
    const box = readViewBox(svg)!;
    const sized = sizeEquationSvg(svg, 20)!;
    expect(sized.width).toBeCloseTo((box.width / 1000) * 20, 9);
    expect(sized.height).toBeCloseTo((box.height / 1000) * 20, 9);
    expect(sized.baseline).toBeCloseTo((-box.minY / 1000) * 20, 9);
    const opening = /<svg[^>]*>/.exec(sized.svg)![0];
    expect(opening).toContain(`width="${formatPixels(sized.width)}px"`);
    expect(opening).toContain(`height="${formatPixels(sized.height)}px"`);
    expect(opening).not.toMatch(/style=|ex"/);
    expect(sized.svg).not.toContain('currentColor');
    expect(sized.svg).toContain('#000000');
  });

  it.each([
    [12.5, '12.5'],
    [3.14159, '3.14'],
    [2.005001, '2.01'],
    [7, '7'],
  ])('writes %d px as %j', (value, text) => {
    expect(formatPixels(value)).toBe(text);
  });

  it('has no size without a usable viewBox', () => {
    expect(sizeEquationSvg('<svg width="1ex"></svg>', 16)).toBeNull();
    expect(sizeEquationSvg('<svg viewBox="0 0 0 10"></svg>', 16)).toBeNull();
  });
});

describe('numbered pictures for publishing', () => {
  it('makes an equation numbered (1) one picture at least 680 px wide with the number at the right edge', async () => {
    const raw = await renderTexSvg('E = mc^2', true);
    const sized = sizeEquationSvg(raw, 16)!;
    const equation = { tex: 'E = mc^2', display: true, number: '(1)' };
    const numbers = await placeEquationNumbers(equation, raw, sized, numberPicture);
    expect(numbers).toHaveLength(1);
    expect(numbers[0].top).toBeCloseTo((sized.height - numbers[0].image.height) / 2, 9);
    const picture = layoutNumberedEquation(sized, numbers, 680, 16);
    expect(picture.width).toBe(680);
    const placed = [...picture.svg.matchAll(/<svg x="([^"]+)" y="([^"]+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);
    expect(placed).toHaveLength(2);
    expect(placed[0][0]).toBeCloseTo((680 - sized.width) / 2, 1);
    expect(placed[1][0]).toBeCloseTo(680 - numbers[0].image.width, 1);
    expect(picture.svg).toMatch(/^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" xmlns:xlink="http:\/\/www.w3.org\/1999\/xlink" width="680px" height="[\d.]+px" viewBox="0 0 680 [\d.]+">/);
    // The number's glyphs are drawn where they stand, pointing at nothing outside its picture.
    const numberSvg = picture.svg.slice(picture.svg.indexOf('<svg x', 10) + 1);
    const inner = numberSvg.slice(numberSvg.indexOf('<svg x'));
    expect(inner).toMatch(/<path [^>]*d="M/);
    expect(inner).not.toMatch(/href="#/);
  });

  it('sits each row number on its row baseline', async () => {
    const raw = await renderTexSvg(ALIGN3, true);
    const sized = sizeEquationSvg(raw, 16)!;
    const equation = { tex: ALIGN3, display: true, rowNumbers: ['(1)', null, '(2)'] };
    const numbers = await placeEquationNumbers(equation, raw, sized, numberPicture);
    const baselines = equationRowBaselines(raw)!;
    const scale = sized.height / baselines.height;
    expect(numbers).toHaveLength(2);
    expect(numbers[0].top + numbers[0].image.baseline!).toBeCloseTo(baselines.rows[0] * scale, 6);
    expect(numbers[1].top + numbers[1].image.baseline!).toBeCloseTo(baselines.rows[2] * scale, 6);
    const picture = layoutNumberedEquation(sized, numbers, 0, 10);
    expect(picture.width).toBeCloseTo(sized.width + 2 * (Math.max(numbers[0].image.width, numbers[1].image.width) + 10), 6);
  });

  it('grows the picture when a number reaches above the equation', () => {
    const equation: SvgImage = { svg: '<svg></svg>', width: 100, height: 20 };
    const number: SvgImage = { svg: '<svg><path id="a"/><use href="#a"/></svg>', width: 10, height: 30 };
    const picture = layoutNumberedEquation(equation, [{ image: number, top: -5 }], 0, 0);
    expect(picture.height).toBe(30);
    expect(picture.svg).toContain('<svg x="10" y="5"></svg>');
    expect(picture.svg).toContain('<svg x="110" y="0"><path id="n0-a"/><use href="#n0-a"/></svg>');
  });

  it.each([
    [{ tex: 'T', display: true, rowNumbers: ['(1)', '(2)'] }, typesettingErrors.rowCount('T', 3, 2)],
    [{ tex: 'T', display: true, number: '(1)' }, typesettingErrors.numberSize('(1)', 'T')],
  ])('refuses %j', async (equation, message) => {
    const raw = await renderTexSvg(ALIGN3, true);
    const sized = sizeEquationSvg(raw, 16)!;
    await expect(placeEquationNumbers(equation, raw, sized, () => null)).rejects.toThrow(message);
  });
});
