import { describe, expect, it } from 'vitest';
import { documentNameWithExtension, fullPathOf, isAtOrUnder, remapPath } from './folder-paths';

describe('paths under a renamed or deleted item', () => {
  it.each([
    ['docs', 'docs', true],
    ['docs/a.md', 'docs', true],
    ['docs2/a.md', 'docs', false],
    ['doc', 'docs', false],
    ['x/docs/a.md', 'docs', false],
  ])('%s is at or under %s: %s', (path, item, expected) => expect(isAtOrUnder(path, item)).toBe(expected));

  it.each([
    ['docs', 'notes'],
    ['docs/sub/x.md', 'notes/sub/x.md'],
    ['docs2/x.md', 'docs2/x.md'],
    ['other.md', 'other.md'],
  ])('renaming docs to notes moves %s to %s', (path, moved) => expect(remapPath(path, 'docs', 'notes')).toBe(moved));
});

describe('full paths', () => {
  it.each([
    ['/home/ada/book', 'notes/a.md', '/home/ada/book/notes/a.md'],
    ['/home/ada/book/', 'a.md', '/home/ada/book/a.md'],
    ['C:\\Users\\ada\\book', 'notes/a.md', 'C:\\Users\\ada\\book\\notes\\a.md'],
    ['C:\\Users\\ada\\book\\', 'notes/a.md', 'C:\\Users\\ada\\book\\notes\\a.md'],
    ['C:/mixed\\root', 'a/b.md', 'C:/mixed\\root/a/b.md'],
  ])('%s with %s is %s', (root, rel, full) => expect(fullPathOf(root, rel)).toBe(full));
});

describe('names of new documents', () => {
  it.each([
    ['plan', 'plan.md'],
    ['plan.txt', 'plan.txt'],
    ['x.', 'x..md'],
    ['notes.v2', 'notes.v2'],
    ['résumé.tex', 'résumé.tex'],
    ['a.b-c', 'a.b-c.md'],
  ])('%s is created as %s', (typed, created) => expect(documentNameWithExtension(typed)).toBe(created));
});
