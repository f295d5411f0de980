import { describe, expect, it } from 'vitest';
import {
  entryList,
  entryScalar,
  findFrontMatterEntry,
  hasFrontMatterField,
  joinFrontMatter,
  quoteScalar,
  readFrontMatterFields,
  splitFrontMatter,
  splitOutsideQuotes,
  unquoteScalar,
  updateFrontMatter,
} from './frontmatter';

// Varied blocks that must come back byte for byte when nothing is changed.
const SAMPLES = [
  '---\ntitle: A\n---\n',
  '---\ntitle: A\n---\nBody text.\n',
  '---\ntitle: A\n---\n\n\nBody after two blank lines.',
  '---\ntitle: A\n---\n  \t\n\nBody after blank lines with spaces.',
  '---\r\ntitle: Windows\r\ntags: [a, b]\r\n---\r\n\r\nBody\r\n',
  "---\ntitle: 'It''s quoted'\n---\nx",
  '---\ntitle: "Escaped \\"quote\\" and \\\\ backslash"\n---\nx',
  '---\n# a leading comment\ntitle: A # trailing comment\n---\nx',
  '---\ntitle: A\n\n# comment between\n\ntags:\n  - one\n  - two\n---\nx',
  '---\ntags:\n- margin item\n- another\n---\nx',
  '---\ndescription: >\n  folded text\n  over lines\n\n  second paragraph\ntitle: T\n---\nx',
  '---\nsummary: |-\n    literal\n      indented\n---\nx',
  '---\nauthor:\n  name: Ada\n  email: ada@example.org\ntitle: Nested\n---\nx',
  '---\ntitle: Colon: inside\nother.key-1: v\n---\nx',
  '---\ncover_image: /img/a.png\ncanonical: https://example.org/a\n---\nx',
  '---\ndraft: yes\n---\nx',
  '---\ndraft: maybe\n---\nx',
  '---\ntitle:\n---\nx',
  '---\ntitle: multi\n  line plain\n  scalar\n---\nx',
  '---\ntags: "a, b", c\n---\nx',
  '---\ntags: []\n---\nx',
  '---\ntitle: Ünïcödé — title\nkéy: value\n---\nx',
  '---\n_private: 1\ntitle: under\n---\nx',
  '---\ntitle: trailing spaces   \n---\nx',
  '---\nthumbnail: "./t.png"\ncanonicalURL: https://a.example/b\ncanonicalUrl: second\n---\nx',
  '---\nlist:\n  - a\n  -\n  - c\ntitle: T\n---\nx',
  '---\ntitle: "unterminated\n---\nx',
  '---\nkey_only:\n# comment\n  continued after comment\n---\nx',
  '---\ntitle: Tabs\there\n\t\n---\nx',
];

describe('splitFrontMatter and joinFrontMatter', () => {
  it.each(SAMPLES)('writes an untouched block back byte for byte: %j', (text) => {
    const { frontmatter, body } = splitFrontMatter(text);
    expect(frontmatter).not.toBeNull();
    expect(joinFrontMatter(frontmatter, body)).toBe(text);
  });

  it.each([
    ['---   \ntitle: A\n...\nx', '---\ntitle: A\n---\nx'],
    ['---\ntitle: A\n--- \t\n\nlast', '---\ntitle: A\n---\n\nlast'],
    ['---\ntitle: A\n---', '---\ntitle: A\n---\n'],
  ])('writes the fences of %j in the one canonical form', (text, written) => {
    const { frontmatter, body } = splitFrontMatter(text);
    expect(joinFrontMatter(frontmatter, body)).toBe(written);
  });

  it('splits a block with one entry and an empty body', () => {
    const { frontmatter, body } = splitFrontMatter('---\ntitle: A\n---');
    expect(frontmatter?.entries).toEqual([{ key: 'title', lines: ['title: A'] }]);
    expect(body).toBe('');
  });

  it.each([
    ['no closing line', '---\ntitle: A\n'],
    ['a line without a colon', '---\nsome words\n---\n'],
    ['text after the opening dashes', '--- more\ntitle: A\n---\n'],
    ['not at the very start', '\n---\ntitle: A\n---\n'],
    ['no keyed entry', '---\n# only a comment\n---\n'],
    ['continuation before any key', '---\n  indented\ntitle: A\n---\n'],
  ])('is all body with %s', (_name, text) => {
    expect(splitFrontMatter(text)).toEqual({ frontmatter: null, body: text });
  });

  it('keeps the gap apart from the body', () => {
    const { frontmatter, body } = splitFrontMatter('---\ntitle: A\n---\n \n\t\nBody\n\nmore');
    expect(frontmatter?.gap).toBe(' \n\t\n');
    expect(body).toBe('Body\n\nmore');
  });

  it('merges comments that stand between a key and its continuation into the key', () => {
    const { frontmatter } = splitFrontMatter('---\ntags:\n# note\n  - a\n---\n');
    expect(frontmatter?.entries).toEqual([{ key: 'tags', lines: ['tags:', '# note', '  - a'] }]);
  });
});

