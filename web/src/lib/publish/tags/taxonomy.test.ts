import { describe, expect, it } from 'vitest';
import { TOPIC_TAXONOMY, type Topic } from './taxonomy';
import { buildTopicIndex, lookupTopic, normaliseTerm, singularise, topicIndex } from './topic-index';
import { GENERIC_WORDS, STOP_WORDS, UNSINGULARISED_WORDS } from './word-lists';

const bySlug = new Map(TOPIC_TAXONOMY.map((topic) => [topic.slug, topic]));
const topic = (slug: string): Topic => {
  const found = bySlug.get(slug);
  if (!found) throw new Error(`no topic ${slug}`);
  return found;
};

const BROAD =
  'technology programming software-development artificial-intelligence data-science business startup ' +
  'entrepreneurship self-improvement productivity writing design marketing science education health finance ' +
  'life career psychology';
const CORE =
  'machine-learning deep-learning nlp computer-vision neural-networks web-development mobile-development devops ' +
  'cloud-computing cybersecurity data-engineering data-analysis data-visualization ux ui product-management ' +
  'blockchain cryptocurrency open-source saas remote-work freelancing leadership management mental-health ' +
  'mindfulness habits books seo content-marketing social-media technical-writing game-development robotics iot ' +
  'quantum-computing accessibility agile testing databases api microservices software-architecture frontend ' +
  'backend big-data javascript typescript python java golang rust ruby php csharp cpp swift kotlin sql react ' +
  'angular vuejs nodejs django docker kubernetes aws azure google-cloud linux git github ios android flutter css ' +
  'html llm chatgpt openai generative-ai bitcoin ethereum web3 figma';
const NICHE =
  'fastapi flask nextjs sveltekit svelte astro vite deno bun expressjs nestjs laravel spring-boot dotnet rails ' +
  'htmx electron desktop-apps react-native tailwind-css webassembly graphql rest-api grpc websockets postgresql ' +
  'mongodb redis sqlite supabase firebase prisma terraform ansible ci-cd github-actions serverless observability ' +
  'sre kafka spark airflow dbt snowflake duckdb elasticsearch pandas numpy scikit-learn pytorch tensorflow ' +
  'hugging-face langchain rag prompt-engineering vector-database embeddings fine-tuning transformers ' +
  'stable-diffusion claude gemini llama ollama ai-agents mcp mlops reinforcement-learning time-series statistics ' +
  'jupyter tdd unit-testing playwright cypress design-patterns clean-code refactoring code-review ' +
  'domain-driven-design event-driven-architecture caching performance developer-experience documentation ' +
  'markdown penetration-testing encryption oauth privacy neovim vscode obsidian note-taking indie-hacking ' +
  'side-project newsletter personal-branding blogging medium storytelling creativity burnout work-life-balance ' +
  'interview algorithms compilers operating-systems networking embedded-systems 3d-graphics augmented-reality ' +
  'macos windows cli';

