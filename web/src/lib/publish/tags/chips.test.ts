// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { formatAudienceCount, readTagSuggestions, suggestedTagsText, tagChipTitle, tagsHold, toggleTag } from './chips';
import { suggestTagsForPost, toggleSuggestedTag } from './post-tags';
import type { TagSuggestion } from './suggest';
import TagChips from './TagChips.svelte';

afterEach(cleanup);

const suggestion = (fields: Partial<TagSuggestion>): TagSuggestion => ({
  slug: 'python',
  label: 'Python',
  tier: 'core',
  score: 1.23456,
  relevance: 1,
  followers: 320_000,
  stories: 380_000,
  known: true,
  inherited: false,
  matchedTerm: 'python',
  ...fields,
});

describe('the chip texts', () => {
  it.each([
    [0, '0'], [999, '999'], [1_000, '1k'], [1_499, '1k'], [90_400, '90k'], [999_499, '999k'],
    [1_000_000, '1.0M'], [1_400_000, '1.4M'], [1_450_000, '1.4M'], [12_345_678, '12.3M'],
  ])('prints %i as %s', (count, text) => {
    expect(formatAudienceCount(count)).toBe(text);
  });

  it.each([
    [
      suggestion({ tier: 'broad', slug: 'life', label: 'Life', followers: 1_000_000, stories: 1_400_000, inherited: true, matchedTerm: 'Mindfulness', score: 0.5 }),
      'Broad category — maximum reach\n≈1.0M followers, ≈1.4M stories\nMatched "Mindfulness" · score 0.50',
    ],
    [suggestion({}), 'Core topic — established audience\n≈320k followers, ≈380k stories\nMatched "python" · score 1.23'],
    [
      suggestion({ tier: 'niche', slug: 'tide-tables', label: 'Tide Tables', known: false, followers: 500, stories: 800, matchedTerm: 'tide tables', score: 1.0371 }),
      'Niche — low competition, higher retention\nnot in the tag index yet — treated as niche\nMatched "tide tables" · score 1.04',
    ],
  ])('titles the chip of %o', (chip, title) => {
    expect(tagChipTitle(chip)).toBe(title);
  });
});

describe('toggling a tag in the tags text', () => {
  it.each([
    ['', 'Python', null, 'Python'],
    ['go, rust', 'Python', null, 'go, rust, Python'],
    ['go,  PYTHON ,rust', 'Python', null, 'go, rust'],
    ['python', 'Python', 5, ''],
    [' a , , b ', 'Python', 3, 'a, b, Python'],
    ['a, b, c, d, e', 'Python', 5, 'a, b, c, d, e'],
    ['a,b,c,d,e', 'Python', 5, 'a,b,c,d,e'],
    ['a, b, c, d, e', 'Python', null, 'a, b, c, d, e, Python'],
    ['a, b, c, d, Python', 'python', 5, 'a, b, c, d'],
  ])('%j with %s (limit %s) gives %j', (text, label, limit, expected) => {
    expect(toggleTag(text, label, limit)).toBe(expected);
  });

  it('tells whether the tags hold a label without regard to case or spacing', () => {
    expect(tagsHold(' machine learning ,go', 'Machine Learning')).toBe(true);
    expect(tagsHold('machine learning plus', 'Machine Learning')).toBe(false);
  });

  it('joins the suggested labels for the tags field, and reads back only well-formed kept suggestions', () => {
    const kept = [suggestion({}), suggestion({ slug: 'go', label: 'Go' })];
    expect(suggestedTagsText(kept)).toBe('Python, Go');
    expect(readTagSuggestions([...kept, null, 'Python', { ...kept[0], tier: 'huge' }, { label: 'x' }])).toEqual(kept);
  });
});

describe('the tag chips', () => {
  const chips = [
    suggestion({ tier: 'broad', slug: 'programming', label: 'Programming', inherited: true, matchedTerm: 'Python' }),
    suggestion({}),
    suggestion({ tier: 'niche', slug: 'tide-tables', label: 'Tide Tables', known: false, followers: 500, stories: 800 }),
  ];

  it('shows one chip per suggestion with its tier, lit while the tags hold its label, and marks a new tag', () => {
    const { container } = render(TagChips, { suggestions: chips, tags: 'python, other', onToggle: () => {} });
    const buttons = [...container.querySelectorAll('button.tag-chip')];
    expect(buttons.map((b) => [b.className.replace(/\s*svelte-\S+/g, ''), b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['tag-chip tier-broad', 'Programming', 'false'],
      ['tag-chip tier-core on', 'Python', 'true'],
      ['tag-chip tier-niche', 'Tide Tables*', 'false'],
    ]);
    expect(screen.getByTitle('Not in the tag index yet').textContent).toBe('*');
    expect(buttons[1].getAttribute('title')).toBe(tagChipTitle(chips[1]));
  });

  it('hands the label of a clicked chip to its owner and follows the tags text', async () => {
    const clicked: string[] = [];
    const view = render(TagChips, { suggestions: chips, tags: '', onToggle: (label: string) => clicked.push(label) });
    await fireEvent.click(screen.getByText('Programming'));
    expect(clicked).toEqual(['Programming']);
    await view.rerender({ suggestions: chips, tags: 'Programming', onToggle: () => {} });
    expect(screen.getByText('Programming').classList.contains('on')).toBe(true);
  });

  it('shows nothing without suggestions', () => {
    const { container } = render(TagChips, { suggestions: [], tags: 'a', onToggle: () => {} });
    expect(container.querySelector('.tag-chips')).toBeNull();
  });
});

describe('suggesting for the active post', () => {
  const post = (markdown: string, tags = '') => ({
    tags,
    kept: [] as unknown[],
    markdown: () => markdown,
    setTags(text: string) {
      this.tags = text;
    },
    setTagSuggestions(list: unknown[]) {
      this.kept = list;
    },
  });

  it('keeps the suggestions and replaces the tags with their labels', () => {
    const p = post('# Sveltekit\n\nSveltekit routes. Sveltekit loads.', 'old, tags');
    suggestTagsForPost(p);
    expect(readTagSuggestions(p.kept).map((s) => s.label)).toEqual(['Sveltekit', 'Programming']);
    expect(p.tags).toBe('Sveltekit, Programming');
  });

  it('leaves the tags alone when nothing is suggested, and forgets earlier suggestions', () => {
    const p = post('$$x$$', 'mine');
    p.kept = [suggestion({})];
    suggestTagsForPost(p);
    expect([p.kept, p.tags]).toEqual([[], 'mine']);
  });

  it('toggles a chip within the platform limit', () => {
    const p = post('', 'a, b, c, d, e');
    toggleSuggestedTag(p, 'Python', 5);
    expect(p.tags).toBe('a, b, c, d, e');
    toggleSuggestedTag(p, 'C', 5);
    expect(p.tags).toBe('a, b, d, e');
    toggleSuggestedTag(p, 'Python', 5);
    expect(p.tags).toBe('a, b, d, e, Python');
  });
});