describe('reading values', () => {
  it.each([
    ['  plain  ', 'plain'],
    ['plain # comment', 'plain'],
    ['a#b', 'a#b'],
    ['# all comment', ''],
    ['"with \\"escape\\" \\n and \\t"', 'with "escape" \n and \t'],
    ['"unterminated', 'unterminated'],
    ["'it''s'", "it's"],
    ["'stops' here", 'stops'],
  ])('unquoteScalar(%j) is %j', (raw, expected) => {
    expect(unquoteScalar(raw)).toBe(expected);
  });

  it('splits outside quotes only', () => {
    expect(splitOutsideQuotes('a, "b, c", \'d,e\'')).toEqual(['a', ' "b, c"', " 'd,e'"]);
    expect(splitOutsideQuotes('"a\\", b", c')).toEqual(['"a\\", b"', ' c']);
    expect(splitOutsideQuotes('single')).toEqual(['single']);
  });

  it.each([
    ['tags: a, b', ['a', 'b']],
    ['tags: [a, "b, with comma"]', ['a', 'b, with comma']],
    ['tags:\n  - one\n  - "two"', ['one', 'two']],
    ['tags: [a, , b', ['a', 'b']],
    ['tags: []', []],
    ['tags: solo', ['solo']],
  ])('reads the tags of %j', (block, tags) => {
    const { frontmatter } = splitFrontMatter(`---\n${block}\n---\n`);
    expect(entryList(findFrontMatterEntry(frontmatter, ['tags'])!)).toEqual(tags);
  });

  it('reads the five fields from their first entries', () => {
    const { frontmatter } = splitFrontMatter(
      '---\ntitle: "First"\ntitle: Second\ncover_image: /c.png\ndraft: Off\ncanonicalURL: https://a.example/p\ntags:\n---\n',
    );
    expect(readFrontMatterFields(frontmatter)).toEqual({
      title: 'First',
      cover: '/c.png',
      draft: false,
      canonicalUrl: 'https://a.example/p',
      tags: [],
    });
    expect(readFrontMatterFields(null)).toEqual({});
  });

  it.each([
    ['description: >\n  folded\n  lines\n\n  next', 'folded lines\nnext'],
    ['description: |\n    keep\n      indent\n', 'keep\n  indent'],
    ['description: plain\n  continued\n  text', 'plain continued text'],
    ['description:\n  nested: map', ''],
    ['description:\n  - list', ''],
  ])('reads the scalar of %j', (block, expected) => {
    const { frontmatter } = splitFrontMatter(`---\ntitle: t\n${block}\n---\n`);
    expect(entryScalar(findFrontMatterEntry(frontmatter, ['description'])!)).toBe(expected);
  });

  it('does not take an empty or unknown draft value as a boolean', () => {
    for (const value of ['', 'maybe', '1']) {
      const { frontmatter } = splitFrontMatter(`---\ntitle: t\ndraft: ${value}\n---\n`);
      expect(readFrontMatterFields(frontmatter).draft).toBeUndefined();
    }
    expect(hasFrontMatterField(splitFrontMatter('---\ndraft: x\n---\n').frontmatter, 'draft')).toBe(true);
  });
});

