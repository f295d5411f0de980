// One open document (one tab) as a reactive object: the only copy of its state. Components and
// other areas read its fields; only the open documents (`Documents`) change them, through verbs.

import type { FrontMatter } from '../document/frontmatter';
import type { OpenDocument, PublishStatus } from './open-document';
import type { DocumentMode } from './records';

export class Tab implements OpenDocument {
  readonly id: number;
  path = $state('');
  libraryName = $state<string | null>(null);
  root = $state<string | null>(null);
  rel = $state<string | null>(null);
  picked = $state(false);
  mode = $state<DocumentMode>('markdown');
  text = $state('');
  title = $state('');
  titleTouched = $state(false);
  tags = $state('');
  publishStatus = $state<PublishStatus>('draft');
  canonicalUrl = $state('');
  coverSrc = $state('');
  tagSuggestions = $state.raw<unknown[]>([]);
  frontmatter = $state.raw<FrontMatter | null>(null);
  saved = $state('');
  dirty = $state(false);

  constructor(id: number, fields: Partial<Omit<OpenDocument, 'id'>> = {}) {
    this.id = id;
    Object.assign(this, fields);
  }
}

/** A tab as every area but the open documents sees it. */
export type TabView = Readonly<Tab>;
