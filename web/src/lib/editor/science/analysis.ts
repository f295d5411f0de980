// One pass over a document that numbers its theorems, figures, captioned tables and cited
// references, checks every label and key, and resolves the bracket citations and cross-references
// against the result. The preview, the exports and publishing read the same analysis, so every
// number agrees everywhere.

import { analyzeEquations } from '../math/numbering';
import type { EquationScope } from '../math/placeholders';
import { fenceRuns } from '../math/spans';
import type { CitationItem, DocumentAnalysis, EquationAnalysis, ReferenceItem, ResolvedItem, TheoremEntry } from '../types';
import { formatBibEntry, parseBibtex } from './bibtex';
import {
  findCaptionedTable,
  isClosingLine,
  readCaptionLine,
  readFigureLine,
  readTheoremOpening,
  theoremHeading,
} from './blocks';
import { bibliographyBlocksOf, maskInlineCode, readReferenceEntry, scanCitationGroups } from './citations';
import { documentProblems } from './messages';

// Stands for a whole fenced block among the analysed lines: neither blank nor anything else.
const FENCED_BLOCK = '\u0000';

// Every label namespace, in the order clashes between them are reported.
const NAMESPACES = ['an equation', 'an environment', 'a figure', 'a table', 'a reference entry'];

/**
 * What the analysis reads in a stretch of whole lines that holds no fence and no table: each
 * line's theorem opening or closing, figure, reference entry and citations, in order, as a text;
 * null for a stretch with a fence or a table line, whose findings reach beyond its own lines. Two
 * stretches with the same findings, put between the same lines, leave the analysis as it was.
 */
