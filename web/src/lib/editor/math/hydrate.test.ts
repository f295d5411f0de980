// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { cachedEquationCount, hydrateEquations, parsedEquationCount, showCachedEquations } from './hydrate';
import { setMathJaxLoader, type MathJaxObject } from './mathjax';
import { EquationScope } from '../../document/math/placeholders';
import { findMathSpans } from '../../document/math/spans';
import { startNodeMathJax } from './testing/node-mathjax';

// Real MathJax in Node, counting the formulas it is asked to typeset (preambles included).
const typeset: string[] = [];
beforeAll(async () => {
  setMathJaxLoader(async () => {
    const real = await startNodeMathJax();
    const counting = Object.create(real) as MathJaxObject;
    counting.tex2svgPromise = (tex, options) => {
      typeset.push(tex);
      return real.tex2svgPromise(tex, options);
    };
    return counting;
  });
  // Starting MathJax takes seconds on a busy machine: do it once, before the tests' own clocks run.
  await startNodeMathJax();
}, 120_000);
beforeEach(() => {
  typeset.length = 0;
});

// The preview's way of writing placeholders: every span replaced in the document's scope.
function preview(markdown: string): HTMLElement {
  const root = document.createElement('div');
  const scope = new EquationScope();
  root.innerHTML = scope.run(markdown, () => findMathSpans(markdown, scope.placeholderHtml));
  document.body.replaceChildren(root);
  return root;
}

