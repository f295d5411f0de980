// The two progress events the core pushes. Only the payload reaches the handler; the caller keeps
// the unsubscribe function and calls it when its operation ends, in success and failure alike.

import { listen } from './bridge';
import type { CloneProgress, GrammarDownloadProgress } from './records';

export const CLONE_PROGRESS_EVENT = 'git-clone-progress';
export const GRAMMAR_DOWNLOAD_PROGRESS_EVENT = 'grammar-download-progress';

function onPayload<P>(event: string, handler: (payload: P) => void): Promise<() => void> {
  return listen<P>(event, (envelope) => handler(envelope.payload));
}

/** Calls the handler with each clone progress; resolves to the unsubscribe function. */
export const listenCloneProgress = (handler: (payload: CloneProgress) => void) =>
  onPayload(CLONE_PROGRESS_EVENT, handler);

/** Calls the handler with each model download progress; resolves to the unsubscribe function. */
export const listenGrammarDownloadProgress = (handler: (payload: GrammarDownloadProgress) => void) =>
  onPayload(GRAMMAR_DOWNLOAD_PROGRESS_EVENT, handler);
