// The post HTML builder with a picture for every equation and block, as the second build of a
// publish sees it: on a plain 5,000-line document with 200 equations, and on the reference
// scientific document.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import { collectEquations, equationKey } from '../../web/src/lib/document/math/numbering';
import { analyzeDocument } from '../../web/src/lib/document/science/analysis';
import { blockImageKey, buildPublishHtml, type BlockImageOptions } from '../../web/src/lib/publish/post-html';

// 5,000 lines: sections of paragraphs, lists, quotes, code and tables, with 100 inline and 100
// display equations spread through them.
function plainDocument(): string {
  const lines: string[] = ['# A long post', ''];
  for (let section = 0; lines.length < 4990; section++) {
    lines.push(`## Section ${section}`, '');
    const inline = section % 2 === 0 ? `$a_${section} + b$` : 'no formula';
    lines.push(`Some **bold** text, a [link](https://example.com/${section}) and \`code\` with ${inline} inline.`);
    lines.push('A second line of the same paragraph, long enough to look like prose in a real post.', '');
    if (section % 2 === 1) lines.push(`$$\\int_0^${section} f(x)\\,dx = F(${section}) \\label{eq:${section}}$$`, '');
    lines.push('- first item', '- second item', '    1. nested', '    2. nested again', '- third item', '');
    lines.push('> a quoted line', '> and another', '');
    if (section % 5 === 0) lines.push('```python', 'def f(x):', '    return x * 2', '```', '');
    if (section % 7 === 0) lines.push('| a | b |', '|---|--:|', '| 1 | 2 |', '| 3 | 4 |', '');
    if (section % 2 === 1) lines.push(`See equation $\\eqref{eq:${section}}$ for details.`, '');
  }
  return lines.slice(0, 5000).join('\n');
}

const picture = { url: 'https://cdn.example/p.png', width: 300, height: 40 };

function inputs(text: string) {
  const references = analyzeDocument(text).references.map((reference) => reference.text);
  const equations = new Map(collectEquations(text, references).map((equation) => [equationKey(equation), picture]));
  const options: BlockImageOptions = { code: 'light', tables: 'light', diagrams: true, map: new Map() };
  for (const block of buildPublishHtml(text, new Map(), equations, options, { platform: 'medium' }).pendingBlocks) {
    const key = blockImageKey(block, options);
    if (key) options.map.set(key, picture);
  }
  return { text, equations, options };
}

for (const [name, doc] of [['plain document', plainDocument()], ['reference document', referenceDocument()]] as const) {
  const { text, equations, options } = inputs(doc);
  describe(`buildPublishHtml, ${name} (${text.split('\n').length} lines, ${equations.size} distinct equations)`, () => {
    for (const platform of ['medium', 'wordpress', 'ghost'] as const) {
      bench(platform, () => {
        buildPublishHtml(text, new Map(), equations, options, { platform, title: 'Reference' });
      }, { time: 2000, warmupIterations: 10 });
    }
  });
}