describe('the topic taxonomy', () => {
  it('holds 221 topics: the broad, core and niche ones in their fixed order, the framework topic last', () => {
    expect(TOPIC_TAXONOMY).toHaveLength(221);
    const slugsOf = (tier: string) => TOPIC_TAXONOMY.filter((t) => t.tier === tier).map((t) => t.slug);
    expect(slugsOf('broad')).toEqual(BROAD.split(' '));
    expect(slugsOf('core')).toEqual(CORE.split(' '));
    expect(slugsOf('niche').slice(0, -1)).toEqual(NICHE.split(' '));
    expect([slugsOf('broad').length, slugsOf('core').length, slugsOf('niche').length]).toEqual([20, 85, 116]);
    expect(TOPIC_TAXONOMY.map((t) => t.tier)).toEqual([
      ...Array(20).fill('broad'),
      ...Array(85).fill('core'),
      ...Array(116).fill('niche'),
    ]);
  });

  it('has unique lower-case slugs of words joined by "-"', () => {
    expect(new Set(bySlug.keys()).size).toBe(221);
    for (const { slug } of TOPIC_TAXONOMY) expect(slug).toMatch(/^[a-z0-9]+(?:-[a-z0-9]+)*$/);
  });

  it('counts 209 topics with parents, 146 with aliases and 6 with siblings', () => {
    expect(TOPIC_TAXONOMY.filter((t) => t.parents.length > 0)).toHaveLength(209);
    expect(TOPIC_TAXONOMY.filter((t) => t.aliases.length > 0)).toHaveLength(146);
    expect(TOPIC_TAXONOMY.filter((t) => t.siblings.length > 0)).toHaveLength(6);
    expect(TOPIC_TAXONOMY.filter((t) => t.parents.length === 0).map((t) => t.slug)).toEqual([
      'technology', 'business', 'self-improvement', 'writing', 'design', 'science', 'education', 'health', 'life',
      'career', 'psychology', 'books',
    ]);
  });

  it('names only its own topics as parents and siblings, never the topic itself, with no cycles', () => {
    for (const t of TOPIC_TAXONOMY) {
      for (const slug of [...t.parents, ...t.siblings]) expect(bySlug.has(slug), `${t.slug} -> ${slug}`).toBe(true);
      expect(topicIndex.ancestors.get(t.slug)!.has(t.slug), t.slug).toBe(false);
    }
  });

  it('pairs siblings both ways: programming and software development, startup and entrepreneurship, ux and ui', () => {
    const pairs = TOPIC_TAXONOMY.filter((t) => t.siblings.length > 0).map((t) => [t.slug, ...t.siblings]);
    expect(pairs).toEqual([
      ['programming', 'software-development'],
      ['software-development', 'programming'],
      ['startup', 'entrepreneurship'],
      ['entrepreneurship', 'startup'],
      ['ux', 'ui'],
      ['ui', 'ux'],
    ]);
  });

  it('keeps audiences within 600 to 1,000,000 followers and 900 to 1,400,000 stories, both maxima on life', () => {
    const followers = TOPIC_TAXONOMY.map((t) => t.followers);
    const stories = TOPIC_TAXONOMY.map((t) => t.stories);
    expect([Math.min(...followers), Math.max(...followers)]).toEqual([600, 1_000_000]);
    expect([Math.min(...stories), Math.max(...stories)]).toEqual([900, 1_400_000]);
    expect(TOPIC_TAXONOMY.filter((t) => t.followers === 1_000_000 || t.stories === 1_400_000).map((t) => t.slug)).toEqual([
      'life',
    ]);
    for (const t of TOPIC_TAXONOMY) {
      expect(Number.isInteger(t.followers) && Number.isInteger(t.stories), t.slug).toBe(true);
    }
    expect([topicIndex.maxFollowers, topicIndex.maxStories]).toEqual([1_000_000, 1_400_000]);
  });

  it.each([
    ['life', 'Life', 'broad', 1_000_000, 1_400_000, ['life lessons'], [], []],
    ['writing', 'Writing', 'broad', 900_000, 1_100_000, ['writer'], [], []],
    ['programming', 'Programming', 'broad', 400_000, 520_000, ['coding', 'programmer', 'developer'], ['technology'], ['software-development']],
    ['software-development', 'Software Development', 'broad', 180_000, 300_000, ['software engineering', 'software developer'], ['technology'], ['programming']],
    ['startup', 'Startup', 'broad', 500_000, 620_000, ['startups'], ['business'], ['entrepreneurship']],
    ['career', 'Careers', 'broad', 180_000, 240_000, ['career advice', 'careers', 'job'], [], []],
    ['machine-learning', 'Machine Learning', 'core', 200_000, 260_000, ['ml'], ['artificial-intelligence', 'data-science'], []],
    ['saas', 'SaaS', 'core', 35_000, 60_000, ['software as a service'], ['startup', 'business'], []],
    ['ux', 'UX Design', 'core', 150_000, 180_000, ['ux design', 'user experience'], ['design'], ['ui']],
    ['golang', 'Go', 'core', 30_000, 50_000, ['go', 'go lang', 'go programming'], ['programming'], []],
    ['markdown', 'Markdown', 'niche', 1_500, 2_500, [], ['writing', 'technical-writing'], []],
    ['blogging', 'Blogging', 'niche', 60_000, 120_000, ['blog', 'blogger'], ['writing'], []],
    ['duckdb', 'Duckdb', 'niche', 700, 1_000, [], ['databases', 'data-engineering'], []],
  ] as const)('%s is %s', (slug, label, tier, followers, stories, aliases, parents, siblings) => {
    expect(topic(slug)).toEqual({ slug, label, tier, followers, stories, aliases, parents, siblings });
  });

  it('has the medium topic under writing and blogging, known by the platform domain and its partner program', () => {
    const medium = topic('medium');
    expect(medium.tier).toBe('niche');
    expect(medium.parents).toEqual(['writing', 'blogging']);
    expect(medium.aliases).toEqual(expect.arrayContaining(['medium.com', 'medium partner program']));
  });

  it('has one desktop-application framework topic of 600 followers and 900 stories under a language and desktop apps', () => {
    const framework = TOPIC_TAXONOMY[TOPIC_TAXONOMY.length - 1];
    expect(framework).toMatchObject({ tier: 'niche', followers: 600, stories: 900 });
    expect(framework.parents).toHaveLength(2);
    expect(topic(framework.parents[0]).tier).toBe('core');
    expect(topic(framework.parents[0]).parents).toContain('programming');
    expect(framework.parents[1]).toBe('desktop-apps');
  });
});

