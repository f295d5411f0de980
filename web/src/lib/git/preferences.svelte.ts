// The git preferences of the page, kept as one JSON record in local storage. Unreadable fields
// fall back to their defaults one by one, so a damaged record never costs the others.

import type { Author } from '../shell/records';
import { readSetting, storageKeys, writeSetting } from '../shell/settings';

/** The minutes of changes after which an automatic commit may be made. */
export const autoCommitIntervals = [5, 10, 15, 30, 60] as const;

export type AutoCommitInterval = (typeof autoCommitIntervals)[number];

export interface GitPreferences {
  autoCommit: boolean;
  intervalMinutes: AutoCommitInterval;
  pushAfterCommit: boolean;
  pullOnOpen: boolean;
  commitBeforePublish: boolean;
  authorName: string;
  authorEmail: string;
}

export const defaultGitPreferences: Readonly<GitPreferences> = Object.freeze({
  autoCommit: true,
  intervalMinutes: 10,
  pushAfterCommit: true,
  pullOnOpen: true,
  commitBeforePublish: false,
  authorName: '',
  authorEmail: '',
});

/** Reads the stored record; anything missing or of the wrong kind reads as its default. */
export function parseGitPreferences(stored: string | null): GitPreferences {
  let value: unknown = null;
  try {
    value = stored === null ? null : JSON.parse(stored);
  } catch {
    value = null;
  }
  const record = value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const flag = (key: keyof GitPreferences & string, fallback: boolean) =>
    typeof record[key] === 'boolean' ? (record[key] as boolean) : fallback;
  const text = (key: string) => (typeof record[key] === 'string' ? (record[key] as string) : '');
  const interval = record.intervalMinutes;
  return {
    autoCommit: flag('autoCommit', defaultGitPreferences.autoCommit),
    intervalMinutes: (autoCommitIntervals as readonly unknown[]).includes(interval)
      ? (interval as AutoCommitInterval)
      : defaultGitPreferences.intervalMinutes,
    pushAfterCommit: flag('pushAfterCommit', defaultGitPreferences.pushAfterCommit),
    pullOnOpen: flag('pullOnOpen', defaultGitPreferences.pullOnOpen),
    commitBeforePublish: flag('commitBeforePublish', defaultGitPreferences.commitBeforePublish),
    authorName: text('authorName'),
    authorEmail: text('authorEmail'),
  };
}

/** The commit author from the preferences: both fields trimmed, or null unless both are set. */
export function commitAuthor(preferences: Pick<GitPreferences, 'authorName' | 'authorEmail'>): Author | null {
  const name = preferences.authorName.trim();
  const email = preferences.authorEmail.trim();
  return name && email ? { name, email } : null;
}

/** The preferences in use: read once at start, every change stored at once. */
export class GitPreferenceStore {
  current = $state<GitPreferences>(parseGitPreferences(readSetting(storageKeys.git)));

  /** Merges a patch into the record in use and stores the whole record; a refused write is ignored. */
  saveGitPreferences(patch: Partial<GitPreferences>): void {
    this.current = { ...this.current, ...patch };
    try {
      writeSetting(storageKeys.git, JSON.stringify(this.current));
    } catch {
      // The record stays in effect for this page; the next change tries to store it again.
    }
  }
}
