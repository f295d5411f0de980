import { describe, expect, it } from 'vitest';
import {
  MAX_NAME_BYTES,
  MAX_SLUG_LENGTH,
  RENAME_MESSAGES,
  checkDocumentRename,
  fileNameForTitle,
  isUntitledName,
  libraryDisplayName,
  slugify,
  titleFromHeading,
  uniqueName,
} from './docnames';

const bytes = (s: string) => new TextEncoder().encode(s).length;

describe('slugify', () => {
  it.each([
    ["L'été — déjà vu à Noël", 'lete-deja-vu-a-noel'],
    ['  Hello,   World!  ', 'hello-world'],
    ['Don’t panic', 'dont-panic'],
    ['ﬁne ligature and ①', 'fine-ligature-and-1'],
    ['%%% ### ***', ''],
    ['Ελληνικά κείμενα', 'ελληνικα-κειμενα'],
  ])('%j gives %j', (title, slug) => {
    expect(slugify(title)).toBe(slug);
  });

  it('keeps the first 80 letters of one long word', () => {
    expect(slugify('a'.repeat(100))).toBe('a'.repeat(80));
  });

  it('drops the word cut at position 80', () => {
    const title = Array.from({ length: 20 }, (_, i) => `word${i}`).join(' ');
    const slug = slugify(title);
    expect(slug.length).toBeLessThanOrEqual(MAX_SLUG_LENGTH);
    expect(title.toLowerCase().replaceAll(' ', '-').startsWith(slug)).toBe(true);
    expect(slug.endsWith('-')).toBe(false);
    // The next character of the full slug is a hyphen: the last word kept is whole.
    expect(title.toLowerCase().replaceAll(' ', '-')[slug.length]).toBe('-');
  });

  it('keeps a CJK title within the name limit in bytes, with room for the extension', () => {
    const slug = slugify('漢'.repeat(79));
    expect(bytes(`${slug}.tex`)).toBeLessThanOrEqual(MAX_NAME_BYTES);
    expect(slug.length).toBeGreaterThan(0);
  });

  it('never splits a surrogate pair when cutting', () => {
    const slug = slugify('𝒜'.repeat(60)); // 120 code units of letters outside the BMP
    expect(slug.length).toBeLessThanOrEqual(MAX_SLUG_LENGTH);
    expect(slug.length % 2).toBe(0);
    expect(() => encodeURIComponent(slug)).not.toThrow();
  });
});

describe('document names', () => {
  it.each([
    ['My First Post', 'markdown', 'my-first-post.md'],
    ['Proofs', 'latex', 'proofs.tex'],
    ['!!!', 'markdown', 'untitled.md'],
    ['', 'latex', 'untitled.tex'],
  ] as const)('fileNameForTitle(%j, %s) is %j', (title, mode, name) => {
    expect(fileNameForTitle(title, mode)).toBe(name);
  });

  it.each([
    ['untitled.md', true],
    ['Untitled-12.TEX', true],
    ['untitled-.md', false],
    ['untitled.markdown', false],
    ['untitled-2.md.bak', false],
    ['my-untitled.md', false],
  ])('isUntitledName(%j) is %s', (name, expected) => {
    expect(isUntitledName(name)).toBe(expected);
  });

  it.each([
    ['notes.md', 'notes'],
    ['notes.MARKDOWN', 'notes'],
    ['paper.tex', 'paper.tex'],
    ['archive.md.txt', 'archive.md.txt'],
  ])('libraryDisplayName(%j) is %j', (name, shown) => {
    expect(libraryDisplayName(name)).toBe(shown);
  });

  it('finds the first free name without regard to case', () => {
    expect(uniqueName('Notes.md', ['notes.md', 'NOTES-2.md'])).toBe('Notes-3.md');
    expect(uniqueName('fresh.md', ['notes.md'])).toBe('fresh.md');
    expect(uniqueName('README', ['readme'])).toBe('README-2');
    expect(uniqueName('a.b.md', ['a.b.md'])).toBe('a.b-2.md');
  });

  it('keeps a numbered name within the name limit, cutting the stem by whole characters', () => {
    const title = '漢'.repeat(65);
    const name = fileNameForTitle(title, 'latex');
    expect(bytes(name)).toBe(199);
    const second = uniqueName(name, [name]);
    expect(second).toBe(`${'漢'.repeat(64)}-2.tex`);
    expect(bytes(second)).toBeLessThanOrEqual(MAX_NAME_BYTES);
    const taken = [name, ...Array.from({ length: 98 }, (_, i) => uniqueName(name, [name]).replace('-2.', `-${i + 2}.`))];
    expect(uniqueName(name, taken)).toBe(`${'漢'.repeat(64)}-100.tex`);
    // A cut that ends between words leaves no hyphen before the number.
    const words = `${'ab-'.repeat(65)}x.md`;
    expect(uniqueName(words, [words])).toBe(`${'ab-'.repeat(64)}ab-2.md`);
  });
});

describe('checkDocumentRename', () => {
  it.each([
    ['draft', 'old.tex', { name: 'draft.tex' }],
    ['draft', 'old.markdown', { name: 'draft.markdown' }],
    ['draft', 'noext', { name: 'draft.md' }],
    ['  spaced.MD  ', 'old.md', { name: 'spaced.MD' }],
    ['', 'old.md', { error: RENAME_MESSAGES.empty }],
    ['   ', 'old.md', { error: RENAME_MESSAGES.empty }],
    [' .md', 'old.md', { error: RENAME_MESSAGES.dot }],
    ['.hidden', 'old.md', { error: RENAME_MESSAGES.dot }],
    ['a/b', 'old.md', { error: RENAME_MESSAGES.characters }],
    ['tab\there', 'old.md', { error: RENAME_MESSAGES.characters }],
    ['what?', 'old.md', { error: RENAME_MESSAGES.characters }],
    ['x'.repeat(198), 'old.md', { error: RENAME_MESSAGES.tooLong }],
    ['x'.repeat(197), 'old.md', { name: `${'x'.repeat(197)}.md` }],
  ])('checks %j for %j', (typed, old, expected) => {
    expect(checkDocumentRename(typed, old)).toEqual(expected);
  });

  it('names the nine forbidden characters in the message', () => {
    expect(RENAME_MESSAGES.characters).toBe('Names can\'t contain \\ / : * ? " < > |');
  });
});

describe('titleFromHeading', () => {
  it.each([
    ['## Sub\n  # Main \nbody', 'Main'],
    ['#NoSpace\n# Real', 'Real'],
    ['text\r\n# Windows title\r\n', 'Windows title'],
    ['no heading at all', ''],
    ['\t\u00a0# Indented\n', 'Indented'],
    ['#\n# \n# Last', ''],
    ['\n\n   \n\n# After blank lines', 'After blank lines'],
    ['text\r# not a line start\n', ''],
  ])('%j gives %j', (text, title) => {
    expect(titleFromHeading(text)).toBe(title);
  });
});
