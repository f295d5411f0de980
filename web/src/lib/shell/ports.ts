// The typed ports through which the page's areas meet. Each area exports one port; the page
// assembles itself by handing every area the ports it needs (page.svelte.ts, then areas.ts once
// the heavy chunk is in); until an area provides its port, a stand-in of page-ports.svelte.ts
// answers the neutral value, and the port list test fails on an area left unprovided. What an
// area shows in the frame (its panels and views) is part of its port, as are the few facts of its
// own that the frame shows.

import type { Component } from 'svelte';
import type { WritingActivityDetectorFactory } from './writing-activity';
import type { GitStatus, PublishPlatform, RecentFolder, WorkspaceInfo } from './records';
import type { TabView } from './tab.svelte';

export type AnyComponent = Component<any>;

/** A component of an area with the props the area binds it to; the frame adds none. */
export interface AreaView {
  component: AnyComponent;
  props?: Record<string, unknown>;
}

/** What the explorer shows in the side panel: nothing open, the library, or the open workspace. */
export type ExplorerMode = 'none' | 'library' | 'workspace';

/** The explorer: the library list and the open workspace (folder) tree. */
export interface ExplorerPort {
  /** The side panel's explorer view. */
  readonly panel: AreaView | null;
  readonly mode: ExplorerMode;
  /** The open workspace, if any. */
  readonly workspace: WorkspaceInfo | null;
  readonly recentFolders: readonly RecentFolder[];
  /** The library's document names, as last listed. */
  readonly libraryNames: readonly string[];
  refreshLibrary(): Promise<void>;
  /** The library name of a path directly inside the library folder, else null. */
  libraryNameOfPath(path: string): string | null;
  /** Names an untitled library document after its title: the active one, or a tab just left. */
  nameAfterTitle(tab?: TabView): Promise<void>;
  newLibraryDocument(): Promise<void>;
  showLibrary(): Promise<void>;
  refreshTree(): Promise<void>;
  /** At start-up, before the tabs are restored: reopens the workspace that was open last time. */
  reopenLastFolder(): Promise<void>;
  pickFolder(): Promise<void>;
  openRecentFolder(path: string): Promise<void>;
  /** Shows a folder the core has just opened as the open workspace (and starts its git flows). */
  showFolder(info: WorkspaceInfo): Promise<void>;
  /** Reads the recent-folders list again. */
  refreshRecent(): Promise<void>;
  /** Closes the folders menu when it is open. */
  closeMenu(): void;
  /** Replaces the record of the open folder (it became a repository). */
  replaceWorkspace(info: WorkspaceInfo): void;
  /** Shows the git status of the open folder's files in the tree; null clears it. */
  showGitStatus(status: GitStatus | null): void;
  /** Opens a file of the open folder (a path relative to it) in a tab, or switches to its tab. */
  openFolderFile(rel: string): Promise<void>;
}

/** What pasting and saving images found: the text's replacements and the images that failed. */
export interface PersistedImages {
  replacements: { from: string; to: string }[];
  failures: string[];
}

/** An image the registry holds, as the exports read it. */
export interface RegisteredImage {
  localPath: string;
  blobUrl: string;
  /** Absent while a pasted file is still being read. */
  bytes?: Uint8Array;
  contentType: string;
  /** The read in progress, for a pasted image. */
  loading?: Promise<void>;
}

/** Where the PDF export finds the images the active document shows. */
export interface PdfImageSource {
  /** The entry of an image path as written (trimmed). */
  getImageEntry(path: string): RegisteredImage | undefined;
  /** The first entry shown at a `blob:` address. */
  findImageByBlobUrl(url: string): RegisteredImage | undefined;
  /** Why an image path could not be resolved, when the registry recorded it. */
  imageResolutionError(path: string): string | undefined;
}

/**
 * One open document's images: pasted, local and cover images, each with an address the page can
 * show. The open documents keep one beside each document's editor state.
 */
export interface ImageRegistry extends PdfImageSource {
  /** Registers a pasted or dropped image and answers the Markdown that shows it ("" to decline). */
  registerImageFile(file: File): string;
  /** The address that shows an image target, when the registry holds it. */
  pastedImageSource(target: string): string | undefined;
  /** Reads the local images the text shows that were not read yet; `onLoaded` runs after each. */
  resolveLocalImages(markdown: string, baseDir: string, onLoaded: () => void): void;
  loadCoverImage(cover: string, baseDir: string): Promise<string | null>;
  persistPastedImages(text: string, baseDir: string): Promise<PersistedImages>;
  /** The cover and every image the Markdown shows that the registry holds: what a post uploads. */
  imagesShownIn(markdown: string): RegisteredImage[];
  /** Records why an image path could not be resolved, or (with null) that it now is. */
  noteResolution(path: string, error: string | null): void;
  /** The local path of the cover, when one is set. */
  coverImagePath(): string | null;
  /** Makes an image the cover. */
  setCoverImage(entry: RegisteredImage): void;
  /** Revokes every address the registry made; it takes nothing afterwards. */
  disposeImageRegistry(): void;
  readonly disposed: boolean;
}

