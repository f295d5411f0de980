// Page hooks owned by later areas (library and explorer, image registry, git, clone dialog,
// block-image cache, grammar, statistics, publishing).
// Earlier areas call them through this registry, so each area plugs in by registering its
// functions without edits across the tree. A hook that nobody registered does nothing.

/** Every hook an area may provide, with its arguments and result. */
export interface PageHooks {
  // Library and explorer.
  refreshLibrary: () => Promise<void>;
  refreshTree: () => Promise<void>;
  refreshRecent: () => Promise<void>;
  reopenLastFolder: () => Promise<void>;
  nameAfterTitle: () => Promise<void>;
  libraryNameOfPath: (path: string) => string | null;
  newLibraryDocument: () => Promise<void>;
  pickFolder: () => Promise<void>;
  showLibrary: () => Promise<void>;
  openRecentFolder: (path: string) => Promise<void>;
  // Per-document image registry (snapshots are opaque to the shell).
  takeImageRegistry: () => unknown;
  restoreImageRegistry: (snapshot: unknown) => void;
  resetImageRegistry: () => void;
  registerImageFile: (file: File) => string;
  withPastedImages: (markdown: string) => string;
  pastedImageSource: (target: string) => string | undefined;
  resolveLocalImages: (markdown: string, baseDir: string, onLoaded: () => void) => void;
  loadCoverImage: (cover: string, baseDir: string) => Promise<string | null>;
  persistPastedImages: (
    text: string,
    baseDir: string,
  ) => Promise<{ replacements: { from: string; to: string }[]; failures: string[] }>;
  // Editor and preview extras.
  codeHighlightCss: () => string;
  closeOpenMenu: () => boolean;
  typesetPreview: () => void;
  exportPdf: () => Promise<void>;
  // Statistics, backups and publishing start-up.
  createStatisticsClient: (api: unknown, callbacks: StatisticsCallbacks) => StatisticsClientPort;
  loadBackupSettings: () => Promise<void>;
  runScheduledBackup: () => Promise<void>;
  refreshMediumTokenStatus: () => Promise<void>;
  loadPublishConnections: () => Promise<void>;
  clearPublishWarnings: () => void;
  refreshGitStatus: () => Promise<void>;
  scheduleGitStatusRefresh: () => void;
  startGitForFolder: () => Promise<void>;
  clearGitForFolder: () => void;
  refreshChangeGutter: () => Promise<void>;
  openCloneDialog: () => Promise<void>;
  turnOnVersionHistory: () => Promise<void>;
  autoCommitTick: () => Promise<void>;
  closeMainView: () => void;
  clearBlockImageCache: () => void;
  disposeImageRegistry: (snapshot: unknown) => void;
  keepPastedImages: (docId: string) => Promise<void>;
  clearGrammarSuggestions: () => void;
  relocateGrammarSuggestions: (text: string) => void;
  runGrammarCheck: () => Promise<void>;
  loadGrammarStatus: () => Promise<void>;
  flushStatisticsBeforeClose: () => Promise<void>;
}

/** What the shell needs of the statistics client. */
export interface StatisticsClientPort {
  load(): Promise<void>;
  recordActivity(delta: { authoredWords: number; authoredGraphemes: number }): void;
  flush(): Promise<void>;
  flushBeforeView(): Promise<void>;
  flushBeforeClose(): Promise<void>;
  destroy(): void;
}

/** A trophy notice of the statistics client. */
export interface TrophyNotice {
  achievements: unknown[];
  metadata: { tier?: 'bronze' | 'silver' | 'gold'; [field: string]: unknown }[];
  message: string;
}

export interface StatisticsCallbacks {
  onStateChange: (state: unknown) => void;
  onAchievementsUnlocked: (notice: TrophyNotice) => void;
}

export type HookName = keyof PageHooks;

const registered: Partial<PageHooks> = {};

/** Registers an area's implementation of a hook; a later registration replaces an earlier one. */
export function provideHook<K extends HookName>(name: K, fn: PageHooks[K]): () => void {
  registered[name] = fn;
  return () => {
    if (registered[name] === fn) delete registered[name];
  };
}

/** Whether an area has registered the hook. */
export function hasHook(name: HookName): boolean {
  return registered[name] !== undefined;
}

/**
 * Calls a hook if an area provided it and answers its result, or undefined when nobody did.
 */
export function callHook<K extends HookName>(
  name: K,
  ...args: Parameters<PageHooks[K]>
): ReturnType<PageHooks[K]> | undefined {
  const fn = registered[name] as ((...a: Parameters<PageHooks[K]>) => ReturnType<PageHooks[K]>) | undefined;
  return fn ? fn(...args) : undefined;
}
