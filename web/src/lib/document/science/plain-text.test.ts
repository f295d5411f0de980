import { describe, expect, it } from 'vitest';
import { analyzeDocument } from './analysis';
import { resolveReferencesText } from './plain-text';

const doc = (...lines: string[]) => lines.join('\n');
const isBlockStart = (line: string) => /^(#|[-*+] |\d+\. |\||>|```|\$\$)/.test(line);
const plain = (markdown: string, referenceText?: (text: string) => string) =>
  resolveReferencesText(markdown, analyzeDocument(markdown), isBlockStart, referenceText);

describe('plain Markdown for publishing', () => {
  it('puts a caption from below a table above it, numbered', () => {
    expect(plain(doc('| a |', '|---|', '| 1 |', '', 'Table: Sizes [@r] {#t}', 'after', '[@r]: Ref.'))).toBe(
      doc('*Table 1: Sizes [1]*', '', '| a |', '|---|', '| 1 |', '', 'after', '', '## References', '', '1. Ref.', ''),
    );
  });

  it('writes figures with their numbered captions', () => {
    expect(plain(doc('![A cat](cat.png){#f}', '![](dog.png){#g}'))).toBe(
      doc('![A cat](cat.png)', '*Figure 1: A cat*', '', '![](dog.png)', '*Figure 2*', ''),
    );
  });

  it.each([
    [doc(':::theorem Main {#m}', 'All is well.', ':::'), doc('', '**Theorem 1** (Main). All is well.', '')],
    [doc(':::lemma', '', '- a list', '', ':::'), doc('', '**Lemma 1**.', '', '- a list', '')],
    [doc(':::proof', 'Obvious.', ':::'), doc('', '*Proof.* Obvious. ∎', '')],
    [doc(':::proof of it', '$$x$$', ':::'), doc('', '*of it.*', '', '$$x$$', '', '∎', '')],
    [doc(':::remark', ':::'), doc('', '**Remark 1**.', '')],
  ])('writes the theorem block %j', (markdown, text) => {
    expect(plain(markdown)).toBe(text);
  });

  it('numbers a theorem after one inside a list item as the preview does, whatever their titles', () => {
    const text = doc('- :::lemma', '  In a list.', '  :::', '', ':::lemma', 'At the top.', ':::', '', 'See [@x].', '', '[@x]: X.');
    expect(plain(text)).toContain('**Lemma 2**. At the top.');
  });

  it('prints citations and cross-references, but not inside code', () => {
    const text = doc('$$a \\label{e}$$', 'See [@e] and [@x], `[@x]`.', '```', '[@x]', '```', ':::', '[@x]: X.');
    expect(plain(text)).toBe(
      doc('$$a \\label{e}$$', 'See Equation (1) and [1], `[@x]`.', '```', '[@x]', '```', '', '', '## References', '', '1. X.', ''),
    );
  });

  it('removes bibliography blocks and passes only BibTeX references through the reference-text function', () => {
    const text = doc('[@a] [@b]', '[@a]: Entry $x$.', '```bibtex', '@misc{b, title={On $y$}}', '```');
    expect(plain(text, (t) => t.replace(/\$/g, '%'))).toBe(
      doc('[1] [2]', '', '## References', '', '1. Entry $x$.', '2. On %y%.', ''),
    );
  });
});

describe('theorems and figures inside list items and quotes, for publishing', () => {
  it('are written out in place with their numbers, and cited by them', () => {
    const text = doc('- :::lemma Key {#l}', '  In a list.', '  :::', '- ![Cat](c.png){#f}', '', '> :::theorem', '> Quoted.', '> :::', '', 'See [@l] and [@f].');
    const analysis = analyzeDocument(text);
    expect(resolveReferencesText(text, analysis, () => false)).toBe(
      doc('- **Lemma 1** (Key).', '  In a list.', '', '- ![Cat](c.png)', '  *Figure 1: Cat*', '', '> **Theorem 1**.', '> Quoted.', '>', '', 'See Lemma 1 and Figure 1.'),
    );
  });
});
