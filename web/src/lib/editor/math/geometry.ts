// Measuring MathJax's SVG: where each row of a table sits, the pixel size of a formula, and the
// stand-alone numbered pictures that publishing uploads. MathJax draws in thousandths of an em
// with the y axis flipped (its outer group is scale(1,-1)), which is why heights and baselines
// below are divided by 1000 and translations are negated.

import type { Equation, SvgImage } from '../../document/types';
import { MathJaxError } from './errors';
import { typesettingErrors } from '../../document/math/messages';

interface ViewBox {
  minX: number;
  minY: number;
  width: number;
  height: number;
}

/** The viewBox of the first `svg` tag: four finite numbers with a positive height, else null. */
export function readViewBox(svg: string): ViewBox | null {
  const tag = /<svg\b[^>]*>/.exec(svg);
  const value = tag && /\sviewBox\s*=\s*"([^"]*)"/.exec(tag[0]);
  if (!value) return null;
  const parts = value[1].trim().split(/[\s,]+/).map(Number);
  if (parts.length !== 4 || !parts.every(Number.isFinite) || parts[3] <= 0) return null;
  const [minX, minY, width, height] = parts;
  return { minX, minY, width, height };
}

/** The rows' baselines, in em from the top of the picture, and the picture's height in em. */
export interface RowBaselines {
  rows: number[];
  height: number;
}

function attributeOf(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`).exec(tag);
  return match ? match[1] : null;
}

// The vertical translation of a group: the second numbers of all its translate() entries.
function verticalTranslation(tag: string): number {
  const transform = attributeOf(tag, 'transform');
  if (!transform) return 0;
  let sum = 0;
  for (const entry of transform.matchAll(/translate\(\s*([^)]*)\)/g)) {
    const numbers = entry[1].trim().split(/[\s,]+/).map(Number);
    if (numbers.length > 1 && Number.isFinite(numbers[1])) sum += numbers[1];
  }
  return sum;
}

/**
 * The baselines of the rows of the first table in MathJax's SVG markup (an aligned or gathered
 * display), or null when there is no table or no usable viewBox.
 */
export function equationRowBaselines(svg: string): RowBaselines | null {
  const box = readViewBox(svg);
  if (!box) return null;
  const stack: number[] = [];
  let stackSum = 0;
  let rowDepth = -1;
  const rows: number[] = [];
  for (const match of svg.matchAll(/<g\b[^>]*>|<\/g\s*>/g)) {
    const tag = match[0];
    if (tag.startsWith('</')) {
      stackSum -= stack.pop() ?? 0;
      if (rowDepth >= 0 && stack.length < rowDepth) break;
      continue;
    }
    const translation = verticalTranslation(tag);
    const node = attributeOf(tag, 'data-mml-node');
    if (rowDepth < 0 && node === 'mtable') rowDepth = stack.length + 1;
    else if (stack.length === rowDepth && (node === 'mtr' || node === 'mlabeledtr')) {
      rows.push((-stackSum - translation - box.minY) / 1000);
    }
    if (tag.endsWith('/>')) continue;
    stack.push(translation);
    stackSum += translation;
  }
  return rowDepth < 0 ? null : { rows, height: box.height / 1000 };
}

/** A number rounded to the hundredth and written without trailing zeros. */
export function formatPixels(value: number): string {
  return String(Math.round(value * 100) / 100);
}

/**
 * The formula at `fontSize` pixels per em: width and height set in px on the `svg` tag,
 * currentColor made black, and the baseline measured from the top. Null without a usable size.
 */
export function sizeEquationSvg(svg: string, fontSize: number): SvgImage | null {
  const box = readViewBox(svg);
  if (!box) return null;
  const width = (box.width / 1000) * fontSize;
  const height = (box.height / 1000) * fontSize;
  if (!(width > 0) || !(height > 0)) return null;
  const sized = svg.replace(/<svg\b[^>]*>/, (tag) => {
    let opening = tag;
    for (const name of ['width', 'height', 'style']) {
      opening = opening.replace(new RegExp(`\\s${name}\\s*=\\s*"[^"]*"`), '');
    }
    return opening.replace(/^<svg/, `<svg width="${formatPixels(width)}px" height="${formatPixels(height)}px"`);
  });
  return {
    svg: sized.replaceAll('currentColor', '#000000'),
    width,
    height,
    baseline: (-box.minY / 1000) * fontSize,
  };
}

