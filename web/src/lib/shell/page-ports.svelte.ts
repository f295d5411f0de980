// The ports the page runs on, by area. The page starts on stand-ins: every area arrives with the
// heavy chunk and replaces its stand-in in `provide`. Whoever holds this object reads the current
// port of an area at each call, so an area handed it before the chunk loaded calls the real port
// after.

import { listDocs } from './commands';
import {
  AREA_NAMES,
  type AreaName,
  type BackupsPort,
  type ClonePort,
  type ExplorerPort,
  type ExportsPort,
  type GitPort,
  type GrammarPort,
  type ImageRegistry,
  type ImagesPort,
  type PagePortSet,
  type PreviewPort,
  type PublishPort,
  type StatisticsClientPort,
  type StatisticsPort,
} from './ports';

/** The explorer until its area arrives: it lists the library so that start-up can restore tabs. */
function arrivingExplorer(): ExplorerPort {
  let names = $state.raw<readonly string[]>([]);
  return {
    panel: null,
    mode: 'none',
    workspace: null,
    recentFolders: [],
    get libraryNames() {
      return names;
    },
    refreshLibrary: async () => {
      try {
        names = (await listDocs()).docs.map((doc) => doc.name);
      } catch (error) {
        console.error('could not list the library', error);
      }
    },
    libraryNameOfPath: () => null,
    nameAfterTitle: async () => {},
    newLibraryDocument: async () => {},
    showLibrary: async () => {},
    refreshTree: async () => {},
    reopenLastFolder: async () => {},
    pickFolder: async () => {},
    openRecentFolder: async () => {},
    showFolder: async () => {},
    refreshRecent: async () => {},
    closeMenu: () => {},
    replaceWorkspace: () => {},
    showGitStatus: () => {},
    openFolderFile: async () => {},
  };
}

/** Without the registry a pasted image is left to the editor, and images show as written. */
export const arrivingImageRegistry = (): ImageRegistry => ({
  registerImageFile: () => '',
  pastedImageSource: () => undefined,
  resolveLocalImages: () => {},
  loadCoverImage: async () => null,
  persistPastedImages: async () => ({ replacements: [], failures: [] }),
  getImageEntry: () => undefined,
  findImageByBlobUrl: () => undefined,
  imageResolutionError: () => undefined,
  imagesShownIn: () => [],
  noteResolution: () => {},
  coverImagePath: () => null,
  setCoverImage: () => {},
  disposeImageRegistry: () => {},
  disposed: false,
});

const arrivingImages = (): ImagesPort => ({ createImageRegistry: arrivingImageRegistry });

/** The clone dialog arrives with the chunk; until then "Clone repository…" waits for it. */
const arrivingClone = (): ClonePort => ({ dialog: null, openCloneDialog: async () => {} });

/** The exports arrive with the chunk; until then an export request waits for nothing. */
const arrivingExports = (): ExportsPort => ({
  exportRow: null,
  exportPdf: async () => {},
  clearBlockImageCache: () => {},
});

/** No preview until the renderer arrives; the LaTeX text stands as it is. */
const arrivingPreview = (): PreviewPort => ({
  renderPreviewHtml: () => ({ html: '' }),
  forgetPreview: () => {},
  showDocument: () => () => {},
  latexToMarkdown: (latex) => ({ markdown: latex, title: '', warnings: [] }),
  coalesce: (run) => ({ schedule: run, cancel: () => {} }),
  typesetPreview: () => {},
});

/** Until the statistics arrive, nothing is counted and there is nothing to store at quit. */
const idleStatisticsClient = (): StatisticsClientPort => ({
  load: async () => {},
  recordActivity: () => {},
  flush: async () => {},
  flushBeforeView: async () => {},
  flushBeforeClose: async () => {},
  reload: async () => {},
  pendingActivity: () => ({ authoredWords: 0, authoredGraphemes: 0 }),
  destroy: () => {},
});

const arrivingStatistics = (): StatisticsPort => ({
  page: null,
  writingActivityDetector: null,
  createStatisticsClient: idleStatisticsClient,
});

/** Git until its area arrives: no repository, nothing to show, every flow a no-op. */
const arrivingGit = (): GitPort => ({
  sourceControl: null,
  history: null,
  mainView: null,
  mainViewTab: null,
  statusSegments: null,
  settingsGit: null,
  accounts: { gitAccountList: [], gitAccountReadError: '', refreshGitAccounts: async () => {} },
  changes: 0,
  conflicts: 0,
  isRepository: false,
  autoCommit: true,
  mainViewOpen: false,
  refreshGitStatus: async () => {},
  scheduleGitStatusRefresh: () => {},
  startGitForFolder: async () => {},
  clearGitForFolder: () => {},
  refreshChangeGutter: async () => {},
  refreshGutter: () => {},
  turnOnLibraryHistory: async () => {},
  autoCommitTick: async () => {},
  commitBeforePublishing: async () => {},
  closeMainView: () => {},
  closeOpenMenu: () => false,
});

/** Publishing arrives with the chunk; until then nothing is connected and nothing is shown. */
const arrivingPublish = (): PublishPort => ({
  panel: null,
  settingsMedium: null,
  settingsSites: null,
  platform: 'medium',
  mediumConnected: false,
  wordpressConnected: false,
  ghostConnected: false,
  postUrl: '',
  refreshMediumTokenStatus: async () => {},
  loadPublishConnections: async () => {},
  clearPublishWarnings: () => {},
  closeOpenMenu: () => false,
});

/** No grammar group and no suggestions until the grammar checker arrives with the chunk. */
const arrivingGrammar = (): GrammarPort => ({
  group: null,
  clearGrammarSuggestions: () => {},
  relocateGrammarSuggestions: () => {},
  runGrammarCheck: async () => {},
  loadGrammarStatus: async () => {},
});

/** No backup panel and no backups until the backups arrive with the chunk. */
const arrivingBackups = (): BackupsPort => ({
  panel: null,
  loadBackupSettings: async () => {},
  runScheduledBackup: async () => {},
});

/** The current port of every area; replacing one is seen by every holder at its next call. */
export class PagePorts implements PagePortSet {
  explorer = $state.raw<ExplorerPort>(arrivingExplorer());
  images = $state.raw<ImagesPort>(arrivingImages());
  preview = $state.raw<PreviewPort>(arrivingPreview());
  statistics = $state.raw<StatisticsPort>(arrivingStatistics());
  publish = $state.raw<PublishPort>(arrivingPublish());
  git = $state.raw<GitPort>(arrivingGit());
  clone = $state.raw<ClonePort>(arrivingClone());
  grammar = $state.raw<GrammarPort>(arrivingGrammar());
  exports = $state.raw<ExportsPort>(arrivingExports());
  backups = $state.raw<BackupsPort>(arrivingBackups());

  private readonly provided = new Set<AreaName>();

  /** Puts an area's port in place of its stand-in. */
  provide<K extends AreaName>(area: K, port: PagePortSet[K]): void {
    (this as PagePortSet)[area] = port;
    this.provided.add(area);
  }

  /** Each area with whether its port is provided or still the stand-in it arrives to replace. */
  status(): Record<AreaName, 'provided' | 'arriving'> {
    return Object.fromEntries(
      AREA_NAMES.map((area) => [area, this.provided.has(area) ? 'provided' : 'arriving']),
    ) as Record<AreaName, 'provided' | 'arriving'>;
  }
}
