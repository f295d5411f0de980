// The grammar model as the page sees it: the core's status, a download in progress with its
// fraction, and the one message line of the grammar group. Owned by the grammar area.

import type { GrammarDownloadProgress, GrammarStatus } from '../shell/records';
import { grammarTexts } from './texts';

/** What the model needs of the core. */
export interface GrammarModelCore {
  status(): Promise<GrammarStatus>;
  download(): Promise<GrammarStatus>;
  remove(): Promise<GrammarStatus>;
  /** Listens to the download's progress; resolves to the function that stops listening. */
  listenGrammarDownloadProgress(handler: (payload: GrammarDownloadProgress) => void): Promise<() => void>;
}

export type GrammarMessageType = '' | 'ok' | 'err';

/** The page's copy of the status until the first answer: nothing is supported yet. */
export const INITIAL_GRAMMAR_STATUS: GrammarStatus = {
  supported: false,
  installed: false,
  downloading: false,
  downloadBytes: 0,
  updateAvailable: false,
  missingBytes: 0,
  modelSourceConfigured: true,
  modelFilesPresent: false,
};

/** A byte count in whole megabytes (1,000,000 bytes), halves upward: "114 MB". */
export function formatMegabytes(bytes: number): string {
  return `${Math.floor(bytes / 1_000_000 + 0.5)} MB`;
}

/** The state text beside the group's name. */
export function grammarGroupState(status: GrammarStatus, checking: boolean, suggestions: number | null): string {
  if (!status.supported) return grammarTexts.unavailable;
  if (checking) return grammarTexts.checking;
  if (suggestions !== null) return `${suggestions} ${suggestions === 1 ? 'suggestion' : 'suggestions'}`;
  if (status.installed) return grammarTexts.ready;
  // A build without a model source has no update to offer, whatever model it finds.
  if (status.updateAvailable && status.modelSourceConfigured !== false) return grammarTexts.updateAvailable;
  return grammarTexts.notInstalled;
}

/**
 * Which of the group's views shows: 'unconfigured' stands for the offer in a build that has no
 * release to download from, where a download button could only fail.
 */
export type GrammarModelView = 'unavailable' | 'downloading' | 'installed' | 'offer' | 'unconfigured';

export class GrammarModel {
  grammarModelStatus = $state<GrammarStatus>({ ...INITIAL_GRAMMAR_STATUS });
  /** received / total while this page runs a download, else null. */
  grammarDownloadFraction = $state<number | null>(null);
  grammarMessage = $state<{ type: GrammarMessageType; text: string }>({ type: '', text: '' });

  /** `onRemoved` empties the current suggestions once the model is gone. */
  constructor(
    private readonly core: GrammarModelCore,
    private readonly onRemoved: () => void = () => {},
  ) {}

  /**
   * Whether the group offers to remove the model outside the checker view: an outdated model,
   * or, in a build without a model source, any model files it finds (one placed by hand, which
   * that build never runs, or one an earlier build left).
   */
  get removable(): boolean {
    const status = this.grammarModelStatus;
    if (status.installed) return false;
    return status.updateAvailable || (status.modelSourceConfigured === false && status.modelFilesPresent === true);
  }

  get view(): GrammarModelView {
    if (!this.grammarModelStatus.supported) return 'unavailable';
    if (this.grammarDownloadFraction !== null || this.grammarModelStatus.downloading) return 'downloading';
    if (this.grammarModelStatus.installed) return 'installed';
    if (this.grammarModelStatus.modelSourceConfigured === false) return 'unconfigured';
    return 'offer';
  }

  /** Reads the status; a failure only reaches the console. */
  refreshGrammarStatus = async (): Promise<void> => {
    try {
      this.grammarModelStatus = await this.core.status();
    } catch (error) {
      console.error(grammarTexts.statusFailed, error);
    }
  };

  downloadGrammarModel = async (): Promise<void> => {
    this.grammarMessage = { type: '', text: '' };
    this.grammarDownloadFraction = 0;
    let stop: (() => void) | null = null;
    try {
      stop = await this.core.listenGrammarDownloadProgress(({ received, total }) => {
        this.grammarDownloadFraction = total === 0 ? null : received / total;
      });
      const wasUpdate = this.grammarModelStatus.updateAvailable;
      try {
        this.grammarModelStatus = await this.core.download();
        this.grammarMessage = { type: 'ok', text: wasUpdate ? grammarTexts.upToDate : grammarTexts.ready_ };
      } catch (error) {
        this.grammarMessage = { type: 'err', text: errorText(error) };
        await this.refreshGrammarStatus();
      }
    } finally {
      stop?.();
      this.grammarDownloadFraction = null;
    }
  };

  removeGrammarModel = async (): Promise<void> => {
    this.grammarMessage = { type: '', text: '' };
    try {
      this.grammarModelStatus = await this.core.remove();
      this.onRemoved();
      this.grammarMessage = { type: 'ok', text: grammarTexts.removed };
    } catch (error) {
      this.grammarMessage = { type: 'err', text: errorText(error) };
    }
  };
}

function errorText(error: unknown): string {
  return typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
}
