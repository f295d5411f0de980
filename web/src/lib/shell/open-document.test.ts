import { describe, expect, it } from 'vitest';
import { splitFrontMatter } from '../document/frontmatter';
import {
  baseFolder,
  buildSavedTabs,
  composeDocumentText,
  countWords,
  WordCounter,
  createTab,
  differsFromSaved,
  parseDrafts,
  parseSavedTabs,
  tabDisplayName,
  tabFromFile,
} from './open-document';

describe('records read from files', () => {
  it('takes title, tags and canonical address from the front matter', () => {
    const doc = tabFromFile(
      '/lib/a.md',
      '---\ntitle: Hello\ntags: [a, b]\ncanonical_url: https://x\n---\nBody\n',
      'a.md',
    );
    expect(doc).toMatchObject({
      mode: 'markdown',
      text: 'Body\n',
      title: 'Hello',
      titleTouched: true,
      tags: 'a, b',
      canonicalUrl: 'https://x',
      libraryName: 'a.md',
      dirty: false,
    });
    expect(doc.saved).toContain('title: Hello');
  });

  it('keeps a LaTeX file whole and gives ids that grow', () => {
    const a = tabFromFile('/d/PAPER.TEX', '---\ntitle: x\n---\n\\section{A}', null, { root: '/d', rel: 'PAPER.TEX' });
    const b = createTab();
    expect(a).toMatchObject({ mode: 'latex', frontmatter: null, root: '/d', rel: 'PAPER.TEX' });
    expect(a.text).toBe(a.saved);
    expect(b.id).toBeGreaterThan(a.id);
  });
});

describe('tab names', () => {
  it.each([
    [{ libraryName: 'Notes.md', rel: null, path: '/l/Notes.md', mode: 'markdown' }, 'Notes'],
    [{ libraryName: 'paper.tex', rel: null, path: '/l/paper.tex', mode: 'latex' }, 'paper.tex'],
    [{ libraryName: null, rel: 'a/b/c.md', path: '/r/a/b/c.md', mode: 'markdown' }, 'c.md'],
    [{ libraryName: null, rel: null, path: 'C:\\docs\\x.md', mode: 'markdown' }, 'x.md'],
    [{ libraryName: null, rel: null, path: '', mode: 'latex' }, 'untitled.tex'],
    [{ libraryName: null, rel: null, path: '', mode: 'markdown' }, 'untitled'],
  ] as const)('%j shows as %s', (doc, name) => {
    expect(tabDisplayName(doc)).toBe(name);
  });
});

describe('composing the file text', () => {
  const base = { mode: 'markdown' as const, titleTouched: false, title: '', tags: '', canonicalUrl: '' };

  it('writes the body alone for a folder document without front matter', () => {
    expect(composeDocumentText({ ...base, frontmatter: null, libraryName: null, text: 'x', titleTouched: true, title: 'T' })).toBe('x');
  });

  it('adds a block with the title once a library document title is edited by hand', () => {
    const text = composeDocumentText({ ...base, frontmatter: null, libraryName: 'a.md', text: 'Body', titleTouched: true, title: ' My title ' });
    expect(splitFrontMatter(text).body).toBe('Body');
    expect(text).toMatch(/^---\ntitle: My title\n---\n/);
  });

  it('leaves a library document without front matter alone while nothing was edited', () => {
    expect(composeDocumentText({ ...base, frontmatter: null, libraryName: 'a.md', text: 'Body' })).toBe('Body');
  });

  it('empties keys the block has and never adds keys for empty fields', () => {
    const { frontmatter } = splitFrontMatter('---\ntitle: Old\ntags: [a]\n---\nB');
    const text = composeDocumentText({ ...base, frontmatter, libraryName: null, text: 'B', titleTouched: true, title: '  ', tags: ' , ' });
    expect(text).not.toContain('Old');
    expect(text).not.toContain('canonical');
    expect(text).toContain('tags: []');
  });

  it('does not count line ends as changes', () => {
    expect(differsFromSaved('a\nb\n', 'a\r\nb\r\n')).toBe(false);
    expect(differsFromSaved('a\nb', 'a\rb')).toBe(false);
    expect(differsFromSaved('a\nb', 'a b')).toBe(true);
  });

  it.each([
    ['the same text', 'a\nb', 'a\nb', false],
    ['a letter more', 'a\nbx', 'a\nb', true],
    ['line ends of the saved text only', 'a\nb\n', 'a\r\nb\r\n', false],
    ['line ends of the editor text only', 'a\r\nb', 'a\nb', false],
    ['line ends and a letter', 'a\r\nbx', 'a\nb', true],
    ['a carriage return against a space', 'a\rb', 'a b', true],
  ])('tells %s apart from the saved text as a writer would', (_name, composed, saved, differs) => {
    expect(differsFromSaved(composed, saved)).toBe(differs);
  });
});