export function lineFindings(text: string): string | null {
  const findings: unknown[] = [];
  for (const line of text.split('\n')) {
    if (line.includes('|') || /^\s*(?:`{3,}|~{3,})/.test(line)) return null;
    const masked = maskInlineCode(line);
    const opening = readTheoremOpening(masked) && readTheoremOpening(line);
    const found = [opening, isClosingLine(masked), readFigureLine(masked), readReferenceEntry(line), scanCitationGroups(masked).map((group) => group.items), readCaptionLine(masked)];
    if (found.some((item) => item && (!Array.isArray(item) || item.length > 0))) findings.push(found);
  }
  return JSON.stringify(findings);
}

/**
 * Analyses a document; nothing throws, findings go into `problems`. `equations`, when given, is
 * the equation analysis already made of this same text.
 */
export function analyzeDocument(markdown: string, equations: EquationAnalysis | null = null): DocumentAnalysis {
  equations ??= analyzeEquations(markdown);
  const problems: string[] = [];

  const lines: string[] = [];
  const runs = fenceRuns(markdown.split('\n'));
  for (const run of runs) {
    if (run.fenced) lines.push(FENCED_BLOCK);
    else lines.push(...run.lines);
  }
  const masked = lines.map(maskInlineCode);

  const theorems: TheoremEntry[] = [];
  const environments = new Map<string, TheoremEntry>();
  const counters = new Map<string, number>();
  const figures = new Map<string, string>();
  const entries = new Map<string, string>();
  const citationGroups: CitationItem[][] = [];
  let open: TheoremEntry | null = null;

  const scan = (line: string): void => {
    for (const group of scanCitationGroups(line)) citationGroups.push(group.items);
  };

  for (const [i, line] of masked.entries()) {
    const opening = readTheoremOpening(line);
    if (opening) {
      if (open) problems.push(documentProblems.nested(opening.kind, open.kind));
      const entry: TheoremEntry = { ...readTheoremOpening(lines[i])! };
      if (entry.kind !== 'proof') {
        const number = (counters.get(entry.kind) ?? 0) + 1;
        counters.set(entry.kind, number);
        entry.number = String(number);
      }
      theorems.push(entry);
      open = entry;
      if (entry.label !== undefined) {
        if (environments.has(entry.label)) problems.push(documentProblems.environmentLabel(entry.label));
        else environments.set(entry.label, entry);
      }
      // A citation in a theorem's title counts like any other.
      scan(line);
      continue;
    }
    if (isClosingLine(line)) {
      open = null;
      continue;
    }
    const figure = readFigureLine(line);
    if (figure) {
      if (figures.has(figure.label)) problems.push(documentProblems.figureLabel(figure.label));
      else figures.set(figure.label, String(figures.size + 1));
    }
    const reference = readReferenceEntry(lines[i]);
    if (reference) {
      if (entries.has(reference.key)) problems.push(documentProblems.referenceKey(reference.key));
      else entries.set(reference.key, reference.text);
      continue;
    }
    scan(line);
  }
  if (open) problems.push(documentProblems.unclosed(open.kind));

  const tables = new Map<string, string>();
  for (let i = 0; i < masked.length; ) {
    const table = findCaptionedTable(masked, i);
    if (table) {
      if (tables.has(table.label)) problems.push(documentProblems.tableLabel(table.label));
      else tables.set(table.label, String(tables.size + 1));
      i = table.end;
      continue;
    }
    const caption = readCaptionLine(masked[i]);
    if (caption) problems.push(documentProblems.strayCaption(caption.label));
    i++;
  }

  for (const block of bibliographyBlocksOf(runs)) {
    const parsed = parseBibtex(block.body);
    problems.push(...parsed.problems);
    for (const entry of parsed.entries) {
      if (entries.has(entry.key)) problems.push(documentProblems.referenceKey(entry.key));
      else entries.set(entry.key, formatBibEntry(entry));
    }
  }

  const namespaces: Map<string, unknown>[] = [equations.labels, environments, figures, tables, entries];
  namespaces.forEach((names, i) => {
    for (const key of names.keys()) {
      for (let j = i + 1; j < namespaces.length; j++) {
        if (namespaces[j].has(key)) problems.push(documentProblems.clash(key, NAMESPACES[i], NAMESPACES[j]));
      }
    }
  });

  const isLabel = (key: string): boolean =>
    environments.has(key) || equations.labels.has(key) || figures.has(key) || tables.has(key);
  const references: ReferenceItem[] = [];
  const numbered = new Map<string, number>();
  const reported = new Set<string>();
  for (const group of citationGroups) {
    for (const { key } of group) {
      if (isLabel(key) || numbered.has(key)) continue;
      const text = entries.get(key);
      if (text === undefined) {
        if (!reported.has(key)) problems.push(documentProblems.unknownKey(key));
        reported.add(key);
        continue;
      }
      numbered.set(key, references.length + 1);
      references.push({ key, number: references.length + 1, text });
    }
  }

  const resolveItem = ({ key, locator }: CitationItem): ResolvedItem => {
    const environment = environments.get(key);
    if (environment) return { kind: 'theorem', text: theoremHeading(environment), anchor: `thm-${key}` };
    const figure = figures.get(key);
    if (figure) return { kind: 'figure', text: `Figure ${figure}`, anchor: `fig-${key}` };
    const table = tables.get(key);
    if (table) return { kind: 'table', text: `Table ${table}`, anchor: `tbl-${key}` };
    const equation = equations.labels.get(key);
    if (equation) return { kind: 'equation', text: `Equation ${equation}`, anchor: `eq-${key}` };
    const number = numbered.get(key);
    if (number !== undefined) {
      return locator ? { kind: 'citation', number, anchor: `ref-${key}`, locator } : { kind: 'citation', number, anchor: `ref-${key}` };
    }
    return { kind: 'missing', key };
  };

  return {
    theorems,
    references,
    figures,
    tables,
    problems,
    equations,
    resolve: (items) => items.map(resolveItem),
  };
}

/** The document scope of a render: its analysis and how many theorem blocks were met so far. */
export interface DocumentScope {
  analysis: DocumentAnalysis;
  theoremCursor: number;
}

/**
 * The document scope of one parser's renders, inside the equation scope of the same parser
 * (whose analysis of the same text it shares).
 */
export class DocumentScopes {
  private scope: DocumentScope | null = null;
  private lastRun: { text: string; analysis: DocumentAnalysis } | null = null;

  constructor(private readonly equations: EquationScope | null = null) {}

  /**
   * Runs `run` with the analysis of `markdown` as the current document scope and answers its
   * result; the previous scope comes back afterwards, also on a throw.
   */
  run<T>(markdown: string, run: () => T, sameAs?: string): T {
    const previous = this.scope;
    // A preview renders the same text again (its tab shown again), or one whose edit changed
    // nothing the analysis reads (`sameAs`, as for the equation scope): the analysis is kept.
    if (this.lastRun && sameAs !== undefined && this.lastRun.text === sameAs) this.lastRun = { ...this.lastRun, text: markdown };
    if (this.lastRun?.text !== markdown) {
      this.lastRun = { text: markdown, analysis: analyzeDocument(markdown, this.equations?.analysisOf(markdown)) };
    }
    this.scope = { analysis: this.lastRun.analysis, theoremCursor: 0 };
    try {
      return run();
    } finally {
      this.scope = previous;
    }
  }

  /** The current document scope, or null outside one. */
  current(): DocumentScope | null {
    return this.scope;
  }
}

/**
 * Equal for two analyses that number and resolve every theorem, figure, table and citation
 * alike; renders keyed by it can be kept while it holds.
 */
export function documentNumbering(analysis: DocumentAnalysis): string {
  return JSON.stringify([
    analysis.theorems,
    [...analysis.figures],
    [...analysis.tables],
    [...analysis.equations.labels],
    analysis.references.map((item) => [item.key, item.number]),
  ]);
}
