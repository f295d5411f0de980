// Equation numbering the way a LaTeX article does it: one counter for the document, numbered
// environments and rows, subequations as "2a", "2b", tags that take no number, labels and the
// \eqref/\ref texts that point at them. One analysis per document text; the preview, the exports
// and publishing all resolve their spans against it, so every number agrees everywhere.

import type { Equation, EquationAnalysis, EquationNumber, MathSpan, ResolvedMath } from '../types';
import { equationProblems } from './messages';
import { listMathSpans } from './spans';
import {
  isDefinitionsOnly,
  readLabels,
  readReferences,
  readUnitMarks,
  readWholeReference,
  replaceReferences,
  splitRows,
  stripComments,
  stripLabels,
  stripNumbering,
  type UnitMarks,
} from './tex';

/** Environments whose rows are numbered one by one. */
const ROW_ENVIRONMENTS = new Set(['align', 'gather', 'flalign', 'alignat']);
/** Environments that carry one number for the whole block. */
const SINGLE_ENVIRONMENTS = new Set(['equation', 'multline']);

const SUBEQUATIONS = /^\\begin\{subequations\}([\s\S]*)\\end\{subequations\}$/;
const WHOLE_ENVIRONMENT = /^\\begin\{([a-z]+)(\*?)\}(\{[^{}]*\})?([\s\S]*)\\end\{\1\2\}$/;

/** How one display span is numbered: "auto" numbers every unit, "plain" only labelled ones. */
type Numbering = 'auto' | 'plain' | 'none';

/** One display span taken apart into numbering units. */
interface DisplayStructure {
  /** The text to typeset: numbering commands removed (rows keep their breaks). */
  tex: string;
  mode: 'rows' | 'single';
  numbering: Numbering;
  units: UnitMarks[];
  /** The labels of a subequations group itself; null when the span is not such a group. */
  parentLabels: string[] | null;
}

/** The numbers of one distinct display span of the document. */
interface DisplayRecord {
  tex: string;
  mode: 'rows' | 'single';
  numbers: (EquationNumber | undefined)[];
  labels: (string | undefined)[];
}

function displayStructure(spanTex: string): DisplayStructure {
  // A row break or a label inside a comment is no row and no label.
  let text = stripComments(spanTex).trim();
  let parentLabels: string[] | null = null;
  const group = SUBEQUATIONS.exec(text);
  if (group) {
    const body = group[1];
    const inner = body.indexOf('\\begin{');
    const head = inner < 0 ? body : body.slice(0, inner);
    parentLabels = readLabels(head);
    text = (stripLabels(head) + (inner < 0 ? '' : body.slice(inner))).trim();
  }
  const env = WHOLE_ENVIRONMENT.exec(text);
  if (env && ROW_ENVIRONMENTS.has(env[1])) {
    const [, name, star, argument = '', body] = env;
    const { rows, separators } = splitRows(body);
    const unitCount = rows.length > 1 && rows[rows.length - 1].trim() === '' ? rows.length - 1 : rows.length;
    const rebuilt = rows.map((row, i) => stripNumbering(row) + (separators[i] ?? '')).join('');
    return {
      tex: `\\begin{${name}${star}}${argument}${rebuilt}\\end{${name}${star}}`,
      mode: 'rows',
      numbering: star ? 'none' : 'auto',
      units: rows.slice(0, unitCount).map(readUnitMarks),
      parentLabels,
    };
  }
  let numbering: Numbering = 'plain';
  if (env) numbering = SINGLE_ENVIRONMENTS.has(env[1]) && env[2] === '' ? 'auto' : 'none';
  return { tex: stripNumbering(text).trim(), mode: 'single', numbering, units: [readUnitMarks(text)], parentLabels };
}

/**
 * The key of a display span's record: the span's text with the blanks that start its lines
 * removed. The lexer hands over the math of a list item without the item's indentation, and TeX
 * skips those blanks anyway.
 */
function recordKey(tex: string): string {
  return tex.includes('\n') ? tex.replace(/\n[ \t]+/g, '\n') : tex;
}

function allLabels(structure: DisplayStructure): string[] {
  return [...structure.units.flatMap((unit) => unit.labels), ...(structure.parentLabels ?? [])];
}

