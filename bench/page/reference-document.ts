// The reference scientific document that every page benchmark measures: about 150 KB of Markdown
// with 300 inline and 150 display equations, theorems, figures, captioned tables, 25 code blocks,
// 2 diagrams and a 60-entry BibTeX bibliography cited 80 times. It is generated from a fixed
// seed, so every run and every machine measures the same text.

/** What the reference document holds. */
export const REFERENCE_COUNTS = {
  inlineEquations: 300,
  displayEquations: 150,
  theorems: 24, // 12 numbered blocks, each followed by a proof
  figures: 12,
  tables: 8,
  codeBlocks: 25,
  diagrams: 2,
  bibliographyEntries: 60,
  citations: 80,
  sections: 15,
} as const;

/** A small seeded generator of numbers in [0, 1), so generated texts are the same everywhere. */
export function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = (
  'the of a manifold operator bounded sequence converges uniformly whenever estimate holds ' +
  'for every measure space we consider kernel spectral gap energy functional minimiser under ' +
  'mild assumptions on growth regularity compactness argument shows that this bound is sharp ' +
  'in general although numerical experiments suggest faster decay rates random walk graph ' +
  'Laplacian eigenvalue perturbation stable scheme discretisation error step size mesh'
).split(' ');

const INLINE_MATH = [
  'x_i^2', '\\alpha + \\beta', 'f(x) = \\int_0^x g(t)\\,dt', '\\lVert u \\rVert_{L^2}', 'n \\to \\infty',
  '\\mathbb{E}[X]', 'O(n \\log n)', '\\lambda_1(G)', '\\nabla \\cdot v = 0', 'p \\in (1, \\infty)',
  '\\sum_{k=1}^n a_k', '\\R^d', '\\varepsilon > 0', 'h^{-1}', '\\langle u, v \\rangle',
];

const DISPLAY_BODIES = [
  '\\int_{\\Omega} |\\nabla u|^2 \\,dx \\le C \\int_{\\Omega} f^2 \\,dx',
  '\\sum_{n=1}^{\\infty} \\frac{1}{n^2} = \\frac{\\pi^2}{6}',
  'u(x) = \\int_{\\R^d} K(x - y) f(y) \\,dy',
  '\\mathbb{P}\\left( |S_n - n\\mu| > t \\right) \\le 2 \\exp\\left( -\\frac{t^2}{2 n \\sigma^2} \\right)',
  '\\frac{\\partial u}{\\partial t} - \\Delta u = 0 \\quad \\text{in } \\Omega \\times (0, T)',
  '\\lVert e_h \\rVert \\le C h^{p+1} \\lvert u \\rvert_{H^{p+1}}',
  'A = \\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}, \\qquad \\det A = ad - bc',
];

const CODE_SAMPLES: [string, string][] = [
  ['python', 'import numpy as np\n\ndef solve(A, b, tol=1e-10):\n    """Conjugate gradients."""\n    x = np.zeros_like(b)\n    r = b - A @ x\n    p = r.copy()\n    for _ in range(len(b)):\n        Ap = A @ p\n        alpha = r @ r / (p @ Ap)\n        x += alpha * p\n        r_new = r - alpha * Ap\n        if np.linalg.norm(r_new) < tol:\n            break\n        p = r_new + (r_new @ r_new) / (r @ r) * p\n        r = r_new\n    return x'],
  ['typescript', 'export function mesh(n: number): Float64Array {\n  const points = new Float64Array(n + 1);\n  for (let i = 0; i <= n; i++) points[i] = i / n;\n  return points;\n}'],
  ['rust', 'fn energy(u: &[f64], h: f64) -> f64 {\n    u.windows(2)\n        .map(|w| ((w[1] - w[0]) / h).powi(2) * h)\n        .sum()\n}'],
  ['c', '#include <math.h>\n\ndouble norm2(const double *v, int n) {\n    double s = 0.0;\n    for (int i = 0; i < n; ++i) s += v[i] * v[i];\n    return sqrt(s);\n}'],
  ['bash', 'for h in 0.1 0.05 0.025; do\n  ./solver --mesh "$h" --out "run-$h.csv"\ndone'],
  ['json', '{\n  "mesh": [0.1, 0.05, 0.025],\n  "solver": "cg",\n  "tolerance": 1e-10\n}'],
  ['julia', 'function rk4(f, y, t, h)\n    k1 = f(t, y)\n    k2 = f(t + h/2, y + h/2 * k1)\n    k3 = f(t + h/2, y + h/2 * k2)\n    k4 = f(t + h, y + h * k3)\n    return y + h/6 * (k1 + 2k2 + 2k3 + k4)\nend'],
  ['haskell', 'trapezoid :: (Double -> Double) -> Double -> Double -> Int -> Double\ntrapezoid f a b n = h * (sum (map f inner) + (f a + f b) / 2)\n  where h = (b - a) / fromIntegral n\n        inner = [a + fromIntegral k * h | k <- [1 .. n - 1]]'],
];

