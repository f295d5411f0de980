import { describe, expect, it } from 'vitest';
import type { DocumentAnalysis, ResolvedItem } from '../types';
import {
  citationText,
  findBibliographyBlocks,
  findCitations,
  readReferenceEntry,
  referencesHtml,
  referencesMarkdown,
  scanCitationGroups,
  stripBibliographyBlocks,
} from './citations';

describe('citation groups', () => {
  it.each([
    ['@tide84', [{ key: 'tide84' }]],
    ['@tide84, p. 7', [{ key: 'tide84', locator: 'p. 7' }]],
    ['@a; @b, ch. 2', [{ key: 'a' }, { key: 'b', locator: 'ch. 2' }]],
    [' @thm:main ;@x/y-z.1', [{ key: 'thm:main' }, { key: 'x/y-z.1' }]],
    ['@größe', [{ key: 'größe' }]],
    ['@a; b', null],
    ['@a b', null],
    ['@-a', null],
    ['@', null],
  ])('%j', (content, items) => {
    expect(findCitations(content)).toEqual(items);
  });

  it('finds groups in running text but not links, entries or code', () => {
    const text = 'See [@a], [@b](x), `[@c]`, [@d; e] and [@e, p. 3; @f].';
    expect(scanCitationGroups(text).map((g) => [text.slice(g.start, g.end), g.items.length])).toEqual([
      ['[@a]', 1],
      ['[@e, p. 3; @f]', 2],
    ]);
    expect(scanCitationGroups('[@a]: text')).toEqual([]);
  });

  it('reads reference entry lines as written', () => {
    expect(readReferenceEntry('[@tide84]:  A. Author. *Tides*. ')).toEqual({ key: 'tide84', text: 'A. Author. *Tides*.' });
    expect(readReferenceEntry('[@k]:')).toEqual({ key: 'k', text: '' });
    expect(readReferenceEntry(' [@k]: x')).toBeNull();
    expect(readReferenceEntry('[@k]: `code` text')).toEqual({ key: 'k', text: '`code` text' });
  });
});

describe('printed citations', () => {
  const cite = (number: number, locator?: string): ResolvedItem =>
    locator ? { kind: 'citation', number, anchor: 'ref-x', locator } : { kind: 'citation', number, anchor: 'ref-x' };
  const missing: ResolvedItem = { kind: 'missing', key: 'q' };
  const figure: ResolvedItem = { kind: 'figure', text: 'Figure 2', anchor: 'fig-f' };
  const equation: ResolvedItem = { kind: 'equation', text: 'Equation (3)', anchor: 'eq-e' };

  it.each([
    [[cite(1)], '[1]'],
    [[cite(1), cite(3)], '[1, 3]'],
    [[cite(2, 'p. 7'), cite(4)], '[2, p. 7; 4]'],
    [[missing], '[?]'],
    [[cite(1), missing], '[1, ?]'],
    [[figure], 'Figure 2'],
    [[figure, equation], 'Figure 2, Equation (3)'],
    [[figure, cite(1, 'p. 2'), missing], 'Figure 2, [1, p. 2], [?]'],
  ])('%j prints %j', (items, text) => {
    expect(citationText(items)).toBe(text);
  });
});

describe('bibliography blocks and the reference list', () => {
  const doc = 'a\n```bibtex\n@misc{x}\n```\nb\n~~~~ bib \n@misc{y}\n~~~~\n```bib\n@misc{z}';

  it('finds and removes the blocks', () => {
    expect(findBibliographyBlocks(doc)).toEqual([
      { start: 1, end: 3, body: '@misc{x}' },
      { start: 5, end: 7, body: '@misc{y}' },
      { start: 8, end: 9, body: '@misc{z}' },
    ]);
    expect(stripBibliographyBlocks(doc)).toBe('a\nb');
    expect(findBibliographyBlocks('```bibtexx\n@misc{x}\n```')).toEqual([]);
  });

  const analysis = {
    references: [
      { key: 'a:1', number: 1, text: 'First *one*.' },
      { key: 'b', number: 2, text: 'Second.' },
    ],
  } as DocumentAnalysis;

  it('writes the reference list as Markdown and as the preview section', () => {
    expect(referencesMarkdown(analysis)).toBe('## References\n\n1. First *one*.\n2. Second.\n');
    expect(referencesHtml(analysis, (t) => `<i>${t}</i>`)).toBe(
      '<section class="references" data-source=""><h2>References</h2><ol>' +
        '<li id="ref-a:1" value="1"><i>First *one*.</i></li><li id="ref-b" value="2"><i>Second.</i></li></ol></section>',
    );
    const none = { references: [] } as unknown as DocumentAnalysis;
    expect(referencesMarkdown(none)).toBe('');
    expect(referencesHtml(none, (t) => t)).toBe('');
  });
});