/** A number's picture and where its top edge sits, in pixels from the equation's top. */
export interface PlacedNumber {
  image: SvgImage;
  top: number;
}

/**
 * Places the number pictures of an equation: one centred number, or one per numbered row sat on
 * the row's baseline. `sizeNumber` makes the picture of a printed number.
 */
export async function placeEquationNumbers(
  equation: Equation,
  rawSvg: string,
  sized: SvgImage,
  sizeNumber: (number: string) => Promise<SvgImage | null> | SvgImage | null,
): Promise<PlacedNumber[]> {
  const measure = async (number: string): Promise<SvgImage> => {
    const image = await sizeNumber(number);
    if (!image) throw new MathJaxError(typesettingErrors.numberSize(number, equation.tex));
    return image;
  };
  if (!equation.rowNumbers) {
    if (equation.number === undefined) return [];
    const image = await measure(equation.number);
    return [{ image, top: (sized.height - image.height) / 2 }];
  }
  const baselines = equationRowBaselines(rawSvg);
  if (!baselines || baselines.rows.length !== equation.rowNumbers.length) {
    throw new MathJaxError(
      typesettingErrors.rowCount(equation.tex, baselines?.rows.length ?? 0, equation.rowNumbers.length),
    );
  }
  const scale = sized.height / baselines.height;
  const placed: PlacedNumber[] = [];
  for (const [i, number] of equation.rowNumbers.entries()) {
    if (number === null) continue;
    const image = await measure(number);
    placed.push({ image, top: baselines.rows[i] * scale - (image.baseline ?? image.height) });
  }
  return placed;
}

// Gives the ids of one number's picture a prefix of their own, so pictures never share an id.
function prefixIds(svg: string, prefix: string): string {
  return svg
    .replace(/(\sid\s*=\s*")([^"]*")/g, `$1${prefix}$2`)
    .replace(/(\s(?:xlink:)?href\s*=\s*")#([^"]*")/g, `$1#${prefix}$2`);
}

// Positions a nested picture by adding x and y to its opening tag.
function placeAt(svg: string, x: number, y: number): string {
  return svg.replace(/^(\s*<svg\b)/, `$1 x="${formatPixels(x)}" y="${formatPixels(y)}"`);
}

/**
 * One picture of the equation centred and its numbers at the right edge, at least `minWidth`
 * wide with `gap` pixels kept between the equation and the numbers.
 */
export function layoutNumberedEquation(
  equation: SvgImage,
  numbers: PlacedNumber[],
  minWidth: number,
  gap: number,
): SvgImage {
  const widest = numbers.reduce((w, n) => Math.max(w, n.image.width), 0);
  const width = Math.max(minWidth, equation.width + 2 * (widest + gap));
  const top0 = numbers.reduce((t, n) => Math.min(t, n.top), 0);
  const bottom = numbers.reduce((b, n) => Math.max(b, n.top + n.image.height), equation.height);
  const height = bottom - top0;
  const parts = [placeAt(equation.svg, (width - equation.width) / 2, -top0)];
  numbers.forEach((n, i) => {
    parts.push(placeAt(prefixIds(n.image.svg, `n${i}-`), width - n.image.width, n.top - top0));
  });
  const w = formatPixels(width);
  const h = formatPixels(height);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ` +
    `width="${w}px" height="${h}px" viewBox="0 0 ${w} ${h}">${parts.join('')}</svg>`;
  return { svg, width, height };
}
