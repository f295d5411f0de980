// The shapes that the Markdown extensions, the document analyses and the renderers share. The
// preview, the PDF and LaTeX exports and the publishing builder all read these, so a token is
// defined here once and every module that makes or reads one imports it from here.

import type { Token, Tokens } from 'marked';

/** A picture as SVG text with its size in CSS pixels; `baseline` only for equations. */
export interface SvgImage {
  svg: string;
  width: number;
  height: number;
  baseline?: number;
}

// ---------------------------------------------------------------------------------------------
// Mathematics

/** One stretch of math in a document: display or inline, with its TeX. */
export interface MathSpan {
  tex: string;
  display: boolean;
}

/** What a matcher of display or inline math answers: the whole matched text and its TeX. */
export interface MathMatch {
  raw: string;
  tex: string;
}

/** An equation number: its value ("3", "2b", a tag's text) and the text printed beside it. */
export interface EquationNumber {
  value: string;
  display: string;
}

/** A resolved equation, as the renderers receive it. */
export interface Equation {
  tex: string;
  display: boolean;
  number?: string;
  label?: string;
  rowNumbers?: (string | null)[];
  rowLabels?: (string | null)[];
  preamble?: string;
}

/** What a math span resolves to inside a document's equation analysis. */
export type ResolvedMath =
  | { kind: 'equation'; equation: Equation }
  | { kind: 'reference'; label: string; text: string; resolved: boolean }
  | { kind: 'definitions'; tex: string };

/** The numbering of a document's equations; `labels` maps a label to its printed number. */
export interface EquationAnalysis {
  problems: string[];
  labels: Map<string, string>;
  resolve(span: MathSpan): ResolvedMath;
  /**
   * Equal for two analyses whose `resolve` answers alike for every span: the definitions and
   * the numbered equations in order. Renders keyed by it can be kept while it holds.
   */
  numbering: string;
  /**
   * Equal for two analyses whose `resolve` answers alike for every inline span that refers to
   * no label: the definitions.
   */
  steadyNumbering: string;
}

/** A display math block of its own ("$$...$$" or an equation environment). */
export interface MathBlockToken {
  type: 'mathBlock';
  raw: string;
  tex: string;
  display: true;
}

/** Math inside a paragraph; `display` is true for "$$...$$" written inside running text. */
export interface MathInlineToken {
  type: 'mathInline';
  raw: string;
  tex: string;
  display: boolean;
}

// ---------------------------------------------------------------------------------------------
// Theorems, figures, tables

/** The theorem-like block kinds, in the order of their headings table. */
export type TheoremKind =
  | 'theorem'
  | 'lemma'
  | 'corollary'
  | 'proposition'
  | 'definition'
  | 'example'
  | 'remark'
  | 'proof';

/** One theorem-like block as the document analysis numbers it (a proof has no number). */
export interface TheoremEntry {
  kind: TheoremKind;
  title: string;
  label?: string;
  number?: string;
}

/** A ":::kind title {#label}" block: the entry, the opening line and the body's block tokens. */
export interface TheoremToken {
  type: 'theorem';
  raw: string;
  entry: TheoremEntry;
  /** The opening line, trimmed. */
  opening: string;
  /** Inline tokens of the title (empty when there is none). */
  titleTokens: Token[];
  /** Block tokens of the body. */
  tokens: Token[];
}

/** A line "![caption](path){#label}": a numbered figure. */
export interface FigureToken {
  type: 'figure';
  raw: string;
  caption: string;
  path: string;
  label: string;
  /** The figure's number in the document scope; absent outside a scope. */
  number?: string;
  /** Inline tokens of "![caption](path)". */
  tokens: Token[];
  /** Inline tokens of the caption. */
  captionTokens: Token[];
}

/** A pipe table with a caption line "Table: caption {#label}" above or below it. */
export interface TableFigureToken {
  type: 'tableFigure';
  raw: string;
  caption: string;
  label: string;
  number?: string;
  captionTokens: Token[];
  table: Tokens.Table;
}

// ---------------------------------------------------------------------------------------------
// Citations and bibliography

/** One cited key with its optional locator ("p. 7"). */
export interface CitationItem {
  key: string;
  locator?: string;
}

/** A BibTeX entry: lower-case type, key and lower-case field names to their values. */
export interface BibEntry {
  type: string;
  key: string;
  fields: Record<string, string>;
}

/** A cited reference in the numbered reference list. */
export interface ReferenceItem {
  key: string;
  number: number;
  text: string;
}

/** What one cited key resolves to: a cross-reference, a numbered citation, or nothing. */
export type ResolvedItem =
  | { kind: 'theorem'; text: string; anchor: string }
  | { kind: 'figure'; text: string; anchor: string }
  | { kind: 'table'; text: string; anchor: string }
  | { kind: 'equation'; text: string; anchor: string }
  | { kind: 'citation'; number: number; anchor: string; locator?: string }
  | { kind: 'missing'; key: string };

/** A fenced "bibtex"/"bib" block; hidden in the preview, its entries feed the references. */
export interface BibliographyToken {
  type: 'bibliography';
  raw: string;
  /** The block's text, trimmed. */
  source: string;
}

/** A line "[@key]: text". */
export interface ReferenceEntryToken {
  type: 'referenceEntry';
  raw: string;
  key: string;
  text: string;
}

/** A citation group "[@a; @b, p. 7]" with its items resolved in the document scope. */
export interface CitationToken {
  type: 'citation';
  raw: string;
  items: CitationItem[];
  resolved: ResolvedItem[];
  /** The printed citation ("[1, 3]", "Figure 2"). */
  text: string;
}

/** The whole-document analysis that numbers theorems, figures, tables and references. */
export interface DocumentAnalysis {
  theorems: TheoremEntry[];
  references: ReferenceItem[];
  figures: Map<string, string>;
  tables: Map<string, string>;
  problems: string[];
  equations: EquationAnalysis;
  resolve(items: CitationItem[]): ResolvedItem[];
}

/** Every token of our own that the one Markdown parser may produce. */
export type ScientificToken =
  | MathBlockToken
  | MathInlineToken
  | TheoremToken
  | FigureToken
  | TableFigureToken
  | BibliographyToken
  | ReferenceEntryToken
  | CitationToken;