/** Answers a document's equation numbering; nothing throws, findings go into `problems`. */
export function analyzeEquations(markdown: string): EquationAnalysis {
  const problems: string[] = [];
  const numbers = new Map<string, EquationNumber>();
  const records = new Map<string, DisplayRecord>();
  const referenced = new Set<string>();
  const definitions: string[] = [];
  const recorded: string[] = [];
  let counter = 0;

  const register = (label: string, number: EquationNumber | undefined): void => {
    if (numbers.has(label)) problems.push(equationProblems.labelReused(label));
    else if (!number) problems.push(equationProblems.labelWithoutNumber(label));
    else numbers.set(label, number);
  };

  for (const span of listMathSpans(markdown)) {
    if (isDefinitionsOnly(span.tex)) {
      if (!definitions.includes(span.tex)) definitions.push(span.tex);
      continue;
    }
    for (const label of readReferences(stripComments(span.tex))) referenced.add(label);
    if (!span.display) continue;

    const key = recordKey(span.tex);
    const structure = displayStructure(span.tex);
    if (records.has(key)) {
      for (const label of allLabels(structure)) problems.push(equationProblems.labelReused(label));
      continue;
    }
    const parent = structure.parentLabels ? String(++counter) : '';
    let lettered = 0;
    const unitNumbers = structure.units.map((unit): EquationNumber | undefined => {
      if (unit.tag) {
        return { value: unit.tag.text, display: unit.tag.starred ? unit.tag.text : `(${unit.tag.text})` };
      }
      const counted =
        structure.numbering === 'auto' || (structure.numbering === 'plain' && unit.labels.length > 0);
      if (unit.suppressed || !counted) return undefined;
      const value = structure.parentLabels ? parent + String.fromCharCode(97 + lettered++) : String(++counter);
      return { value, display: `(${value})` };
    });
    const unitLabels = structure.units.map((unit, i) => {
      if (unit.labels.length === 0) return undefined;
      if (unit.labels.length > 1) {
        problems.push(
          structure.mode === 'rows'
            ? equationProblems.rowLabels(unit.labels)
            : equationProblems.equationLabels(unit.labels),
        );
      }
      register(unit.labels[0], unitNumbers[i]);
      return unit.labels[0];
    });
    for (const label of structure.parentLabels ?? []) register(label, { value: parent, display: `(${parent})` });
    recorded.push(key);
    records.set(key, { tex: structure.tex, mode: structure.mode, numbers: unitNumbers, labels: unitLabels });
  }
  for (const label of referenced) {
    if (!numbers.has(label)) problems.push(equationProblems.unknownLabel(label));
  }

  const preamble = definitions.join('\n');
  const printReference = (command: 'eqref' | 'ref', label: string): string => {
    const value = numbers.get(label)?.value ?? '??';
    return command === 'eqref' ? `(${value})` : value;
  };
  const withReferences = (tex: string): string =>
    replaceReferences(tex, (command, label) => `\\mathrm{${printReference(command, label)}}`).trim();
  const equation = (fields: Equation): ResolvedMath => ({
    kind: 'equation',
    equation: preamble ? { ...fields, preamble } : fields,
  });

  const resolve = (span: MathSpan): ResolvedMath => {
    if (isDefinitionsOnly(span.tex)) return { kind: 'definitions', tex: span.tex };
    if (!span.display) {
      const reference = readWholeReference(span.tex);
      if (reference) {
        const text = printReference(reference.command, reference.label);
        return { kind: 'reference', label: reference.label, text, resolved: numbers.has(reference.label) };
      }
      return equation({ tex: withReferences(stripNumbering(span.tex)), display: false });
    }
    const record = records.get(recordKey(span.tex));
    if (!record) return equation({ tex: withReferences(stripNumbering(span.tex)), display: true });
    const fields: Equation = { tex: withReferences(record.tex), display: true };
    if (record.mode === 'rows') {
      if (record.numbers.some((number) => number)) {
        fields.rowNumbers = record.numbers.map((number) => number?.display ?? null);
        fields.rowLabels = record.numbers.map((number, i) => (number ? (record.labels[i] ?? null) : null));
      }
    } else if (record.numbers[0]) {
      fields.number = record.numbers[0].display;
      if (record.labels[0] !== undefined) fields.label = record.labels[0];
    }
    return equation(fields);
  };

  const labels = new Map<string, string>();
  for (const [label, number] of numbers) labels.set(label, number.display);
  // The records, the numbers and the preamble all follow from the definitions and the order of
  // the recorded equations.
  const numbering = JSON.stringify([definitions, recorded]);
  return { problems, labels, resolve, numbering, steadyNumbering: JSON.stringify(definitions) };
}

/**
 * The identity of a rendered equation: kind, numbers, preamble and TeX. Equal keys render to
 * the same picture; the preview's cache and publishing's image map are keyed by it.
 */
export function equationKey(equation: Equation): string {
  let key = equation.display ? 'block' : 'inline';
  if (equation.rowNumbers) key += JSON.stringify(equation.rowNumbers);
  else if (equation.number !== undefined) key += JSON.stringify(equation.number);
  if (equation.preamble) key += '#' + JSON.stringify(equation.preamble);
  return key + ':' + equation.tex;
}

/**
 * The distinct equations of the document and of each extra text (resolved against the
 * document's numbering), in the order first met.
 */
export function collectEquations(markdown: string, extraTexts: string[] = []): Equation[] {
  const analysis = analyzeEquations(markdown);
  const found = new Map<string, Equation>();
  for (const text of [markdown, ...extraTexts]) {
    for (const span of listMathSpans(text)) {
      const resolved = analysis.resolve(span);
      if (resolved.kind !== 'equation') continue;
      const key = equationKey(resolved.equation);
      if (!found.has(key)) found.set(key, resolved.equation);
    }
  }
  return [...found.values()];
}