describe('the term index', () => {
  it('finds every topic by its own slug, label and aliases unless an earlier name took them', () => {
    for (const t of TOPIC_TAXONOMY) expect(topicIndex.terms.get(normaliseTerm(t.slug)), t.slug).toBe(t);
    for (const [term, t] of topicIndex.terms) expect(lookupTopic(topicIndex, term), term).toBe(t);
    expect(lookupTopic(topicIndex, 'Software as a Service')?.slug).toBe('saas');
    expect(lookupTopic(topicIndex, 'C Sharp Programming')?.slug).toBe('csharp');
    expect(lookupTopic(topicIndex, 'medium.com')?.slug).toBe('medium');
    expect(lookupTopic(topicIndex, 'time_series')?.slug).toBe('time-series');
  });

  it('has "software as a service" among its longest terms, of 4 words', () => {
    expect(topicIndex.longestTerm).toBe(4);
    const longest = [...topicIndex.terms.keys()].filter((term) => term.split(' ').length === 4);
    expect(longest).toContain('software as a service');
  });

  it('gives a term to slugs before labels and to labels before aliases', () => {
    const row = (slug: string, label: string, aliases: string[]): Topic => ({
      slug, label, tier: 'core', followers: 1, stories: 1, aliases, parents: [], siblings: [],
    });
    const index = buildTopicIndex([
      row('alpha', 'Beta Name', ['gamma', 'delta']),
      row('beta-name', 'Gamma', ['alpha']),
      row('delta', 'Alpha', []),
    ]);
    expect([...index.terms].map(([term, t]) => `${term}=${t.slug}`)).toEqual([
      'alpha=alpha', 'beta name=beta-name', 'delta=delta', 'gamma=beta-name',
    ]);
  });

  it('knows every ancestor of a topic, however far up', () => {
    expect([...topicIndex.ancestors.get('sveltekit')!].sort()).toEqual(
      ['frontend', 'javascript', 'programming', 'svelte', 'technology', 'web-development'],
    );
    expect(topicIndex.ancestors.get('life')!.size).toBe(0);
  });

  it.each([
    ['  Software_as -- a\tService ', 'software as a service'],
    ['Node.js', 'node.js'],
    ['ci/cd', 'ci/cd'],
    ['', ''],
  ])('normalises %j as %j', (text, expected) => {
    expect(normaliseTerm(text)).toBe(expected);
  });

  it.each([
    ['libraries', 'library'], ['boxes', 'box'], ['watches', 'watch'], ['wishes', 'wish'], ['buzzes', 'buzz'],
    ['databases', 'databas'], ['tables', 'table'], ['class', 'class'], ['status', 'status'], ['analysis', 'analysis'],
    ['canvas', 'canvas'], ['kudos', 'kudos'], ['pandas', 'pandas'], ['kubernetes', 'kubernetes'], ['its', 'its'],
    ['apis', 'apis'], ['llms', 'llm'], ['ops', 'ops'],
  ])('singularises %s as %s', (word, singular) => {
    expect(singularise(word)).toBe(singular);
  });

  it('looks a phrase up with its words singularised when it is not found as written', () => {
    expect(lookupTopic(topicIndex, 'side projects')?.slug).toBe('side-project');
    expect(lookupTopic(topicIndex, 'Indie Hackers')?.slug).toBe('indie-hacking');
    expect(lookupTopic(topicIndex, 'design patterns')?.slug).toBe('design-patterns');
    expect(lookupTopic(topicIndex, 'tide tables')).toBeNull();
  });
});

describe('the word lists', () => {
  it('hold 230 stop words, 258 generic words and 23 words never singularised', () => {
    expect([STOP_WORDS.size, GENERIC_WORDS.size, UNSINGULARISED_WORDS.size]).toEqual([230, 258, 23]);
    expect(STOP_WORDS.has("don't") && GENERIC_WORDS.has('routines') && UNSINGULARISED_WORDS.has('series')).toBe(true);
  });
});
