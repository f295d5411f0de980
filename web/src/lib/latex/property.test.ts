// Random LaTeX built from the pieces real documents are made of, most of them out of balance:
// the importer must never throw, never leak its own markers, and read CRLF text as LF text.
import { describe, expect, it } from 'vitest';
import { LatexImporter } from './importer';
import { DROPPED, DROPPED_WITH_ARGUMENTS, PASS_THROUGH_COMMANDS, SYMBOLS, THEOREM_NAMES } from './vocabulary';

/** A small seeded generator (mulberry32), so a failure names the input that made it. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ENVIRONMENTS = [
  'itemize', 'enumerate', 'description', 'quote', 'center', 'minipage', 'figure', 'wrapfigure', 'table',
  'tabular', 'tabularx', 'longtable', 'tabular*', 'thebibliography', 'equation', 'align*', 'subequations',
  'eqnarray', 'displaymath', 'math', 'comment', 'abstract', 'verbatim', 'lstlisting', 'minted', 'tikzpicture',
  'document', ...THEOREM_NAMES.keys(),
];

const COMMANDS = [
  ...DROPPED, ...DROPPED_WITH_ARGUMENTS.keys(), ...PASS_THROUGH_COMMANDS, ...SYMBOLS.keys(),
  'section', 'subsection*', 'paragraph', 'maketitle', 'title', 'author', 'and', 'newcommand', 'renewcommand',
  'def', 'DeclareMathOperator', 'textbf', 'emph', 'texttt', 'underline', 'url', 'href', 'footnote',
  'includegraphics', 'par', 'item', 'bibitem', 'cite', 'citep', 'ref', 'eqref', 'cref', 'pageref', 'label',
  'bibliography', 'printbibliography', 'input', 'include', 'caption', 'multicolumn', 'hline', 'cmidrule',
  'verb', 'verb*', 'c', 'v', 'H', 'k', 'i', 'j', 'bf', 'it', 'tt', 'sl', 'foo', 'begin', 'end',
];

const PIECES = [
  '{', '}', '{', '}', '[', ']', '$', '$$', '\\(', '\\)', '\\[', '\\]', '\\\\', '\\\\*[2pt]', '&', '%', '\\%',
  '~', '``', "''", '---', '--', '`', "'", '*', '_', '#', '<', '|', '\n', '\n\n', '\r\n', '\r', ' ', '\t',
  '\\', "\\'", '\\"', '\\^', '\\~', '\\=', '\\.', '\\`', '\\&', '\\$', '\\{', '\\}', '\\ ', '\\,', '\u0000',
  '\u0002', '\u0002V0\u0002', '\u0003', '😀', 'é', ':::', '```', 'Theorem~', 'Fig. ', '#1', '@{}',
  'word', 'text', 'x', '1', 'a=b', 'key,', 'p. 5',
];

function randomLatex(next: () => number): string {
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)];
  const out: string[] = [];
  const length = 1 + Math.floor(next() * 60);
  for (let k = 0; k < length; k++) {
    const roll = next();
    if (roll < 0.25) out.push(`\\${pick(COMMANDS)}`);
    else if (roll < 0.35) out.push(`\\begin{${pick(ENVIRONMENTS)}}`);
    else if (roll < 0.45) out.push(`\\end{${pick(ENVIRONMENTS)}}`);
    else if (roll < 0.5) out.push(`{${pick(PIECES)}}`);
    else out.push(pick(PIECES));
  }
  return out.join('');
}

// A loaded machine runs these thousands of conversions slowly; the limit is generous, not a target.
const LIMIT_MS = 300_000;

describe('random LaTeX', () => {
  it('never throws, never leaks a marker, and reads CRLF like LF', () => {
    const next = random(20_261_215);
    for (let n = 0; n < 3000; n++) {
      const latex = randomLatex(next);
      let result;
      try {
        result = new LatexImporter().run(latex);
      } catch (error) {
        throw new Error(`input ${n} threw: ${JSON.stringify(latex)}`, { cause: error });
      }
      expect(result.markdown, JSON.stringify(latex)).not.toMatch(/\u0002V\d/);
      const lf = latex.replace(/\r\n?/g, '\n');
      expect(new LatexImporter().run(lf.replace(/\n/g, '\r\n')), JSON.stringify(latex)).toEqual(new LatexImporter().run(lf));
    }
  }, LIMIT_MS);
});