/** The image registry's area: it makes the registry of each open document. */
export interface ImagesPort {
  createImageRegistry(): ImageRegistry;
}

/** What the shell needs of the statistics client. */
export interface StatisticsClientPort {
  load(): Promise<void>;
  recordActivity(delta: { authoredWords: number; authoredGraphemes: number }): void;
  flush(): Promise<void>;
  flushBeforeView(): Promise<void>;
  flushBeforeClose(): Promise<void>;
  /** Stores what waits and loads the statistics again (a publication was counted). */
  reload(): Promise<void>;
  /** The activity taken but not yet stored, which quitting now would lose. */
  pendingActivity(): { authoredWords: number; authoredGraphemes: number };
  destroy(): void;
}

/** A trophy notice of the statistics client. */
export interface TrophyNotice {
  achievements: readonly unknown[];
  /** The catalogue entries of the trophies; the notice's colour follows their highest tier. */
  metadata: readonly { readonly tier?: 'bronze' | 'silver' | 'gold' }[];
  message: string;
}

/** What the shell hears of the statistics client (its state is the statistics page's own). */
export interface StatisticsCallbacks {
  onAchievementsUnlocked: (notice: TrophyNotice) => void;
}

/** Writing statistics: the client that records and stores activity, and the statistics page. */
export interface StatisticsPort {
  /** The statistics view; the frame adds `open`, `onBackToEditor` and `bindHeading` to its props. */
  readonly page: AreaView | null;
  /** Measures the authored text of each editor update; the editor asks at its next event. */
  readonly writingActivityDetector: WritingActivityDetectorFactory | null;
  createStatisticsClient(callbacks: StatisticsCallbacks): StatisticsClientPort;
}

/** Publishing: the publish panel, its settings groups and connections. */
export interface PublishPort {
  readonly panel: AreaView | null;
  readonly settingsMedium: AreaView | null;
  readonly settingsSites: AreaView | null;
  readonly platform: PublishPlatform;
  readonly mediumConnected: boolean;
  readonly wordpressConnected: boolean;
  readonly ghostConnected: boolean;
  /** The address of the post published last (https only), shown after the status line; "" when none. */
  readonly postUrl: string;
  refreshMediumTokenStatus(): Promise<void>;
  loadPublishConnections(): Promise<void>;
  clearPublishWarnings(): void;
  /** Closes a menu of the panel that is open; answers whether one was. */
  closeOpenMenu(): boolean;
}

/** The hosts with a stored access token, as the Git settings and the clone dialog both show them. */
export interface GitAccountsView {
  readonly gitAccountList: readonly { host: string; login: string | null }[];
  /** "Could not read the git tokens from your keyring: …" while the last read failed, else empty. */
  readonly gitAccountReadError: string;
  refreshGitAccounts(): Promise<void>;
}

/** Git: status, history and sync of the open workspace, and the views that show them. */
export interface GitPort {
  readonly sourceControl: AreaView | null;
  readonly history: AreaView | null;
  /** The view shown over the editor (a diff, an old version or the resolver), while `mainViewOpen`. */
  readonly mainView: AreaView | null;
  /** The tab of that view beside the document tabs, while it is open. */
  readonly mainViewTab: { label: string; title: string } | null;
  readonly statusSegments: AreaView | null;
  readonly settingsGit: AreaView | null;
  readonly accounts: GitAccountsView;
  readonly changes: number;
  readonly conflicts: number;
  readonly isRepository: boolean;
  readonly autoCommit: boolean;
  readonly mainViewOpen: boolean;
  refreshGitStatus(): Promise<void>;
  scheduleGitStatusRefresh(): void;
  startGitForFolder(): Promise<void>;
  clearGitForFolder(): void;
  /** Fetches the active document's last committed text and marks the gutter (a tab was activated). */
  refreshChangeGutter(): Promise<void>;
  /** Marks the gutter against the text already fetched (the document changed). */
  refreshGutter(): void;
  turnOnLibraryHistory(): Promise<void>;
  autoCommitTick(): Promise<void>;
  /**
   * Commits the open folder's changed files as "Before publishing “{title}” to {platform}" when
   * the git preferences ask for it; its outcome shows in the git panel and never stops publishing.
   */
  commitBeforePublishing(title: string, platformName: string): Promise<void>;
  closeMainView(): void;
  /** Closes a menu of the git views that is open; answers whether one was. */
  closeOpenMenu(): boolean;
}

