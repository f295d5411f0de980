// Page hooks owned by later areas (git, clone dialog, block-image cache, grammar, statistics).
// Earlier areas call them through this registry, so each area plugs in by registering its
// functions without edits across the tree. A hook that nobody registered does nothing.

/** Every hook an area may provide, with its arguments and result. */
export interface PageHooks {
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
  disposeImageRegistry: (docId: string) => void;
  keepPastedImages: (docId: string) => Promise<void>;
  clearGrammarSuggestions: () => void;
  relocateGrammarSuggestions: (text: string) => void;
  runGrammarCheck: () => Promise<void>;
  loadGrammarStatus: () => Promise<void>;
  flushStatisticsBeforeClose: () => Promise<void>;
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
