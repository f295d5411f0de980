// One pass over a document that numbers its theorems, figures, captioned tables and cited
// references, checks every label and key, and resolves the bracket citations and cross-references
// against the result. The preview, the exports and publishing read the same analysis, so every
// number agrees everywhere.

import { mayReadDifferently, readBlocks, type NestedBlock } from '../block-reading';
import { analyzeEquations } from '../math/numbering';
import type { EquationScope } from '../math/placeholders';
import { blankHtmlComments, blankMathSpans, fenceRuns, type LineRun } from '../math/spans';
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
import { pushAll } from '../../arrays';

// Stands for a whole fenced block, or a line shown as code or raw HTML, among the analysed lines:
// neither blank nor anything else.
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
  const shown = blankHtmlComments(text).split('\n');
  for (const [i, line] of text.split('\n').entries()) {
    if (line.includes('|') || /^\s*(?:`{3,}|~{3,})/.test(line)) return null;
    const masked = maskInlineCode(shown[i]);
    const opening = readTheoremOpening(masked) && readTheoremOpening(line);
    const found = [opening, isClosingLine(masked), readFigureLine(masked), readReferenceEntry(line), scanCitationGroups(masked).map((group) => group.items), readCaptionLine(masked)];
    if (found.some((item) => item && (!Array.isArray(item) || item.length > 0))) findings.push(found);
  }
  return JSON.stringify(findings);
}

/** The lines the analysis reads (see `analysedLines`). */
interface AnalysedLines {
  lines: string[];
  /** The same lines with their HTML comments blanked, in which nothing counts. */
  shown: string[];
  /** The list item or block quote each line stands in (see `BlockReading.container`); 0 outside them. */
  containers: number[];
  /** The construct that begins on each line inside a list item or block quote. */
  nested: (NestedBlock | undefined)[];
}

/**
 * The lines the analysis reads: outside fenced blocks, each line as the parser reads it (a line
 * shown as code or raw HTML as a stand-in, like a fenced block; a line inside a list item or a
 * block quote without the item's indent or the quote's markers, with the construct the parser
 * finds there).
 */
function analysedLines(markdown: string, runs: LineRun[]): AnalysedLines {
  const reading = runs.some((run) => !run.fenced && mayReadDifferently(run.lines)) ? readBlocks(markdown) : null;
  // The document's lines with their math blanked: a citation written inside math is math.
  const outsideMath = markdown.includes('[@') ? blankMathSpans(markdown).split('\n') : null;
  const read: AnalysedLines = { lines: [], shown: [], containers: [], nested: [] };
  // A stretch of lines of one container between stand-ins, whose comments are blanked together.
  let stretch: string[] = [];
  let shownStretch: string[] = [];
  let stretchContainer = 0;
  const endStretch = () => {
    pushAll(read.lines, stretch);
    pushAll(read.shown, shownStretch.some((line) => line.includes('<!--')) ? blankHtmlComments(shownStretch.join('\n')).split('\n') : shownStretch);
    stretch = [];
    shownStretch = [];
  };
  // The line as the analysis reads it, at document line `at`: the end of the line outside math
  // that the line (with a container's markers taken off) is.
  const shownLine = (line: string, at: number): string => {
    const blanked = outsideMath?.[at];
    if (blanked === undefined || blanked === line) return line;
    const kept = line.trimStart().length;
    return line.slice(0, line.length - kept) + blanked.slice(blanked.length - kept);
  };
  const push = (line: string | null, container: number, at: number, nested?: NestedBlock) => {
    if (line === null || container !== stretchContainer) endStretch();
    stretchContainer = container;
    if (line === null) {
      read.lines.push(FENCED_BLOCK);
      read.shown.push(FENCED_BLOCK);
    } else {
      stretch.push(line);
      shownStretch.push(shownLine(line, at));
    }
    read.containers.push(container);
    read.nested.push(nested);
  };
  for (const run of runs) {
    if (run.fenced) {
      push(null, reading?.container(run.start) ?? 0, run.start);
      continue;
    }
    run.lines.forEach((line, i) => {
      const at = run.start + i;
      if (!reading) push(line, 0, at);
      else if (reading.hidden(at)) push(null, reading.container(at), at);
      else push(reading.inner(at) ?? line, reading.container(at), at, reading.nested(at));
    });
  }
  endStretch();
  return read;
}

/**
 * Analyses a document; nothing throws, findings go into `problems`. `equations`, when given, is
 * the equation analysis already made of this same text.
 */
export function analyzeDocument(markdown: string, equations: EquationAnalysis | null = null): DocumentAnalysis {
  equations ??= analyzeEquations(markdown);
  const problems: string[] = [];

  const runs = fenceRuns(markdown.split('\n'));
  const { lines, shown, containers, nested } = analysedLines(markdown, runs);
  const masked = shown.map(maskInlineCode);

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
  const addTheorem = (opening: TheoremEntry): TheoremEntry => {
    const entry: TheoremEntry = { ...opening };
    if (entry.kind !== 'proof') {
      const number = (counters.get(entry.kind) ?? 0) + 1;
      counters.set(entry.kind, number);
      entry.number = String(number);
    }
    theorems.push(entry);
    if (entry.label !== undefined) {
      if (environments.has(entry.label)) problems.push(documentProblems.environmentLabel(entry.label));
      else environments.set(entry.label, entry);
    }
    return entry;
  };
  const addFigure = (label: string): void => {
    if (figures.has(label)) problems.push(documentProblems.figureLabel(label));
    else figures.set(label, String(figures.size + 1));
  };
  const addEntry = (reference: { key: string; text: string }): void => {
    if (entries.has(reference.key)) problems.push(documentProblems.referenceKey(reference.key));
    else entries.set(reference.key, reference.text);
  };

  for (const [i, line] of masked.entries()) {
    if (containers[i] !== 0) {
      // Inside a list item or a block quote, the constructs are the blocks the parser found there,
      // each whole: its theorems open and close there, apart from the theorem around it.
      const block = nested[i];
      const opening = block?.kind === 'theorem' ? readTheoremOpening(lines[i]) : null;
      if (opening) addTheorem(opening);
      const figure = block?.kind === 'figure' ? readFigureLine(lines[i]) : null;
      if (figure) addFigure(figure.label);
      const reference = block?.kind === 'referenceEntry' ? readReferenceEntry(lines[i]) : null;
      if (reference) addEntry(reference);
      else scan(line);
      continue;
    }
    const opening = readTheoremOpening(line);
    if (opening) {
      if (open) problems.push(documentProblems.nested(opening.kind, open.kind));
      open = addTheorem(readTheoremOpening(lines[i])!);
      // A citation in a theorem's title counts like any other.
      scan(line);
      continue;
    }
    if (isClosingLine(line)) {
      open = null;
      continue;
    }
    const figure = readFigureLine(line);
    if (figure) addFigure(figure.label);
    const reference = readReferenceEntry(lines[i]);
    if (reference) {
      addEntry(reference);
      continue;
    }
    scan(line);
  }
  if (open) problems.push(documentProblems.unclosed(open.kind));

  const tables = new Map<string, string>();
  const addTable = (label: string): void => {
    if (tables.has(label)) problems.push(documentProblems.tableLabel(label));
    else tables.set(label, String(tables.size + 1));
  };
  // The top level's tables are found line by line, those of list items and quotes by the parser.
  const inContainers = containers.some((container) => container !== 0);
  const topLevel = inContainers ? masked.map((line, i) => (containers[i] === 0 ? line : FENCED_BLOCK)) : masked;
  for (let i = 0; i < masked.length; ) {
    const block = nested[i];
    if (block?.kind === 'table') addTable(block.label);
    const table = containers[i] === 0 ? findCaptionedTable(topLevel, i) : null;
    if (table) {
      addTable(table.label);
      i = table.end;
      continue;
    }
    const caption = containers[i] === 0 ? readCaptionLine(masked[i]) : null;
    if (caption) problems.push(documentProblems.strayCaption(caption.label));
    i++;
  }

  for (const block of bibliographyBlocksOf(runs)) {
    const parsed = parseBibtex(block.body);
    pushAll(problems, parsed.problems);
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
