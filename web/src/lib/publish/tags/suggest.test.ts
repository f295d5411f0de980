import { describe, expect, it } from 'vitest';
import { documentSegments, extractKeywords, tokenize } from './keywords';
import { suggestTags, type TagSuggestion } from './suggest';
import { topicIndex } from './topic-index';

const slugs = (suggestions: readonly TagSuggestion[]) => suggestions.map((s) => s.slug);
const keywordTerms = (markdown: string) => extractKeywords(markdown, topicIndex).map((k) => k.term);
const relevanceOf = (markdown: string, term: string) =>
  extractKeywords(markdown, topicIndex).find((k) => k.term === term)?.relevance ?? 0;

// A post that touches every tier: a broad field, two core topics and two niche ones, with the
// niche ones in headings so that they stay relevant after inheritance.
const DATA_POST = [
  '# Pandas and Numpy for Python',
  '',
  'Python makes pandas fast. With numpy arrays, pandas frames and python scripts go far.',
  '',
  '## Pandas in practice',
  '',
  'Docker images carry python and pandas to every server. Docker compose keeps them together.',
  '',
  '## Numpy in practice',
  '',
  'Numpy and python again; docker for the rest.',
].join('\n');

describe('the segments of a document', () => {
  it('weigh headings, emphasis, body text and code comments, and count sections at the top two heading levels', () => {
    const markdown = [
      '# Title words',
      'Body with **strong words** and _slanted_ text.',
      '### Third level',
      '##### Fifth level',
      '## Second level',
      '```js',
      '// a comment about caching',
      'const notCounted = 1;',
      '/* ok */',
      '```',
    ].join('\n');
    expect(documentSegments(markdown).map((s) => [s.tokens.join(' '), s.weight, s.section])).toEqual([
      ['title words', 3, 1],
      ['strong words', 1.5, 1],
      ['slanted', 1.5, 1],
      ['body with and text', 1, 1],
      ['third level', 2, 1],
      ['fifth level', 1.5, 1],
      ['second level', 2, 2],
      ['a comment about caching', 1, 2],
    ]);
  });

  it('reads a line of three backticks whose info string holds a backtick as text, as the Markdown parser does', () => {
    const markdown = ['```js `x` starts the snippet.', '', 'Tides and currents.', '```', 'const hidden = 1;', '```'].join('\n');
    expect(documentSegments(markdown).map((s) => s.tokens.join(' '))).toEqual(['js starts the snippet', 'tides and currents']);
  });

  it('leaves out front matter, math, code, images and web addresses but keeps link and code-span text', () => {
    const markdown = [
      '---',
      'title: Hidden Front',
      '---',
      'Energy $E = mc^2$ and $$\\int_0^1 x\\,dx$$ shown ![diagram alt](pic.png) at https://example.com/docs_page',
      'See [the guide text](https://example.com) and `inline code` here.',
    ].join('\n');
    expect(documentSegments(markdown).map((s) => s.tokens.join(' '))).toEqual([
      'energy and shown at',
      'see the guide text and inline code here',
    ]);
  });

  it.each([
    ['Node.js, C++ and C# in CI/CD...', ['node.js', 'c++', 'and', 'c#', 'in', 'ci/cd']],
    ['.NET 8 ran 3.14 times; v2 too', ['.net', 'ran', 'times', 'v2', 'too']],
    ["Don't panic: the writer's desk isn’t here", ["don't", 'panic', 'the', 'writer', 'desk', "isn't", 'here']],
    ['Café naïve über x y', ['caf', 'na', 've', 'ber']],
    ['a real-time, self-hosted thing-', ['a', 'real-time', 'self-hosted', 'thing']],
  ])('cuts %j into tokens', (text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
  });
});

