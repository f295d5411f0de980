// What the tag chips of the publish panel show and do: a chip's hover text, whether the tags
// field holds its label, and adding or removing that label in the comma-separated tags text.

import type { TagSuggestion } from './suggest';
import type { TopicTier } from './taxonomy';

/** The title of the mark that a suggested tag outside the taxonomy carries. */
export const NEW_TAG_MARK_TITLE = 'Not in the tag index yet';

const TIER_TITLES: Readonly<Record<TopicTier, string>> = {
  broad: 'Broad category — maximum reach',
  core: 'Core topic — established audience',
  niche: 'Niche — low competition, higher retention',
};

/** An audience count as a chip shows it: "1.4M", "90k" or the number itself. */
export function formatAudienceCount(count: number): string {
  if (count >= 1_000_000) return `${(count / 1_000_000).toFixed(1)}M`;
  if (count >= 1_000) return `${Math.round(count / 1_000)}k`;
  return String(count);
}

/** A chip's three-line hover text: its tier, its audience and what in the document matched. */
export function tagChipTitle(suggestion: TagSuggestion): string {
  const audience = suggestion.known
    ? `≈${formatAudienceCount(suggestion.followers)} followers, ≈${formatAudienceCount(suggestion.stories)} stories`
    : 'not in the tag index yet — treated as niche';
  return [
    TIER_TITLES[suggestion.tier],
    audience,
    `Matched "${suggestion.matchedTerm}" · score ${suggestion.score.toFixed(2)}`,
  ].join('\n');
}

/** The tags of a comma-separated tags text, trimmed, empty ones left out. */
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '');
}

const sameTag = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** Whether the tags text holds a label, compared without case. */
export function tagsHold(text: string, label: string): boolean {
  return splitTags(text).some((tag) => sameTag(tag, label));
}

/**
 * The tags text after a chip click: without the label when it was there, else with it appended
 * unless the platform's limit is reached (then the text comes back unchanged).
 */
export function toggleTag(text: string, label: string, maxTags: number | null): string {
  const tags = splitTags(text);
  if (tags.some((tag) => sameTag(tag, label))) return tags.filter((tag) => !sameTag(tag, label)).join(', ');
  if (maxTags !== null && tags.length >= maxTags) return text;
  return [...tags, label].join(', ');
}

/** The tags text that "Suggest" puts in the field: every suggested label. */
export function suggestedTagsText(suggestions: readonly TagSuggestion[]): string {
  return suggestions.map((suggestion) => suggestion.label).join(', ');
}

const TIERS: ReadonlySet<unknown> = new Set<TopicTier>(['broad', 'core', 'niche']);

function isTagSuggestion(value: unknown): value is TagSuggestion {
  if (typeof value !== 'object' || value === null) return false;
  const s = value as Record<string, unknown>;
  return (
    typeof s.slug === 'string' &&
    typeof s.label === 'string' &&
    TIERS.has(s.tier) &&
    typeof s.score === 'number' &&
    typeof s.relevance === 'number' &&
    typeof s.followers === 'number' &&
    typeof s.stories === 'number' &&
    typeof s.known === 'boolean' &&
    typeof s.inherited === 'boolean' &&
    typeof s.matchedTerm === 'string'
  );
}

/** The suggestions kept with a tab, as chips can show them; anything else is left out. */
export function readTagSuggestions(stored: readonly unknown[]): TagSuggestion[] {
  return stored.filter(isTagSuggestion);
}