const MERMAID = [
  'graph TD\n  A[Model] --> B[Discretisation]\n  B --> C{Stable?}\n  C -->|yes| D[Error estimate]\n  C -->|no| B',
  'sequenceDiagram\n  participant S as Solver\n  participant P as Preconditioner\n  S->>P: apply(r)\n  P-->>S: z\n  S->>S: update x',
];

const THEOREM_KINDS = ['theorem', 'lemma', 'definition', 'proposition', 'corollary', 'remark'];

/** Generates the document; the same text on every call. */
export function generateReferenceDocument(): string {
  const random = seeded(20240517);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
  const sentence = (length: number): string => {
    const words = Array.from({ length }, () => pick(WORDS));
    words[0] = words[0][0].toUpperCase() + words[0].slice(1);
    return words.join(' ') + '.';
  };
  const counts = {
    inline: 0, display: 0, theorems: 0, figures: 0, tables: 0, code: 0, diagrams: 0, citations: 0,
  };
  const c = REFERENCE_COUNTS;
  const keys = Array.from({ length: c.bibliographyEntries }, (_, i) => `ref${String(i + 1).padStart(2, '0')}`);
  const equationLabels: string[] = [];
  const out: string[] = [];

  const paragraph = (inlineMath: number, citations: number): string => {
    const parts: string[] = [];
    for (let s = 0; s < 5; s++) {
      let text = sentence(12 + Math.floor(random() * 10));
      if (s < inlineMath && counts.inline < c.inlineEquations) {
        text = text.replace('.', ` with $${pick(INLINE_MATH)}$.`);
        counts.inline++;
      }
      if (s < citations && counts.citations < c.citations) {
        const key = keys[counts.citations % keys.length];
        text = text.replace(/\.$/, random() < 0.3 ? ` [@${key}, p. ${1 + Math.floor(random() * 300)}].` : ` [@${key}].`);
        counts.citations++;
      }
      parts.push(text);
    }
    if (equationLabels.length > 0 && random() < 0.3) parts.push(`See $\\eqref{${pick(equationLabels)}}$ above.`);
    return parts.join(' ');
  };

  const display = (): string => {
    const n = counts.display++;
    const body = DISPLAY_BODIES[n % DISPLAY_BODIES.length];
    switch (n % 5) {
      case 0:
        equationLabels.push(`eq:e${n}`);
        return `\\begin{equation}\\label{eq:e${n}}\n${body}\n\\end{equation}`;
      case 1:
        return `\\begin{align}\n${body} \\\\\n\\lVert v \\rVert &\\le 1 \\notag \\\\\nw_${n} &= ${n}\n\\end{align}`;
      default:
        return `$$\n${body} + ${n}\n$$`;
    }
  };

  out.push('# Spectral estimates for discretised elliptic problems\n');
  out.push('$$\n\\newcommand{\\R}{\\mathbb{R}}\n$$\n');

  for (let section = 1; section <= c.sections; section++) {
    out.push(`## ${section}. ${sentence(4).slice(0, -1)}\n`);
    for (let block = 0; block < 10; block++) {
      out.push(paragraph(2, 1) + '\n');
      if (counts.display < c.displayEquations) out.push(display() + '\n');
    }
    const theoremsHere = section <= 12 ? 1 : 0;
    for (let t = 0; t < theoremsHere; t++) {
      const kind = THEOREM_KINDS[counts.theorems % THEOREM_KINDS.length];
      const label = `thm-${counts.theorems}`;
      out.push(`:::${kind} ${sentence(3).slice(0, -1)} {#${label}}\n${paragraph(2, 0)}\n:::\n`);
      out.push(`:::proof\nBy [@${label}] and ${sentence(10)}\n:::\n`);
      counts.theorems += 2;
    }
    if (counts.figures < c.figures) {
      const n = ++counts.figures;
      out.push(`![${sentence(6).slice(0, -1)}](figures/figure-${n}.png){#fig-${n}}\n`);
      out.push(`As [@fig-${n}] shows, ${sentence(14)}\n`);
    }
    if (section % 2 === 1 && counts.tables < c.tables) {
      const n = ++counts.tables;
      const rows = Array.from({ length: 6 }, (_, r) => `| ${(0.1 / 2 ** r).toFixed(4)} | ${(random() * 1e-3).toExponential(2)} | ${(1.9 + random() * 0.2).toFixed(2)} | $h^{${r + 1}}$ |`);
      out.push(`Table: Convergence of the scheme, run ${n} {#tbl-${n}}\n\n| $h$ | error | rate | order |\n|---:|---:|:---:|---|\n${rows.join('\n')}\n`);
    }
    for (let k = 0; k < 2 && counts.code < c.codeBlocks; k++) {
      const [language, code] = CODE_SAMPLES[counts.code % CODE_SAMPLES.length];
      out.push('```' + language + '\n' + code + '\n```\n');
      counts.code++;
    }
    if (section % 7 === 3 && counts.diagrams < c.diagrams) {
      out.push('```mermaid\n' + MERMAID[counts.diagrams++] + '\n```\n');
    }
  }
  while (counts.code < c.codeBlocks) {
    const [language, code] = CODE_SAMPLES[counts.code++ % CODE_SAMPLES.length];
    out.push('```' + language + '\n' + code + '\n```\n');
  }
  while (counts.display < c.displayEquations) out.push(paragraph(0, 0) + '\n\n' + display() + '\n');
  while (counts.inline < c.inlineEquations || counts.citations < c.citations) out.push(paragraph(5, 5) + '\n');

  const entries = keys.map((key, i) =>
    `@article{${key},\n  author = {Author${i}, Ann and Writer${i}, Carl},\n  title = {{${sentence(6).slice(0, -1)}}},\n` +
    `  journal = {Journal of ${pick(WORDS)} studies},\n  volume = {${10 + i}},\n  number = {${1 + (i % 4)}},\n` +
    `  pages = {${i * 10 + 1}--${i * 10 + 9}},\n  year = {${1980 + (i % 40)}},\n  month = jan\n}`,
  );
  out.push('```bibtex\n' + entries.join('\n\n') + '\n```\n');

  const made = {
    inline: [counts.inline, c.inlineEquations], display: [counts.display, c.displayEquations],
    theorems: [counts.theorems, c.theorems], figures: [counts.figures, c.figures],
    tables: [counts.tables, c.tables], code: [counts.code, c.codeBlocks],
    diagrams: [counts.diagrams, c.diagrams], citations: [counts.citations, c.citations],
  };
  for (const [what, [got, wanted]] of Object.entries(made)) {
    if (got !== wanted) throw new Error(`the reference document has ${got} ${what}, not ${wanted}`);
  }
  return out.join('\n');
}

let cached: string | null = null;

/** The reference document, generated once per process. */
export function referenceDocument(): string {
  cached ??= generateReferenceDocument();
  return cached;
}
