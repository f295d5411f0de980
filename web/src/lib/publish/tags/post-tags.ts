// The two things the writer does with tag suggestions in the publish panel: ask for them, which
// keeps them with the document and fills the tags field, and click a chip to toggle its tag.

import { suggestedTagsText, toggleTag } from './chips';
import { suggestTags } from './suggest';

/** What suggesting reads and writes of the active document's post. */
export interface TaggablePost {
  readonly tags: string;
  /** The Markdown that is published. */
  markdown(): string;
  setTags(tags: string): void;
  setTagSuggestions(suggestions: unknown[]): void;
}

/** Suggests tags for the post's Markdown, keeps them with it, and puts their labels in the tags field when there are any. */
export function suggestTagsForPost(post: TaggablePost): void {
  const { suggestions } = suggestTags(post.markdown());
  post.setTagSuggestions(suggestions);
  if (suggestions.length > 0) post.setTags(suggestedTagsText(suggestions));
}

/** A chip's click: takes its label out of the tags, or adds it unless the platform's limit is reached. */
export function toggleSuggestedTag(post: TaggablePost, label: string, maxTags: number | null): void {
  const tags = toggleTag(post.tags, label, maxTags);
  if (tags !== post.tags) post.setTags(tags);
}