/** Cloning a repository into a new folder: the clone dialog. */
export interface ClonePort {
  readonly dialog: AreaView | null;
  openCloneDialog(): Promise<void>;
}

/** The on-device grammar checker and its suggestions in the editor. */
export interface GrammarPort {
  /** The grammar group of the publish panel. */
  readonly group: AreaView | null;
  clearGrammarSuggestions(): void;
  relocateGrammarSuggestions(text: string): void;
  runGrammarCheck(): Promise<void>;
  loadGrammarStatus(): Promise<void>;
}

/** PDF and LaTeX exports. */
export interface ExportsPort {
  /** The two export buttons (PDF, LaTeX), shown in the publish panel. */
  readonly exportRow: AreaView | null;
  exportPdf(): Promise<void>;
  /** Forgets the images the exports fetched for the documents open so far. */
  clearBlockImageCache(): void;
}

/** What the statistics page's "Statistics backups" block shows and calls. */
export interface BackupPanelProps {
  readonly backupEnabled: boolean;
  readonly backupInterval: string;
  readonly backupDirectory: string | null;
  readonly backupLastAt: number | null;
  readonly backupRunning: boolean;
  readonly backupStatusMsg: string;
  onBackupToggle(): Promise<void>;
  onBackupIntervalChange(interval: string): Promise<void>;
  onBackupChooseDirectory(): Promise<void>;
  onBackupRunNow(): Promise<void>;
}

/** Scheduled backups of the statistics. */
export interface BackupsPort {
  /** The backup block's state and flows, shown in the statistics page. */
  readonly panel: BackupPanelProps | null;
  loadBackupSettings(): Promise<void>;
  runScheduledBackup(): Promise<void>;
}

/**
 * A render's sanitized preview HTML, as the preview is shown from it. The preview body tells
 * its renderer's last answer by identity and puts in its pieces; the HTML of a long text is
 * joined only when `html` is read.
 */
export interface RenderedPreview {
  readonly html: string;
}

/** How the preview is made from a document's text. */
export interface PreviewPort {
  /**
   * `imageSource` answers the address that shows an image target (pasted or local images).
   * `document` names the open document whose preview this is, so that what its last render
   * found (and the preview body it showed) is kept for it while another one is shown. The answer
   * is shown as it is (its HTML is joined only when read).
   */
  renderPreviewHtml(markdown: string, imageSource?: (target: string) => string | undefined, document?: number): RenderedPreview;
  /** Lets go of what was kept for an open document's preview once its tab is closed. */
  forgetPreview(document: number): void;
  /**
   * Shows a document's HTML (an answer of `renderPreviewHtml`) in a box of its own on `host`,
   * whose style reaches nothing outside it, in place of what the box showed; a link in it is
   * never followed by the web view. `host` must stand inside an element of the caller's with
   * layout and paint containment (`contain: layout paint`), which clips what the document draws.
   * Answers the function that stops handling the box's links.
   */
  showDocument(host: HTMLElement, html: string): () => void;
  /** A LaTeX document's Markdown, its plain title and what could not be carried over. */
  latexToMarkdown(latex: string): { markdown: string; title: string; warnings: string[] };
  /** Runs `run` once for any number of `schedule` calls before the next paint. */
  coalesce(run: () => void): PreviewSchedule;
  /** Fills the placeholders (equations, diagrams) of the HTML last shown in the preview body. */
  typesetPreview(): void;
}

export interface PreviewSchedule {
  schedule(): void;
  cancel(): void;
}

/** Every port of the page, by area. */
export interface PagePortSet {
  explorer: ExplorerPort;
  images: ImagesPort;
  preview: PreviewPort;
  statistics: StatisticsPort;
  publish: PublishPort;
  git: GitPort;
  clone: ClonePort;
  grammar: GrammarPort;
  exports: ExportsPort;
  backups: BackupsPort;
}

export type AreaName = keyof PagePortSet;

/** Every area with a port, in the order the port list shows them. */
export const AREA_NAMES: readonly AreaName[] = [
  'explorer',
  'images',
  'preview',
  'statistics',
  'publish',
  'git',
  'clone',
  'grammar',
  'exports',
  'backups',
];
