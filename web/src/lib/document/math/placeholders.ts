// What the Markdown renderer writes for math: empty placeholders that carry the resolved TeX and
// numbers, filled with typeset SVG once the preview's HTML is in the page. The numbering of the
// document being rendered is the current equation scope.

import type { TokenizerAndRendererExtension, Tokens } from 'marked';
import { escapeHtml } from '../html';
import type { Equation, EquationAnalysis, MathInlineToken, MathSpan } from '../types';
import { analyzeEquations } from './numbering';
import { indexInLexed } from '../lexed-text';
import { displayMathStart, matchLexedDisplayMath } from './display-math';
import { matchInlineMath } from './spans';

/**
 * The equation scope of one parser's renders: the numbering of the document being rendered,
 * which the math extensions resolve every span against.
 */
export class EquationScope {
  private analysis: EquationAnalysis | null = null;
  private text: string | null = null;
  private lastRun: { text: string; analysis: EquationAnalysis } | null = null;

  /**
   * Runs `run` with the equation numbering of `markdown` as the current scope and answers its
   * result; the previous scope comes back afterwards, also on a throw, so scopes nest. With
   * `sameAs`, a text whose analysis holds for `markdown` too: when it was the last one analysed,
   * its analysis is taken.
   */
  run<T>(markdown: string, run: () => T, sameAs?: string): T {
    const previous = this.analysis;
    const previousText = this.text;
    // A preview renders the same text again (its tab shown again), or one whose edit changed
    // nothing the analysis reads: the analysis is kept.
    if (this.lastRun && sameAs !== undefined && this.lastRun.text === sameAs) this.lastRun = { ...this.lastRun, text: markdown };
    if (this.lastRun?.text !== markdown) this.lastRun = { text: markdown, analysis: analyzeEquations(markdown) };
    this.analysis = this.lastRun.analysis;
    this.text = markdown;
    try {
      return run();
    } finally {
      this.analysis = previous;
      this.text = previousText;
    }
  }

  /** The current scope's analysis when it was made of exactly `markdown`, else null. */
  analysisOf(markdown: string): EquationAnalysis | null {
    return this.analysis && this.text === markdown ? this.analysis : null;
  }

  /** The numbering of the current scope (see `EquationAnalysis.numbering`); "" outside one. */
  numbering(): string {
    return this.analysis?.numbering ?? '';
  }

  /** The part of the numbering that inline math without references reads; "" outside a scope. */
  steadyNumbering(): string {
    return this.analysis?.steadyNumbering ?? '';
  }

  /** The placeholder HTML of a math span, resolved in the current scope (see `equationPlaceholderHtml`). */
  readonly placeholderHtml = (span: MathSpan, onEquation?: (equation: Equation) => void): string =>
    equationPlaceholderHtml(span, this.analysis, onEquation);
}

function attribute(name: string, value: string | undefined): string {
  return value === undefined ? '' : ` ${name}="${escapeHtml(value)}"`;
}

/**
 * The placeholder HTML of a math span, resolved in `analysis` (as written without one);
 * `onEquation` is told the equation when the span is one to typeset.
 */
export function equationPlaceholderHtml(
  span: MathSpan,
  analysis: EquationAnalysis | null,
  onEquation?: (equation: Equation) => void,
): string {
  const resolved = analysis?.resolve(span) ?? { kind: 'equation' as const, equation: { tex: span.tex, display: span.display } };
  if (resolved.kind === 'definitions') {
    return `<span class="mjx-defs"${attribute('data-source', span.tex)}></span>`;
  }
  if (resolved.kind === 'reference') {
    const anchor = `eq-${resolved.label}`;
    const title = resolved.resolved ? `Equation ${resolved.text}` : `No equation is labeled "${resolved.label}"`;
    return (
      `<a class="eq-ref"${attribute('href', `#${anchor}`)}${attribute('data-eq-ref', resolved.label)}` +
      `${attribute('data-anchor', anchor)}${attribute('data-missing', resolved.resolved ? undefined : 'true')}` +
      `${attribute('data-source', span.tex)}${attribute('title', title)}>${escapeHtml(resolved.text)}</a>`
    );
  }
  const eq = resolved.equation;
  onEquation?.(eq);
  const id = eq.number !== undefined && eq.label !== undefined ? `eq-${eq.label}` : undefined;
  return (
    `<span class="mjx-eq"${attribute('id', id)}${attribute('data-tex', eq.tex)}` +
    `${attribute('data-display', String(eq.display))}${attribute('data-number', eq.number)}` +
    `${attribute('data-row-numbers', eq.rowNumbers && JSON.stringify(eq.rowNumbers))}` +
    `${attribute('data-row-labels', eq.rowLabels && JSON.stringify(eq.rowLabels))}` +
    `${attribute('data-preamble', eq.preamble || undefined)}${attribute('data-source', span.tex)}` +
    ` data-pending="true"></span>`
  );
}

/**
 * The two Markdown extensions that make the parser see math: display blocks, then inline math,
 * resolved in `scope`; `onEquation` is told each equation they write a placeholder for.
 */
export function mathExtensions(
  scope: EquationScope,
  onEquation?: (equation: Equation) => void,
): TokenizerAndRendererExtension[] {
  const renderer = (token: Tokens.Generic): string => {
    const math = token as unknown as MathInlineToken;
    return scope.placeholderHtml({ tex: math.tex, display: math.display }, onEquation);
  };
  return [
    {
      name: 'mathBlock',
      level: 'block',
      start: displayMathStart,
      tokenizer(src: string) {
        const match = matchLexedDisplayMath(src);
        return match ? { type: 'mathBlock', raw: match.raw, tex: match.tex, display: true } : undefined;
      },
      renderer,
    },
    {
      name: 'mathInline',
      level: 'inline',
      start: (src: string) => {
        const dollar = indexInLexed(src, '$');
        const begin = indexInLexed(src, '\\begin{');
        const at = dollar < 0 ? begin : begin < 0 ? dollar : Math.min(dollar, begin);
        return at < 0 ? undefined : at;
      },
      tokenizer(src: string) {
        const display = matchLexedDisplayMath(src);
        const match = display ?? matchInlineMath(src);
        return match ? { type: 'mathInline', raw: match.raw, tex: match.tex, display: display !== null } : undefined;
      },
      renderer,
    },
  ];
}