describe('hydrating equations', () => {
  it('typesets each placeholder and attaches its number', async () => {
    const root = preview('$$E = mc^2 \\label{e}$$ and $x_1$ see $\\eqref{e}$');
    await hydrateEquations(root, (svg) => svg);
    const [block, inline] = root.querySelectorAll<HTMLElement>('.mjx-eq');
    expect(block.id).toBe('eq-e');
    expect(block.hasAttribute('data-pending')).toBe(false);
    // The display picture has a box of its own beside the number; an inline picture has none.
    expect(block.querySelector(':scope > .mjx-eq-body > svg')).not.toBeNull();
    expect(block.querySelector(':scope > .mjx-eq-number')?.textContent).toBe('(1)');
    expect(inline.querySelector(':scope > svg')).not.toBeNull();
    expect(inline.querySelector('.mjx-eq-body')).toBeNull();
    expect(inline.querySelector('.mjx-eq-number')).toBeNull();
    expect(root.querySelector('a.eq-ref')?.textContent).toBe('(1)');
  });

  it('lines row numbers up with the rows and gives labelled rows their ids', async () => {
    const root = preview('\\begin{align} a \\label{r1} \\\\ b \\notag \\\\ c \\label{r3} \\end{align}');
    await hydrateEquations(root, (svg) => svg);
    const numbers = [...root.querySelectorAll<HTMLElement>('.mjx-eq-number')];
    expect(numbers.map((n) => [n.textContent, n.id, n.dataset.row])).toEqual([
      ['(1)', 'eq-r1', 'true'],
      ['(2)', 'eq-r3', 'true'],
    ]);
    const tops = numbers.map((n) => parseFloat(n.style.top));
    expect(tops[0]).toBeGreaterThan(0);
    expect(tops[1]).toBeGreaterThan(tops[0]);
    expect(tops[1]).toBeLessThan(100);
  });

  it('re-uses pictures when only the numbering changes and typesets only an edited formula', async () => {
    const before = '$$p \\label{p}$$\n$$q = \\eqref{p}$$\n$$r$$';
    await hydrateEquations(preview(before), (svg) => svg);
    typeset.length = 0;
    const root = preview('$$o \\label{o}$$\n' + before);
    await hydrateEquations(root, (svg) => svg);
    // The new equation and the one that cites a number that moved are typeset; the rest come from the cache.
    expect(typeset).toEqual(['o', 'q = \\mathrm{(2)}']);
    expect([...root.querySelectorAll('.mjx-eq-number')].map((n) => n.textContent)).toEqual(['(1)', '(2)']);
  });

  it('shows the error in place of a broken equation and still renders the others', async () => {
    const root = preview('$\\frac{1}{$ then $y$');
    await hydrateEquations(root, (svg) => svg);
    const [broken, fine] = root.querySelectorAll<HTMLElement>('.mjx-eq');
    expect(broken.textContent).toBe('Missing close brace in `\\frac{1}{`');
    expect(broken.dataset.error).toBe('true');
    expect(broken.hasAttribute('data-pending')).toBe(false);
    expect(fine.querySelector('svg')).not.toBeNull();
  });

  it('shows a broken definitions block on every equation of the document', async () => {
    const root = preview('$$\\newcommand{\\R}[x]{\\mathbb{R}}$$ $a$ $b$');
    await hydrateEquations(root, (svg) => svg);
    const texts = [...root.querySelectorAll('.mjx-eq')].map((e) => e.textContent);
    expect(texts).toEqual([
      "error in the document's macro definitions: Illegal number of parameters specified in \\newcommand",
      "error in the document's macro definitions: Illegal number of parameters specified in \\newcommand",
    ]);
  });

  it('leaves elements that left the page alone', async () => {
    const root = preview('$z_{left}$');
    const element = root.querySelector('.mjx-eq')!;
    const done = hydrateEquations(root, (svg) => svg);
    element.remove();
    await done;
    expect(element.hasAttribute('data-pending')).toBe(true);
    expect(element.innerHTML).toBe('');
  });

  it('keeps the pictures most recently used within a budget, so drafts typed in a formula do not pile up', async () => {
    // Each picture is made a mebibyte large: the budget holds a handful of them.
    const large = (svg: string) => svg.replace('</svg>', `<!--${'x'.repeat(1024 * 1024)}--></svg>`);
    for (let draft = 1; draft <= 12; draft++) await hydrateEquations(preview(`$d_{${draft}}$`), large);
    expect(cachedEquationCount()).toBeLessThanOrEqual(8);
    typeset.length = 0;
    await hydrateEquations(preview('$d_{12}$ $d_{1}$'), large);
    // The newest draft is still kept; the oldest was let go and is typeset again.
    expect(typeset).toEqual(['d_{1}']);
  });

  it('keeps only the pictures inserted last parsed, and parses a picture again when it is shown next', async () => {
    // Pictures of 300 KiB: a mebibyte of parsed pictures holds three of them.
    const large = (svg: string) => svg.replace('</svg>', `<!--${'p'.repeat(300 * 1024)}--></svg>`);
    for (let n = 1; n <= 6; n++) await hydrateEquations(preview(`$p_{${n}}$`), large);
    expect(parsedEquationCount()).toBeLessThanOrEqual(3);
    typeset.length = 0;
    // The first one's text is still kept, its parse is not: it is shown at once all the same.
    const root = preview('$p_{1}$');
    showCachedEquations(root);
    const element = root.querySelector<HTMLElement>('.mjx-eq')!;
    expect(element.hasAttribute('data-pending')).toBe(false);
    expect(element.querySelector(':scope > svg')).not.toBeNull();
    expect(typeset).toEqual([]);
    expect(parsedEquationCount()).toBeLessThanOrEqual(3);
  });

  it('typesets the equations in view first, then the rest in document order', async () => {
    const root = preview('$a_1$ $a_2$ $a_3$ $a_4$');
    const elements = [...root.querySelectorAll<HTMLElement>('.mjx-eq')];
    // jsdom lays nothing out: the third equation is placed in the window, the others below it.
    elements.forEach((element, i) => {
      const top = i === 2 ? 10 : window.innerHeight + 100 * i;
      element.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: top, width: 20, height: 10 });
    });
    await hydrateEquations(root, (svg) => svg);
    expect(typeset).toEqual(['a_3', 'a_1', 'a_2', 'a_4']);
    expect(elements.every((element) => element.querySelector('svg') && !element.hasAttribute('data-pending'))).toBe(true);
  });

  it('passes every picture through the sanitizer', async () => {
    const root = preview('$w$');
    await hydrateEquations(root, () => '<svg data-clean="yes"></svg>');
    expect(root.querySelector('svg')?.getAttribute('data-clean')).toBe('yes');
  });

  it('fills at once the placeholders whose pictures are typeset, as typesetting them would, and leaves the others', async () => {
    const text = '$$k \\label{k}$$ and $m_1$ see $\\eqref{k}$';
    const typesetRoot = preview(text);
    await hydrateEquations(typesetRoot, (svg) => svg);
    const done = typesetRoot.innerHTML;
    typeset.length = 0;
    const root = preview(text + ' and $m_{new}$');
    showCachedEquations(root);
    const [display, inline, fresh] = root.querySelectorAll<HTMLElement>('.mjx-eq');
    expect([display, inline].map((element) => element.hasAttribute('data-pending'))).toEqual([false, false]);
    expect(fresh.hasAttribute('data-pending')).toBe(true);
    expect(typeset).toEqual([]);
    expect(root.innerHTML.startsWith(done.slice(0, done.lastIndexOf('</a>')))).toBe(true);
    await hydrateEquations(root, (svg) => svg);
    expect(typeset).toEqual(['m_{new}']);
  });

  it('fills and typesets only in the elements named, each of them included', async () => {
    const root = preview('$n_{one}$ $n_{two}$ $n_{three}$');
    const [first, second, third] = root.querySelectorAll<HTMLElement>('.mjx-eq');
    // A block that holds a placeholder, and a placeholder that is a block itself.
    const block = document.createElement('p');
    root.insertBefore(block, second);
    block.append(second);
    await hydrateEquations([block, third], (svg) => svg);
    expect(typeset.sort()).toEqual(['n_{three}', 'n_{two}']);
    expect([first, second, third].map((element) => element.hasAttribute('data-pending'))).toEqual([true, false, false]);
    const again = preview('$n_{one}$ $n_{two}$ $n_{three}$');
    const [one, two] = again.querySelectorAll<HTMLElement>('.mjx-eq');
    showCachedEquations([two]);
    expect([one, two].map((element) => element.hasAttribute('data-pending'))).toEqual([true, false]);
  });

  it('stops once a newer hydration takes over, and that one typesets what was left', async () => {
    const root = preview('$o_1$ $o_2$ $o_3$ $o_4$');
    let current = true;
    const sanitize = (svg: string) => {
      // A newer hydration begins after the first picture.
      current = false;
      return svg;
    };
    await hydrateEquations(root, sanitize, () => current);
    expect(typeset).toEqual(['o_1']);
    await hydrateEquations(root, (svg) => svg);
    expect(typeset).toEqual(['o_1', 'o_2', 'o_3', 'o_4']);
    expect(root.querySelectorAll('[data-pending]')).toHaveLength(0);
  });
});
