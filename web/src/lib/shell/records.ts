// The records that commands answer, as the page reads them. Records owned by a later area list
// only the fields the page reads so far; that area widens them here.

export type DocumentMode = 'markdown' | 'latex';
export type PublishPlatform = 'medium' | 'wordpress' | 'ghost';

/** A library document: the answer of `open_doc`, `new_doc` and `rename_doc`. */
export interface DocRecord {
  name: string;
  path: string;
  content: string;
}

/** One document of the library list. */
export interface LibraryDoc {
  name: string;
  /** Last write, in whole seconds since 1970 (0 before it). */
  modified: number;
  size: number;
}

export interface LibraryListing {
  root: string;
  docs: LibraryDoc[];
}

/** The answer of every command that opens a folder. */
export interface WorkspaceInfo {
  root: string;
  name: string;
  isRepo: boolean;
}

export interface RecentFolder {
  path: string;
  name: string;
  exists: boolean;
}

export interface TreeEntry {
  path: string;
  name: string;
  dir: boolean;
  editable: boolean;
  depth: number;
}

export interface FolderTree {
  entries: TreeEntry[];
  truncated: boolean;
}

export interface FolderFile {
  path: string;
  relPath: string;
  content: string;
}

/**
 * Where files the page holds open lie inside the open folder (`workspace_locate`): one entry per
 * path asked about, the file's path by the folder's spelling and its relative path, or null for a
 * file elsewhere; `root` is the open folder's, or null with none open.
 */
export interface FolderPlaces {
  root: string | null;
  files: ({ path: string; relPath: string } | null)[];
}

export interface OpenedMarkdown {
  path: string;
  content: string;
}

export interface TokenStatus {
  connected: boolean;
  masked: string;
}

export interface PublishConnection {
  connected: boolean;
  site: string | null;
  account: string | null;
}

export interface PublishConnections {
  wordpress: PublishConnection;
  ghost: PublishConnection;
}

export interface PublishPost {
  title: string;
  html: string;
  publishStatus: 'draft' | 'public';
  tags: string[];
  canonicalUrl: string | null;
  coverUrl: string | null;
}

export interface PublishOutcome {
  url: string;
  statisticsRecorded: boolean;
  statisticsWarning: string | null;
}

export interface Author {
  name: string;
  email: string;
}

export interface GitFileStatus {
  path: string;
  status: 'modified' | 'untracked' | 'added' | 'deleted' | 'renamed' | 'conflict';
}

export interface GitStatus {
  isRepo: boolean;
  branch: string | null;
  ahead: number;
  behind: number;
  remoteUrl?: string | null;
  merging: boolean;
  files: GitFileStatus[];
  [field: string]: unknown;
}

export interface RepoLink {
  url: string;
  host: string;
  name: string;
  ssh: boolean;
}

// Git, grammar and statistics records whose fields belong to their own areas.
export type GitCommit = Record<string, unknown>;
export type PullResult = Record<string, unknown>;
export type ConflictVersions = Record<string, unknown>;
export type GitAccount = Record<string, unknown>;
export type SshStatus = Record<string, unknown>;
export type StatisticsSnapshot = Record<string, unknown>;

export interface BackupSettings {
  enabled: boolean;
  interval: string;
  directory: string | null;
  /** Seconds since 1970-01-01 00:00 UTC. */
  lastBackupAt: number | null;
  lastBackupPath: string | null;
}

export interface BackupSettingsInput {
  enabled: boolean;
  interval: string;
  directory: string | null;
}

export interface BackupResult {
  path: string;
  /** Seconds since 1970-01-01 00:00 UTC. */
  timestamp: number;
}

export interface CloneProgress {
  receivedObjects: number;
  totalObjects: number;
  receivedBytes: number;
}

/** The grammar model's state in the core: installed, downloading, and what a download fetches. */
export interface GrammarStatus {
  supported: boolean;
  installed: boolean;
  downloading: boolean;
  downloadBytes: number;
  updateAvailable: boolean;
  missingBytes: number;
  /** False in a build that names no release to download the model from. */
  modelSourceConfigured: boolean;
  /** The model folder holds files of a model (usable or not): removing the model deletes them. */
  modelFilesPresent: boolean;
}

export interface GrammarDownloadProgress {
  received: number;
  total: number;
}
