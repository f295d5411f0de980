// The page's settings in the web view's local storage. Every key begins with "sorvane:"; a value
// that is missing or not one of the listed values reads as the default. No other browser storage
// is used. The keys of every area are named here so that no two areas can collide.

export const STORAGE_PREFIX = 'sorvane:';

export const storageKeys = {
  theme: 'sorvane:theme',
  library: 'sorvane:library',
  sideView: 'sorvane:sideView',
  tabs: 'sorvane:tabs',
  autosave: 'sorvane:autosave',
  explorer: 'sorvane:explorer',
  publishTo: 'sorvane:publishTo',
  codeBlocks: 'sorvane:codeBlocks',
  tableBlocks: 'sorvane:tableBlocks',
  publishGroups: 'sorvane:publishGroups',
  git: 'sorvane:git',
  hideAutoCommits: 'sorvane:hideAutoCommits',
  grammar: 'sorvane:grammar',
  diffLayout: 'sorvane:diffLayout',
  diffBy: 'sorvane:diffBy',
} as const;

/** The key of the expanded sub-folders of one open folder. */
export const expandedKey = (root: string) => `sorvane:expanded:${root}`;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored text of a key, or null when it is missing or storage cannot be read. */
export function readSetting(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores a text under a key; throws when storage refuses it (full or disabled). */
export function writeSetting(key: string, value: string): void {
  const store = storage();
  if (!store) throw new Error('local storage is not available');
  store.setItem(key, value);
}

/** Removes a key; throws when storage refuses it. */
export function removeSetting(key: string): void {
  storage()?.removeItem(key);
}

/** Reads a key as one of a set of values, or the default. */
export function readChoice<T extends string>(key: string, choices: readonly T[], fallback: T): T {
  const value = readSetting(key);
  return value !== null && (choices as readonly string[]).includes(value) ? (value as T) : fallback;
}

/** Stores a setting the writer chose; a refusal of storage only costs the setting at the next start. */
export function storeChoice(key: string, value: string): void {
  try {
    writeSetting(key, value);
  } catch (error) {
    console.error(`could not store ${key}`, error);
  }
}

export type SideView = 'explorer' | 'scm' | 'history';
export const SIDE_VIEWS: readonly SideView[] = ['explorer', 'scm', 'history'];

/** Dark unless "light" is stored. */
export const readDarkTheme = () => readSetting(storageKeys.theme) !== 'light';
/** Open unless "closed" is stored. */
export const readSidePanelOpen = () => readSetting(storageKeys.library) !== 'closed';
export const readSideView = () => readChoice(storageKeys.sideView, SIDE_VIEWS, 'explorer');