describe('quoteScalar', () => {
  it.each([
    ['Two words', 'Two words'],
    ['/images/cover.png', '/images/cover.png'],
    ['Title: subtitle', '"Title: subtitle"'],
    ['ends with colon:', '"ends with colon:"'],
    ['a #hash', '"a #hash"'],
    ['true', '"true"'],
    ['NULL', '"NULL"'],
    ['~', '"~"'],
    ['123', '"123"'],
    ['1e5', '"1e5"'],
    ['-3.5', '"-3.5"'],
    ['1_000', '"1_000"'],
    [' leading', '" leading"'],
    ['trailing ', '"trailing "'],
    ['say "hi"', '"say \\"hi\\""'],
    ['back\\slash', '"back\\\\slash"'],
    ['line\nbreak\ttab', '"line\\nbreak\\ttab"'],
    ['-dash first', '"-dash first"'],
    ['Élan vital', 'Élan vital'],
    ['2024 review', '2024 review'],
  ])('writes %j as %j', (text, written) => {
    expect(quoteScalar(text)).toBe(written);
  });

  it('quotes list punctuation only in lists', () => {
    expect(quoteScalar('a, b')).toBe('a, b');
    expect(quoteScalar('a, b', true)).toBe('"a, b"');
    expect(quoteScalar('x[1]', true)).toBe('"x[1]"');
  });
});

describe('updateFrontMatter', () => {
  it('keeps unknown keys, comments and nested lists when the title changes', () => {
    const text = '---\ntitle: Old\n# keep me\nauthor:\n  - Ada\n  - Grace\nlayout: post\n---\n\nBody';
    const { frontmatter, body } = splitFrontMatter(text);
    const updated = updateFrontMatter(frontmatter, { title: 'New: title' });
    expect(joinFrontMatter(updated, body)).toBe(
      '---\ntitle: "New: title"\n# keep me\nauthor:\n  - Ada\n  - Grace\nlayout: post\n---\n\nBody',
    );
  });

  it('leaves an entry that already holds the value untouched', () => {
    const { frontmatter, body } = splitFrontMatter("---\ntitle: 'Same' # note\n---\nx");
    expect(joinFrontMatter(updateFrontMatter(frontmatter, { title: 'Same' }), body)).toBe("---\ntitle: 'Same' # note\n---\nx");
  });

  it('keeps CRLF for every line, new ones included', () => {
    const { frontmatter, body } = splitFrontMatter('---\r\ntitle: A\r\n---\r\nx');
    const updated = updateFrontMatter(frontmatter, { draft: true, canonicalUrl: 'https://a.example/' });
    expect(joinFrontMatter(updated, body)).toBe('---\r\ntitle: A\r\ndraft: true\r\ncanonical_url: https://a.example/\r\n---\r\nx');
  });

  it('creates a new block for a document without one', () => {
    expect(joinFrontMatter(updateFrontMatter(null, { title: 'Hello' }), 'Body')).toBe('---\ntitle: Hello\n---\n\nBody');
  });

  it('writes tags in the block form with the old indentation, or as a flow list', () => {
    const block = splitFrontMatter('---\ntags:\n    - a\n    - b\n---\n');
    expect(updateFrontMatter(block.frontmatter, { tags: ['x', 'y, z'] })!.entries[0].lines).toEqual([
      'tags:',
      '    - x',
      '    - y, z',
    ]);
    const flow = splitFrontMatter('---\ntags: a\n---\n');
    expect(updateFrontMatter(flow.frontmatter, { tags: ['x', 'y, z'] })!.entries[0].lines).toEqual(['tags: [x, "y, z"]']);
  });

  it('answers null when removing every field empties the block', () => {
    const { frontmatter, body } = splitFrontMatter('---\ntitle: A\ntags: [b]\ncanonical: c\n---\n\n\nBody');
    const updated = updateFrontMatter(frontmatter, { title: null, tags: null, canonicalUrl: null });
    expect(updated).toBeNull();
    expect(joinFrontMatter(updated, body)).toBe('Body');
  });

  it('removes every entry of all keys of a field and keeps the original untouched', () => {
    const { frontmatter } = splitFrontMatter('---\ncanonical: a\ncanonical_url: b\ntitle: t\n---\n');
    const before = JSON.stringify(frontmatter);
    const updated = updateFrontMatter(frontmatter, { canonicalUrl: null });
    expect(updated!.entries.map((e) => e.key)).toEqual(['title']);
    expect(JSON.stringify(frontmatter)).toBe(before);
  });

  it('keeps the key as written when replacing a value', () => {
    const { frontmatter } = splitFrontMatter('---\ncanonicalURL: old\n---\n');
    expect(updateFrontMatter(frontmatter, { canonicalUrl: 'new' })!.entries[0].lines).toEqual(['canonicalURL: new']);
  });
});
