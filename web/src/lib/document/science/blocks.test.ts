import { describe, expect, it } from 'vitest';
import {
  findCaptionedTable,
  readCaptionLine,
  readFigureLine,
  readTheoremOpening,
  splitTableRow,
  tableEnd,
  theoremHeading,
} from './blocks';

describe('block lines', () => {
  it.each([
    [':::theorem', { kind: 'theorem', title: '' }],
    ['::: lemma Bounds for $x$ {#lem:b}', { kind: 'lemma', title: 'Bounds for $x$', label: 'lem:b' }],
    [':::proof\t of the lemma  \t', { kind: 'proof', title: 'of the lemma' }],
    [':::conjecture Big', null],
    [':::theorem2', null],
    [':::Theorem', null],
    ['::theorem', null],
  ])('theorem opening %j', (line, entry) => {
    expect(readTheoremOpening(line)).toEqual(entry);
  });

  it.each([
    [{ kind: 'lemma' as const, title: '', number: '2' }, 'Lemma 2'],
    [{ kind: 'proof' as const, title: '' }, 'Proof'],
  ])('theorem heading of %j', (entry, heading) => {
    expect(theoremHeading(entry)).toBe(heading);
  });

  it.each([
    ['![A cat](img/cat.png){#fig:cat}', { caption: 'A cat', path: 'img/cat.png', label: 'fig:cat' }],
    ['![](x.png){#f}\t ', { caption: '', path: 'x.png', label: 'f' }],
    ['![A cat](img/cat.png)', null],
    ['![A cat](img/cat.png){#a b}', null],
    ['text ![A](x){#f}', null],
  ])('figure line %j', (line, figure) => {
    expect(readFigureLine(line)).toEqual(figure);
  });

  it.each([
    ['Table: Results {#tbl:r}', { caption: 'Results', label: 'tbl:r' }],
    ['table:Results  {#r}\t', { caption: 'Results', label: 'r' }],
    [': Short {#s}', { caption: 'Short', label: 's' }],
    [':: Not {#s}', null],
    ['Table: no label', null],
  ])('caption line %j', (line, caption) => {
    expect(readCaptionLine(line)).toEqual(caption);
  });

  it.each([
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['| a \\| b | c \\|', ['a | b', 'c |']],
    ['|', ['']],
  ])('table row %j', (line, cells) => {
    expect(splitTableRow(line)).toEqual(cells);
  });
});

describe('tables and captions', () => {
  const table = ['| a | b |', '|---|:-:|', '| 1 | 2 |'];

  it('finds where a table ends', () => {
    expect(tableEnd([...table, 'after'], 0)).toBe(3);
    expect(tableEnd([...table, '| more |', '', 'x'], 0)).toBe(4);
    expect(tableEnd(['| a | b |', '|---|'], 0)).toBe(-1);
    expect(tableEnd(['a b', '|---|---|'], 0)).toBe(-1);
    expect(tableEnd(['| a |'], 0)).toBe(-1);
  });

  it.each([
    ['a caption directly above', ['Table: T {#t}', ...table], 0, { tableFrom: 1, tableTo: 4, end: 4 }],
    ['a caption one blank line above', ['Table: T {#t}', '', ...table], 0, { tableFrom: 2, tableTo: 5, end: 5 }],
    ['a caption one blank line below', [...table, '', 'Table: T {#t}'], 0, { tableFrom: 0, tableTo: 3, end: 5 }],
    ['a caption directly below', [...table, 'Table: T {#t}'], 0, null],
    ['a caption two blank lines below', [...table, '', '', 'Table: T {#t}'], 0, null],
    ['a caption two blank lines above', ['Table: T {#t}', '', '', ...table], 0, null],
  ])('%s', (_name, lines, at, expected) => {
    const found = findCaptionedTable(lines, at);
    expect(found && { tableFrom: found.tableFrom, tableTo: found.tableTo, end: found.end }).toEqual(expected);
  });

  it('gives a caption between two tables to the one below it', () => {
    const lines = [...table, '', 'Table: Second {#two}', ...table];
    expect(findCaptionedTable(lines, 0)).toBeNull();
    expect(findCaptionedTable(lines, 4)).toMatchObject({ label: 'two', tableFrom: 5 });
  });
});
