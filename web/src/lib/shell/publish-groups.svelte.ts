// Which groups of the publish panel are open. The panel is a column of collapsible groups; the
// set of open ones is kept in local storage as a JSON array of keys. One object per page, shared
// by every area that puts a group into the panel.

import { readSetting, storageKeys, writeSetting } from './settings';

export const PUBLISH_GROUP_KEYS = ['platform', 'post', 'cover', 'grammar', 'blocks'] as const;
export type PublishGroupKey = (typeof PUBLISH_GROUP_KEYS)[number];

/** The stored open groups, known keys only; only `post` when nothing usable is stored. */
export function readOpenPublishGroups(): PublishGroupKey[] {
  const stored = readSetting(storageKeys.publishGroups);
  if (stored === null) return ['post'];
  try {
    const parsed: unknown = JSON.parse(stored);
    if (!Array.isArray(parsed)) return ['post'];
    return PUBLISH_GROUP_KEYS.filter((key) => parsed.includes(key));
  } catch {
    return ['post'];
  }
}

export class PublishGroups {
  open = $state<PublishGroupKey[]>(readOpenPublishGroups());

  isOpen(key: PublishGroupKey): boolean {
    return this.open.includes(key);
  }

  /** Opens a group (when it is closed) and remembers the set. */
  show(key: PublishGroupKey): void {
    if (!this.isOpen(key)) this.toggle(key);
  }

  /** Opens or closes a group and remembers the set. */
  toggle(key: PublishGroupKey): void {
    this.open = this.isOpen(key) ? this.open.filter((k) => k !== key) : [...this.open, key];
    try {
      writeSetting(storageKeys.publishGroups, JSON.stringify(this.open));
    } catch (error) {
      console.error(`could not store ${storageKeys.publishGroups}`, error);
    }
  }
}
