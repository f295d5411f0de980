// The large document of the large-document benchmarks: about 1.8 MB of Markdown with 300 numbered
// equations (each labelled, many referred to further on), 4,200 inline formulas and ordinary
// paragraphs under 60 sections. Generated from a fixed seed, so every run measures the same text.

import { seeded } from './reference-document';

/** What the large document holds. */
export const LARGE_COUNTS = {
  numberedEquations: 300,
  inlineFormulas: 4200,
  sections: 60,
  /** Paragraphs in all, with and without formulas. */
  paragraphs: 2900,
} as const;

const WORDS = (
  'the of a and in manifold operator bounded sequence converges uniformly whenever estimate holds ' +
  'for every measure space we consider kernel spectral gap energy functional minimiser under ' +
  'mild assumptions on growth regularity compactness argument shows that this bound is sharp ' +
  'in general although numerical experiments suggest faster decay rates random walk graph ' +
  'Laplacian eigenvalue perturbation stable scheme discretisation error step size mesh'
).split(' ');

const INLINE = [
  'x_{%}^2', '\\alpha_{%} + \\beta', 'f(x) = \\int_0^{%} g(t)\\,dt', '\\lVert u_{%} \\rVert_{L^2}', 'n \\to \\infty',
  '\\mathbb{E}[X_{%}]', 'O(n^{%} \\log n)', '\\lambda_{%}(G)', '\\nabla \\cdot v = %', 'p \\in (1, %)',
  '\\sum_{k=1}^{%} a_k', 'h^{-%}', '\\langle u, v_{%} \\rangle', '\\varepsilon_{%} > 0',
];

const BODIES = [
  '\\int_{\\Omega} |\\nabla u_{%}|^2 \\,dx \\le C \\int_{\\Omega} f^2 \\,dx',
  '\\sum_{n=1}^{\\infty} \\frac{1}{n^{%}} = \\zeta(%)',
  'u_{%}(x) = \\int K(x - y) f(y) \\,dy',
  '\\frac{\\partial u}{\\partial t} - \\Delta u = % \\quad \\text{in } \\Omega',
  '\\lVert e_h \\rVert \\le C h^{p+%} \\lvert u \\rvert_{H^{p+1}}',
];

/** Generates the document; the same text on every call. */
export function generateLargeDocument(): string {
  const random = seeded(20261215);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
  const fill = (template: string): string => template.replaceAll('%', String(1 + Math.floor(random() * 9)));
  const sentence = (length: number): string => {
    const words = Array.from({ length }, () => pick(WORDS));
    words[0] = words[0][0].toUpperCase() + words[0].slice(1);
    return words.join(' ') + '.';
  };
  const c = LARGE_COUNTS;
  const labels: string[] = [];
  let inline = 0;
  let equations = 0;
  let paragraphs = 0;
  // Formulas per paragraph so that the paragraphs carry every formula; references to equations
  // count as formulas.
  const perParagraph = c.inlineFormulas / c.paragraphs;
  let owed = 0;

  const paragraph = (): string => {
    paragraphs++;
    owed += perParagraph;
    const sentences = Array.from({ length: 5 }, () => sentence(11 + Math.floor(random() * 11)));
    for (let s = 0; owed >= 1 && inline < c.inlineFormulas; s++) {
      const i = s % sentences.length;
      const formula = labels.length > 0 && random() < 0.07 ? `\\eqref{${pick(labels)}}` : fill(pick(INLINE));
      sentences[i] = sentences[i].replace(/\.$/, ` with $${formula}$.`);
      inline++;
      owed--;
    }
    return sentences.join(' ');
  };

  const out: string[] = ['# Spectral estimates on large meshes\n'];
  const equationsPerSection = c.numberedEquations / c.sections;
  const paragraphsPerSection = c.paragraphs / c.sections;
  for (let section = 1; section <= c.sections; section++) {
    out.push(`## ${section}. ${sentence(4).slice(0, -1)}\n`);
    for (let p = 0; p < paragraphsPerSection; p++) {
      out.push(paragraph() + '\n');
      if (p % Math.floor(paragraphsPerSection / equationsPerSection) === 2 && equations < section * equationsPerSection) {
        const label = `eq:n${equations++}`;
        labels.push(label);
        out.push(`\\begin{equation}\\label{${label}}\n${fill(pick(BODIES))}\n\\end{equation}\n`);
      }
    }
  }
  while (paragraphs < c.paragraphs) out.push(paragraph() + '\n');
  if (equations !== c.numberedEquations || inline !== c.inlineFormulas) {
    throw new Error(`the large document has ${equations} equations and ${inline} formulas`);
  }
  return out.join('\n');
}

let cached: string | null = null;

/** The large document, generated once per process. */
export function largeDocument(): string {
  cached ??= generateLargeDocument();
  return cached;
}