describe('keywords', () => {
  it('gives a phrase the weight of the shorter phrases inside it when it names a topic', () => {
    const markdown = 'Software as a service pays. Software as a service scales. Software as a service sells.';
    const terms = keywordTerms(markdown);
    expect(terms).toContain('software as a service');
    expect(terms).not.toContain('software');
    expect(terms).not.toContain('service');
  });

  it('finds topics named by hyphenated words, dotted names and plural phrases', () => {
    const named = (markdown: string) =>
      extractKeywords(markdown, topicIndex).flatMap((k) => (k.topic ? [`${k.term}=${k.topic.slug}`] : []));
    expect(named('Software-as-a-service billing. Node.js, CI/CD and C++ too. Our side projects grow.')).toEqual(
      expect.arrayContaining([
        'software-as-a-service=saas', 'node.js=nodejs', 'ci/cd=ci-cd', 'c++=cpp', 'side projects=side-project',
      ]),
    );
  });

  it('keeps a phrase of two or more words only when it occurs twice or names a topic', () => {
    const terms = keywordTerms('Quiet harbour lights. Machine learning here. Quiet harbour again.');
    expect(terms).toContain('quiet harbour');
    expect(terms).toContain('machine learning');
    expect(terms).not.toContain('harbour lights');
  });

  it('ranks a phrase higher in a heading than in body text, and higher when spread over sections', () => {
    expect(relevanceOf('# Kayaks\n\nSea trips.', 'kayaks')).toBeGreaterThan(relevanceOf('Kayaks.\n\n# Sea trips', 'kayaks'));
    // The same lines under the same headings; only the sections the kayaks stand in differ.
    const doc = (sectionOf: number[]) =>
      Array.from({ length: 7 }, (_, section) =>
        ['## Part', ...sectionOf.filter((at) => at === section).map(() => 'Kayaks here.'), section === 6 ? 'Oars.' : ''].join('\n\n'),
      ).join('\n\n');
    const versusOars = (sectionOf: number[]) => relevanceOf(doc(sectionOf), 'kayaks') / relevanceOf(doc(sectionOf), 'oars');
    expect(versusOars([0, 1]) / versusOars([0, 0])).toBeCloseTo(1.15, 10);
    expect(versusOars([0, 1, 2, 3, 4, 5]) / versusOars([0, 0, 0, 0, 0, 0])).toBeCloseTo(1.6, 10);
  });

  it('returns the fifteen most relevant, most relevant first, the first at 1', () => {
    const words = Array.from({ length: 40 }, (_, i) => `word${String.fromCharCode(97 + (i % 26))}${i}`);
    const { keywords } = suggestTags(`# ${words[0]}\n\n${words.join(', ')}`);
    expect(keywords).toHaveLength(15);
    expect(keywords[0]).toEqual({ term: words[0], relevance: 1 });
    for (let i = 1; i < keywords.length; i++) expect(keywords[i].relevance).toBeLessThanOrEqual(keywords[i - 1].relevance);
  });
});

