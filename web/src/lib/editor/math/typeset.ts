// One formula through MathJax, TeX in and SVG markup out, the same wherever MathJax runs: in the
// typesetting worker, in the page, in Node for the tests. Every formula is typeset on its own:
// the TeX input is reset and the macro tables emptied first, so a definition can only come from
// the preamble passed with the formula, never from an earlier one.

import { MathJaxError } from './errors';
import { typesettingErrors } from './messages';

/** The page's folder of MathJax files: its scripts and the TeX extensions it loads. */
export const MATHJAX_ROOT = '/mathjax';

/**
 * TeX and SVG settings given to MathJax before it starts, wherever it runs. Every glyph is drawn
 * as a path where it stands: with a cache of glyph definitions, each `use` of one costs the web
 * view a hidden copy of it, so a picture held more nodes and memory for the same look.
 */
export const MATHJAX_OPTIONS = {
  tex: { packages: { '[+]': ['ams', 'newcommand', 'configmacros'] } },
  svg: { fontCache: 'none' },
};

/** The part of MathJax's DOM adaptor that typesetting reads and finishes results with. */
export interface MathJaxAdaptor {
  tags(node: unknown, name: string): unknown[];
  getAttribute(node: unknown, name: string): string | null | undefined;
  setAttribute(node: unknown, name: string, value: string): void;
  removeAttribute(node: unknown, name: string): void;
  outerHTML(node: unknown): string;
}

interface MacroTable {
  map?: Map<string, unknown>;
}

interface TexInputJax {
  name?: string;
  parseOptions?: { handlers: { retrieve(name: string): MacroTable | undefined } };
}

/** The part of the MathJax global object that typesetting uses. */
export interface MathJaxObject {
  tex2svgPromise(tex: string, options: { display: boolean }): Promise<unknown>;
  texReset(): void;
  startup: {
    adaptor: MathJaxAdaptor;
    document: { inputJax: TexInputJax[] | Record<string, TexInputJax> };
    defaultReady(): void;
    promise: Promise<unknown>;
  };
}

/** A formula to typeset, with the document's macro definitions in force. */
export interface TypesetRequest {
  tex: string;
  display: boolean;
  preamble: string;
}

/** What typesetting a formula gave: its SVG markup, or why there is none. */
export type TypesetAnswer =
  | { svg: string }
  | { failure: 'load' | 'noSvg' | 'textFallback' }
  | { failure: 'macros' | 'tex'; detail: string }
  // MathJax itself failed on the formula (an exception, not an error in the TeX).
  | { failure: 'exception'; detail: string };

// The macro tables of the newcommand and ams packages (\newcommand, \newenvironment, delimiters,
// \DeclareMathOperator); MathJax keeps their entries for its whole life unless cleared.
const MACRO_TABLES = ['new-Command', 'new-Environment', 'new-Delimiter', 'ams-declare-ops'];

function texInput(mathJax: MathJaxObject): TexInputJax | undefined {
  const jax = Object.values(mathJax.startup.document.inputJax);
  return jax.find((input) => input.name === 'TeX') ?? jax[0];
}

function resetTex(mathJax: MathJaxObject): void {
  mathJax.texReset();
  const handlers = texInput(mathJax)?.parseOptions?.handlers;
  for (const name of MACRO_TABLES) handlers?.retrieve(name)?.map?.clear();
}

// The error text of the first error node under `node`, "" when it has none, null without one.
function errorText(adaptor: MathJaxAdaptor, node: unknown): string | null {
  for (const group of adaptor.tags(node, 'g')) {
    if (adaptor.getAttribute(group, 'data-mml-node') === 'merror') {
      return adaptor.getAttribute(group, 'data-mjx-error') ?? '';
    }
  }
  return null;
}

// The picture's element as MathJax in the page leaves it, whatever document MathJax built it in:
// hidden from assistive technology (the preview says what it shows), its style the last attribute.
function finishedMarkup(adaptor: MathJaxAdaptor, svg: unknown): string {
  const style = adaptor.getAttribute(svg, 'style');
  adaptor.removeAttribute(svg, 'style');
  adaptor.setAttribute(svg, 'aria-hidden', 'true');
  if (style) adaptor.setAttribute(svg, 'style', style);
  return adaptor.outerHTML(svg);
}

/** Typesets one formula with `mathJax`; calls must not overlap (the macro tables are shared). */
export async function typesetWith(mathJax: MathJaxObject, { tex, display, preamble }: TypesetRequest): Promise<TypesetAnswer> {
  const adaptor = mathJax.startup.adaptor;
  resetTex(mathJax);
  if (preamble) {
    const definitions = await mathJax.tex2svgPromise(preamble, { display: false });
    const error = errorText(adaptor, definitions);
    if (error !== null) return { failure: 'macros', detail: error };
  }
  const node = await mathJax.tex2svgPromise(tex, { display });
  const svg = adaptor.tags(node, 'svg')[0];
  if (!svg) return { failure: 'noSvg' };
  const error = errorText(adaptor, svg);
  if (error !== null) return { failure: 'tex', detail: error };
  if (adaptor.tags(svg, 'text').length > 0) return { failure: 'textFallback' };
  return { svg: finishedMarkup(adaptor, svg) };
}

/**
 * The SVG markup of an answer for `tex`; throws a `MathJaxError` saying what went wrong (or,
 * where MathJax itself failed, the error it failed with).
 */
export function svgOfAnswer(answer: TypesetAnswer, tex: string): string {
  if ('svg' in answer) return answer.svg;
  switch (answer.failure) {
    case 'macros':
      throw new MathJaxError(typesettingErrors.macros(answer.detail));
    case 'tex':
      throw new MathJaxError(typesettingErrors.tex(answer.detail, tex));
    case 'noSvg':
      throw new MathJaxError(typesettingErrors.noSvg(tex));
    case 'textFallback':
      throw new MathJaxError(typesettingErrors.textFallback(tex));
    case 'load':
      throw new MathJaxError(typesettingErrors.load);
    case 'exception':
      throw new Error(answer.detail);
  }
}
