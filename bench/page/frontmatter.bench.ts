// Split, update and join of the front matter of a 1 MiB document.
import { bench, describe } from 'vitest';
import { joinFrontMatter, readFrontMatterFields, splitFrontMatter, updateFrontMatter } from '../../web/src/lib/document/frontmatter';

const block = [
  '---',
  'title: "A long essay: on everything"',
  '# the tags below are sorted',
  'tags:',
  '  - writing',
  '  - "science, mostly"',
  'cover_image: /img/cover.png',
  'canonical_url: https://example.org/essay',
  'draft: false',
  'author:',
  '  name: Ada',
  '---',
  '',
].join('\n');
const paragraph = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. '.repeat(8) + '\n\n';
const body = paragraph.repeat(Math.ceil((1 << 20) / paragraph.length));
const text = block + body;

describe('front matter of a 1 MiB document', () => {
  bench('split, read, update the title and join', () => {
    const { frontmatter, body: rest } = splitFrontMatter(text);
    readFrontMatterFields(frontmatter);
    const updated = updateFrontMatter(frontmatter, { title: 'A new title', tags: ['writing', 'notes'] });
    const joined = joinFrontMatter(updated, rest);
    // Reading a character flattens the engine's rope, as sending the text to the core would.
    if (joined.charCodeAt(joined.length >> 1) < 0) throw new Error('unreachable');
  });
});
