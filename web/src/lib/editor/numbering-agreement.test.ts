// @vitest-environment jsdom
// What the preview shows as math, and the numbers and references the analysis gives, agree.
import { describe, expect, it } from 'vitest';
import { analyzeEquations } from '../document/math/numbering';
import { PreviewRenderer } from './preview';
import { previewPlugins } from './preview-plugins';
import { analyzeDocument } from '../document/science/analysis';

const render = (markdown: string) => {
  const holder = document.createElement('div');
  holder.innerHTML = new PreviewRenderer(previewPlugins()).render(markdown);
  return holder;
};

describe('display math inside inline code', () => {
  it.each([
    ['dollars', 'Text `$$x$$` more'],
    ['an environment', 'Text `\\begin{equation}x\\end{equation}` more'],
    ['a code span that opens the paragraph', '`$$x$$` more'],
    ['a longer run', 'Text `` a ` $$x$$ `` more'],
  ])('stays code, in one paragraph: %s', (_, markdown) => {
    const holder = render(markdown);
    expect(holder.querySelectorAll('[data-tex]')).toHaveLength(0);
    expect([...holder.children].map((child) => child.tagName)).toEqual(['P']);
    expect(holder.querySelector('code')).not.toBeNull();
  });

  it('still cuts the paragraph where display math stands after the code span', () => {
    const holder = render('Text `code` and\n$$x$$');
    expect(holder.querySelectorAll('[data-tex]')).toHaveLength(1);
  });
});

describe('a table with no blank line after it', () => {
  it.each([
    ['an environment', '| a |\n|---|\n| 1 |\n\\begin{equation}\\label{e}\nx\n\\end{equation}\n\nSee $\\eqref{e}$.'],
    ['dollars', '| a | b |\n| - | - |\n| 1 | 2 |\n$$x \\label{e}$$\n\nSee $\\eqref{e}$.'],
  ])('ends before display math, which is shown and numbered: %s', (_, markdown) => {
    const holder = render(markdown);
    expect(holder.querySelector('table')!.textContent).not.toContain('equation');
    expect(holder.querySelector('table')!.textContent).not.toContain('$$');
    expect(holder.querySelectorAll('[data-tex]')).toHaveLength(1);
    expect([...analyzeEquations(markdown).labels]).toEqual([['e', '(1)']]);
  });
});

describe('citations inside math', () => {
  it.each([
    ['inline math', 'Text $x [@a]$ and [@b].'],
    ['display math', '$$\nx [@a]\n$$\n\nSee [@b].'],
    ['math in a list item', '- item $x [@a]$\n- [@b]'],
  ])('are math, and count as no citation: %s', (_, markdown) => {
    const analysis = analyzeDocument(`${markdown}\n\n[@a]: A\n[@b]: B`);
    expect(analysis.references.map((item) => item.key)).toEqual(['b']);
  });
});
