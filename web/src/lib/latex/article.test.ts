// A whole article through the importer, checked against LaTeX itself: pdflatex compiles the
// source and its .aux says which number every label got; the Markdown's own analysis must give
// the same numbers, report no problem, and stock marked must read the Markdown as the blocks
// the importer meant.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Marked, type Token } from 'marked';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { analyzeDocument } from '../document/science/analysis';
import { latexToMarkdown, type LatexImport } from './importer';
import { latexArticle } from './testing/article';

/** The labels of a compiled document and their numbers, from its .aux. */
function compiledLabels(latex: string): Map<string, string> {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-latex-'));
  try {
    writeFileSync(join(folder, 'article.tex'), latex);
    execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', '-no-shell-escape', 'article.tex'], {
      cwd: folder,
      stdio: 'pipe',
      timeout: 120_000,
    });
    const aux = readFileSync(join(folder, 'article.aux'), 'utf8');
    return new Map([...aux.matchAll(/\\newlabel\{([^{}]*)\}\{\{([^{}]*)\}/g)].map((m) => [m[1], m[2]]));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe('a realistic article', () => {
  const latex = latexArticle(40_000);
  let labels: Map<string, string>;
  let converted: LatexImport;

  beforeAll(() => {
    labels = compiledLabels(latex);
    converted = latexToMarkdown(latex);
  }, 150_000);

  afterAll(() => {
    labels.clear();
  });

  it('is the size asked for and compiles with labels of every kind', () => {
    expect(latex.length).toBeGreaterThan(40_000);
    expect(latex.length).toBeLessThan(46_000);
    for (const prefix of ['eq:', 'thm:', 'lem:', 'fig:', 'tab:', 'sec:']) {
      expect([...labels.keys()].some((label) => label.startsWith(prefix)), prefix).toBe(true);
    }
  });

  it('converts without a warning into Markdown whose analysis finds no problem', () => {
    expect(converted.warnings).toEqual([]);
    expect(converted.title).toBe('Energy Estimates for Discrete Schemes');
    const analysis = analyzeDocument(converted.markdown);
    expect(analysis.problems).toEqual([]);
    expect(analysis.equations.problems).toEqual([]);
  });

  it('numbers every equation, theorem, figure and table as pdflatex does', () => {
    const analysis = analyzeDocument(converted.markdown);
    const theorems = new Map(analysis.theorems.filter((t) => t.label).map((t) => [t.label!, t.number]));
    let compared = 0;
    for (const [label, number] of labels) {
      const kind = label.slice(0, label.indexOf(':'));
      const ours =
        kind === 'eq'
          ? analysis.equations.labels.get(label)
          : kind === 'fig'
            ? analysis.figures.get(label)
            : kind === 'tab'
              ? analysis.tables.get(label)
              : kind === 'thm' || kind === 'lem'
                ? theorems.get(label)
                : undefined;
      if (kind === 'sec') continue;
      expect(ours, label).toBe(kind === 'eq' ? `(${number})` : number);
      compared++;
    }
    expect(compared).toBeGreaterThan(50);
  });

  it('reads to stock marked as the blocks it was meant to be', () => {
    const tokens = new Marked({ gfm: true }).lexer(converted.markdown);
    const kinds = new Set(tokens.map((token: Token) => token.type));
    for (const kind of ['heading', 'paragraph', 'list', 'table']) expect(kinds.has(kind), kind).toBe(true);
    const headings = tokens.filter((token) => token.type === 'heading').map((token) => (token as { depth: number }).depth);
    expect(headings[0]).toBe(1);
    expect(headings.filter((depth) => depth === 2).length).toBe([...labels.keys()].filter((label) => label.startsWith('sec:')).length);
    const table = tokens.find((token) => token.type === 'table') as { header: { text: string }[]; align: (string | null)[] };
    expect(table.header.map((cell) => cell.text)).toEqual(['Step', 'Error', 'Rate']);
    expect(table.align).toEqual([null, 'center', 'right']);
    // Every citation and cross-reference names something the document defines.
    const analysis = analyzeDocument(converted.markdown);
    expect(analysis.references.map((reference) => reference.key).sort()).toEqual(
      ['ferro02', 'haas19', 'lind07', 'moss91', 'okafor12', 'quint15', 'tide84', 'vance21'],
    );
  });

  it('converts the same with Windows line endings', () => {
    expect(latexToMarkdown(latex.replace(/\n/g, '\r\n'))).toEqual(converted);
  }, 60_000);
});