describe('small helpers', () => {
  it.each([
    ['', 0],
    ["It's the writer’s well-known 2nd draft.", 6],
    ['héllo wörld 42', 3],
    ['--- ... !!!', 0],
  ])('counts the words of %j as %i', (text, n) => expect(countWords(text)).toBe(n));

  it('counts a text after each of a series of edits as a count of the whole text does', () => {
    const counter = new WordCounter();
    const texts = [
      'One two.\n\nThree four five.\n\n\nsix',
      'One two.\n\nThree four five.\n\n\nsix seven',
      'One two.\n\nThree fo\n\nur five.\n\n\nsix seven',
      'One two.Three fo\n\nur five.\n\n\nsix seven',
      '\n\nOne two.\n\n\n\nOne two.\n\n',
      '',
      'word-\n\n-word it’s\r\n\r\nend',
      // Edits at the very start, before a text that starts a line.
      '\nabc',
      'a b\nabc',
      'x\na b\nabc',
    ];
    for (const text of texts) expect(counter.count(text)).toBe(countWords(text));
  });

  it('cuts the last part of a path for its folder', () => {
    expect(baseFolder('/a/b/c.md')).toBe('/a/b');
    expect(baseFolder('')).toBe('');
  });
});

describe('the stored tab list', () => {
  it('lists library documents and folder files in tab order with the active one', () => {
    const lib = createTab({ libraryName: 'a.md', path: '/l/a.md' });
    const file = createTab({ root: '/r', rel: 'x/y.md', path: '/r/x/y.md' });
    const loose = createTab({ path: '/tmp/z.md' });
    expect(JSON.stringify(buildSavedTabs([lib, loose, file], file))).toBe(
      '{"open":["a.md"],"active":null,"files":[{"root":"/r","rel":"x/y.md"}],"activeFile":{"root":"/r","rel":"x/y.md"}}',
    );
  });

  it('lists a document once though two tabs show it', () => {
    const lib = createTab({ libraryName: 'a.md', path: '/l/a.md' });
    const file = createTab({ root: '/r', rel: 'x/y.md', path: '/r/x/y.md' });
    const saved = buildSavedTabs([lib, file, createTab({ libraryName: 'a.md', path: '/l/a.md' }), createTab({ root: '/r', rel: 'x/y.md', path: '/r/x/y.md' })], lib);
    expect(saved.open).toEqual(['a.md']);
    expect(saved.files).toEqual([{ root: '/r', rel: 'x/y.md' }]);
  });

  it.each([null, 'not json', '[]', '7', '{"open": "a"}'])('reads %j as nothing open', (stored) => {
    expect(parseSavedTabs(stored)).toEqual({ open: [], active: null, files: [], activeFile: null });
  });

  it('keeps only the well-formed entries', () => {
    const stored = JSON.stringify({
      open: ['a.md', 3, 'b.md'],
      active: 5,
      files: [{ root: '/r', rel: 'x.md' }, { root: '/r' }, 'y'],
      activeFile: { root: '/r', rel: 1 },
    });
    expect(parseSavedTabs(stored)).toEqual({
      open: ['a.md', 'b.md'],
      active: null,
      files: [{ root: '/r', rel: 'x.md' }],
      activeFile: null,
    });
  });
});

describe('stored drafts', () => {
  it('reads the list form with defaults for odd fields and drops blank drafts', () => {
    const stored = JSON.stringify({
      drafts: [
        { content: 'a', mode: 'latex', title: 'T', titleTouched: true, tags: 'x' },
        { content: '  \n' },
        { content: 'b', mode: 'rtf', title: 3, titleTouched: 'yes' },
      ],
    });
    expect(parseDrafts(stored)).toEqual([
      { content: 'a', mode: 'latex', title: 'T', titleTouched: true, tags: 'x' },
      { content: 'b', mode: 'markdown', title: '', titleTouched: false, tags: '' },
    ]);
  });

  it('reads the older single-draft form, but not a saved file', () => {
    expect(parseDrafts('{"content":"old"}')).toHaveLength(1);
    expect(parseDrafts('{"content":"old","path":"/x.md"}')).toEqual([]);
    expect(parseDrafts('{broken')).toEqual([]);
    expect(parseDrafts(null)).toEqual([]);
  });
});