describe('suggestTags', () => {
  it.each([
    ['front matter, math and code without comments', '---\ntitle: Tides\ntags: [sea]\n---\n$$x^2$$\n\n$y$\n\n```js\nconst tides = 1;\n```\n'],
    ['only stop words and digits', 'the and of 1 2 3 it is'],
    ['nothing', ''],
  ])('gives nothing for %s', (_name, markdown) => {
    expect(suggestTags(markdown)).toEqual({ suggestions: [], keywords: [] });
  });

  it('gives nothing for a maximum of 0, and treats a maximum above 5 as 5', () => {
    expect(suggestTags(DATA_POST, 0)).toEqual({ suggestions: [], keywords: [] });
    expect(suggestTags(DATA_POST, -2)).toEqual({ suggestions: [], keywords: [] });
    expect(suggestTags(DATA_POST, 7)).toEqual(suggestTags(DATA_POST));
    expect(suggestTags(DATA_POST, Infinity)).toEqual(suggestTags(DATA_POST));
    expect(suggestTags(DATA_POST, 2.9).suggestions).toHaveLength(2);
    expect(suggestTags(DATA_POST).suggestions).toHaveLength(5);
  });

  it('mixes one broad, two core and two niche topics, best score first', () => {
    const { suggestions } = suggestTags(DATA_POST);
    expect(suggestions.map((s) => s.tier).sort()).toEqual(['broad', 'core', 'core', 'niche', 'niche']);
    expect(slugs(suggestions)).toEqual(expect.arrayContaining(['pandas', 'numpy', 'python', 'docker']));
    for (let i = 1; i < suggestions.length; i++) expect(suggestions[i].score).toBeLessThanOrEqual(suggestions[i - 1].score);
  });

  it('with a maximum of 3 fills only broad, core and core, and a slot left empty from the best remaining', () => {
    const three = suggestTags(DATA_POST, 3).suggestions;
    expect(three.map((s) => s.tier).sort()).toEqual(['broad', 'core', 'core']);
    // No core topic at all: both core slots go to the best topics of any tier.
    const niche = '# Pandas and Numpy\n\nPandas frames, numpy arrays. Pandas again, numpy again.';
    const { suggestions } = suggestTags(niche, 3);
    expect(suggestions).toHaveLength(3);
    expect(suggestions.filter((s) => s.tier === 'broad')).toHaveLength(1);
    expect(slugs(suggestions)).toEqual(expect.arrayContaining(['pandas', 'numpy']));
  });

  it('matches "software as a service" to SaaS through its alias', () => {
    const { suggestions } = suggestTags('# Pricing\n\nSoftware as a service pays. Software as a service scales.');
    expect(suggestions.find((s) => s.slug === 'saas')).toMatchObject({
      label: 'SaaS', known: true, inherited: false, matchedTerm: 'software as a service',
    });
  });

  it.each([
    ['programming', 'software-development', '# Programming and software development\n\nProgramming is software development. Programming, software development, programming.'],
    ['ux', 'ui', '# UX design and UI design\n\nUser experience meets user interface. UX design, UI design, user experience, user interface.'],
    ['startup', 'entrepreneurship', '# Startup entrepreneurship\n\nEvery startup needs entrepreneurship. Startups and entrepreneurs, startup and entrepreneurship.'],
  ])('never suggests %s and %s together', (a, b, markdown) => {
    for (const max of [1, 2, 3, 5]) {
      const found = slugs(suggestTags(markdown, max).suggestions);
      expect(found.includes(a) && found.includes(b), `${max}: ${found.join(', ')}`).toBe(false);
    }
    const found = slugs(suggestTags(markdown).suggestions);
    expect(found.includes(a) || found.includes(b)).toBe(true);
  });

  it('makes a frequent phrase that names no topic a new niche tag, but never one with a generic word', () => {
    const markdown = [
      '# Tide tables',
      '',
      'Tide tables for the harbour.',
      'Read the tide tables at dawn.',
      '',
      'Simple routines at sea.',
      'Keep simple routines.',
    ].join('\n');
    const { suggestions, keywords } = suggestTags(markdown);
    expect(keywords.find((k) => k.term === 'tide tables')?.relevance).toBe(1);
    expect(suggestions.find((s) => s.slug === 'tide-tables')).toEqual({
      slug: 'tide-tables',
      label: 'Tide Tables',
      tier: 'niche',
      score: expect.any(Number),
      relevance: 1,
      followers: 500,
      stories: 800,
      known: false,
      inherited: false,
      matchedTerm: 'tide tables',
    });
    expect(keywords.find((k) => k.term === 'simple routines')!.relevance).toBeGreaterThanOrEqual(0.45);
    expect(slugs(suggestions).filter((slug) => /simple|routine/.test(slug))).toEqual([]);
  });

  it.each([
    ['a single word of four letters or more', '# Kayaks\n\nKayaks, kayaks.', 'kayaks', 'Kayaks'],
    ['a hyphenated phrase, labelled word by word', '# Sea-kayak trips\n\nSea-kayak trips, sea-kayak trips.', 'sea-kayak-trips', 'Sea Kayak Trips'],
    ['a word of three letters', '# Oar\n\nOar, oar, oar.', null, null],
    ['a word whose singular is generic', '# Mistakes\n\nMistakes, mistakes.', null, null],
  ])('%s: new tag %s', (_name, markdown, slug, label) => {
    const fresh = suggestTags(markdown).suggestions.filter((s) => !s.known);
    if (slug) expect(fresh.map((s) => [s.slug, s.label])).toContainEqual([slug, label]);
    else expect(fresh).toEqual([]);
  });

  it('lends relevance to parents for three generations, and keeps only the broad ones a direct match covers', () => {
    const { suggestions } = suggestTags('# Sveltekit\n\nSveltekit routes. Sveltekit loads.');
    expect(slugs(suggestions)).toEqual(['sveltekit', 'programming']);
    // sveltekit -> svelte -> javascript -> programming; technology would be a fourth generation.
    expect(suggestions[1]).toMatchObject({ inherited: true, matchedTerm: 'JavaScript', tier: 'broad' });
    expect(suggestions[1].relevance).toBeCloseTo(0.55 ** 3, 10);
  });

  it('sums the relevance of every phrase naming a topic up to 1, and scores by audience and competition', () => {
    const { suggestions } = suggestTags('# Kubernetes and k8s\n\nKubernetes clusters; k8s nodes; kubernetes again.');
    const kubernetes = suggestions.find((s) => s.slug === 'kubernetes')!;
    expect(kubernetes.relevance).toBe(1);
    const audience = Math.log(60_001) / Math.log(1_000_001);
    const competition = Math.log(45_001) / Math.log(1_400_001);
    expect(kubernetes.score).toBeCloseTo(1 + 0.45 * audience - 0.35 * competition, 10);
  });
});
