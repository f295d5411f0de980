import { describe, expect, it } from 'vitest';
import {
  isPictureName,
  keepUnchangedEntries,
  nameSelectionEnd,
  parentPath,
  rollUpStatuses,
  visibleEntries,
} from './tree-view';
import { statusLetter, type GitStatusWord } from '../shell/git-status';
import { treeEntries } from './testing/fake-folder';

const tree = treeEntries('a/', 'a/b/', 'a/b/c/', 'a/b/c/deep.md', 'a/b/x.md', 'a/y.md', 'z/', 'z/q.md', 'top.md');

describe('visible entries', () => {
  it.each([
    [[], ['a', 'z', 'top.md']],
    [['a'], ['a', 'a/b', 'a/y.md', 'z', 'top.md']],
    [['a', 'a/b'], ['a', 'a/b', 'a/b/c', 'a/b/x.md', 'a/y.md', 'z', 'top.md']],
    // A folder expanded below a collapsed one stays hidden with everything under it.
    [['a/b', 'a/b/c', 'z'], ['a', 'z', 'z/q.md', 'top.md']],
  ])('with %j expanded shows %j', (expanded, shown) => {
    expect(visibleEntries(tree, new Set(expanded)).map((entry) => entry.path)).toEqual(shown);
  });

  it('collapsing a folder hides all its descendants at once while the entries stay', () => {
    const all = new Set(['a', 'a/b', 'a/b/c']);
    expect(visibleEntries(tree, all)).toHaveLength(8);
    all.delete('a');
    expect(visibleEntries(tree, all).map((entry) => entry.path)).toEqual(['a', 'z', 'top.md']);
  });
});

describe('status roll-up', () => {
  const roll = (pairs: [string, GitStatusWord][]) => Object.fromEntries(rollUpStatuses(new Map(pairs)));

  it('marks every ancestor of a file three levels deep', () => {
    expect(roll([['a/b/c/deep.md', 'modified']])).toEqual({ a: 'modified', 'a/b': 'modified', 'a/b/c': 'modified' });
  });

  it.each<[string, [string, GitStatusWord][], Record<string, GitStatusWord>]>([
    ['a conflict elsewhere below outweighs a change', [['a/b/x.md', 'modified'], ['a/y.md', 'conflict']], { a: 'conflict', 'a/b': 'modified' }],
    ['a lighter status after a heavier one leaves it', [['a/y.md', 'modified'], ['a/n.md', 'untracked']], { a: 'modified' }],
    ['on equal weight the first one stays', [['a/d.md', 'deleted'], ['a/n.md', 'added']], { a: 'deleted' }],
    ['files in the root mark nothing', [['top.md', 'conflict']], {}],
  ])('%s', (_, pairs, folders) => expect(roll(pairs)).toEqual(folders));
});

describe('row rules', () => {
  it.each([
    ['a/b/c.md', 'a/b'],
    ['c.md', ''],
  ])('the parent of %s is "%s"', (path, parent) => expect(parentPath(path)).toBe(parent));

  it.each<[GitStatusWord, string]>([
    ['modified', 'M'],
    ['untracked', 'U'],
    ['added', 'A'],
    ['deleted', 'D'],
    ['renamed', 'R'],
    ['conflict', 'C'],
  ])('a %s file shows %s', (status, letter) => expect(statusLetter(status)).toBe(letter));

  it.each([
    ['photo.PNG', true],
    ['scan.tiff', true],
    ['x.Jpeg', true],
    ['notes.md', false],
    ['png', false],
  ])('%s is a picture: %s', (name, picture) => expect(isPictureName(name)).toBe(picture));

  it.each([
    ['untitled.md', 8],
    ['archive.tar.gz', 11],
    ['.profile', 8],
    ['README', 6],
  ])('editing %s selects its first %i characters', (name, end) => expect(nameSelectionEnd(name)).toBe(end));
});

describe('a new listing of the same folder', () => {
  const copy = (entries: typeof tree) => entries.map((entry) => ({ ...entry }));

  it('is the previous list itself when nothing changed', () => {
    expect(keepUnchangedEntries(tree, copy(tree))).toBe(tree);
  });

  it.each([
    ['an entry added', [...copy(tree), { path: 'new.md', name: 'new.md', dir: false, editable: true, depth: 0 }]],
    ['an entry gone', copy(tree).slice(1)],
    ['two entries swapped', [...copy(tree).slice(0, 7), ...copy(tree).slice(7).reverse()]],
    ['an entry changed', copy(tree).map((entry) => (entry.path === 'a/y.md' ? { ...entry, editable: false } : entry))],
  ])('with %s keeps the objects of unchanged entries only', (_, next) => {
    const kept = keepUnchangedEntries(tree, next);
    expect(kept).not.toBe(tree);
    expect(kept).toEqual(next);
    for (const [index, entry] of kept.entries()) {
      const old = tree.find((candidate) => candidate.path === entry.path);
      const unchanged = old !== undefined && JSON.stringify(old) === JSON.stringify(entry);
      expect(entry === old, entry.path).toBe(unchanged);
      expect(entry === next[index]).toBe(!unchanged);
    }
  });
});
