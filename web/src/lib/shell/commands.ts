// One typed wrapper per command of the core. Each builds the command's one argument object and
// resolves with the answer; none keeps state, caches, retries or times out. The rest of the page
// calls these and never names a command itself. (`workspace_current` has no wrapper: the page
// never asks for it.)

import { base64ToBytes, bytesToBase64 } from './base64';
import { invoke } from './bridge';
import type {
  Author,
  BackupResult,
  BackupSettings,
  BackupSettingsInput,
  ConflictVersions,
  DocRecord,
  FolderFile,
  FolderPlaces,
  FolderTree,
  GitAccount,
  GitCommit,
  GitStatus,
  GrammarStatus,
  LibraryListing,
  OpenedMarkdown,
  PublishConnection,
  PublishConnections,
  PublishOutcome,
  PublishPlatform,
  PublishPost,
  PullResult,
  RecentFolder,
  RepoLink,
  SshStatus,
  StatisticsSnapshot,
  TokenStatus,
  WorkspaceInfo,
} from './records';

// Window and links.
export const openExternal = (url: string) => invoke<null>('open_external', { url });
export const windowClose = () => invoke<null>('window_close');
export const windowMinimize = () => invoke<null>('window_minimize');
export const windowToggleMaximize = () => invoke<null>('window_toggle_maximize');

// Images and exported files.
export const fetchImageBytes = (url: string) => invoke<string>('fetch_image_bytes', { url });
export async function readLocalImage(path: string, baseDir?: string | null): Promise<Uint8Array> {
  const encoded = await invoke<string>('read_local_image', { path, baseDir: baseDir ? baseDir : null });
  return base64ToBytes(encoded);
}
export const saveLocalImage = (bytes: Uint8Array, fileName: string, baseDir: string) =>
  invoke<string>('save_local_image', { baseDir, fileName, bytesBase64: bytesToBase64(bytes) });
export const savePdf = (bytesBase64: string, fileName: string) =>
  invoke<string | null>('save_pdf', { bytesBase64, fileName });
export const saveTex = (content: string, fileName: string) =>
  invoke<string | null>('save_tex', { content, fileName });

// The document library.
export const listDocs = () => invoke<LibraryListing>('list_docs');
export const openDoc = (name: string) => invoke<DocRecord>('open_doc', { name });
export const newDoc = (name: string, content = '') => invoke<DocRecord>('new_doc', { name, content });
export const renameDoc = (name: string, newName: string) => invoke<DocRecord>('rename_doc', { name, newName });
export const duplicateDoc = (name: string) => invoke<string>('duplicate_doc', { name });
export const deleteDoc = (name: string) => invoke<null>('delete_doc', { name });

// Markdown files through dialogs.
export const openMarkdown = () => invoke<OpenedMarkdown | null>('open_markdown');
export const saveMarkdown = (content: string, latex = false, fileName: string | null = null) =>
  invoke<string | null>('save_markdown', { content, latex, fileName });
/**
 * Writes a registered file. The core refuses to write over a change another program made since
 * the file was last read or written, unless `replaceChanged`: then that change goes to the
 * ".trash" folder beside the file first.
 */
export const saveMarkdownTo = (path: string, content: string, replaceChanged = false) =>
  invoke<string | null>('save_markdown_to', replaceChanged ? { path, content, replaceChanged } : { path, content });

/** How a registered file on disk compares with what the program last read or wrote there. */
export interface DiskCheck {
  state: 'same' | 'changed' | 'missing';
  /** The changed file's text, or null when it is not a text the editor can show. */
  content: string | null;
}

/** Compares a registered file with what was last read or written; with `adopt`, takes its text. */
export const checkDocumentFile = (path: string, adopt = false) =>
  invoke<DiskCheck>('check_document_file', adopt ? { path, adopt } : { path });

// The open folder.
export const workspacePick = () => invoke<WorkspaceInfo | null>('workspace_pick');
export const workspaceOpen = (path: string) => invoke<WorkspaceInfo>('workspace_open', { path });
export const workspaceOpenLibrary = () => invoke<WorkspaceInfo>('workspace_open_library');
export const workspaceClose = () => invoke<null>('workspace_close');
export const workspaceRecent = () => invoke<RecentFolder[]>('workspace_recent');
export const workspaceForget = (path: string) => invoke<null>('workspace_forget', { path });
export const workspaceTree = (expanded: string[]) => invoke<FolderTree>('workspace_tree', { expanded });
export const workspaceRead = (path: string) => invoke<FolderFile>('workspace_read', { path });
/** Where registered files (by their paths) lie inside the open folder, by their real place. */
export const workspaceLocate = (paths: string[]) => invoke<FolderPlaces | null>('workspace_locate', { paths });
export const workspaceCreate = (parent: string, name: string, folder: boolean) =>
  invoke<string>('workspace_create', { parent, name, folder });
export const workspaceRename = (path: string, newName: string) =>
  invoke<string>('workspace_rename', { path, newName });
export const workspaceDelete = (path: string) => invoke<string>('workspace_delete', { path });

// Publishing.
export const getTokenStatus = () => invoke<TokenStatus>('get_token_status');
export const setToken = (token: string) => invoke<null>('set_token', { token });
export const deleteToken = () => invoke<null>('delete_token');
export const getPublishConnections = () => invoke<PublishConnections>('get_publish_connections');
export const connectWordpress = (site: string, username: string, password: string) =>
  invoke<PublishConnection>('connect_wordpress', { site, username, password });
export const connectGhost = (site: string, key: string) => invoke<PublishConnection>('connect_ghost', { site, key });
export const disconnectPlatform = (platform: PublishPlatform) => invoke<null>('disconnect_platform', { platform });
export const uploadImage = (platform: PublishPlatform, bytes: Uint8Array, contentType: string) =>
  invoke<string>('upload_image', { platform, bytesBase64: bytesToBase64(bytes), contentType });
export const uploadSvgImage = (platform: PublishPlatform, svg: string, scale: number) =>
  invoke<string>('upload_svg_image', { platform, svg, scale });
export const publishPost = (platform: PublishPlatform, post: PublishPost) =>
  invoke<PublishOutcome>('publish_post', { platform, ...post });

// Statistics: these reject with {code, details}, which the page turns into an Error.

/** A statistics error of the core, with its code and details kept beside the message. */
export interface StatisticsFailure extends Error {
  code: string;
  details?: unknown;
}

/** Turns a statistics rejection into an Error whose message is the code and the details. */
export function toStatisticsError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'object' && reason !== null) {
    const { code, details } = reason as { code?: unknown; details?: unknown };
    const name = typeof code === 'string' ? code : 'unavailable';
    const error = new Error(details === undefined ? name : `${name}: ${JSON.stringify(details)}`) as StatisticsFailure;
    error.code = name;
    if (details !== undefined) error.details = details;
    return error;
  }
  return new Error(String(reason));
}

/** Calls a statistics command; rejects with `toStatisticsError` of its rejection. */
export async function invokeStatistics<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (reason) {
    throw toStatisticsError(reason);
  }
}

/** The statistics commands, handed to the statistics client, their only user. */
export const statisticsApi = {
  get: () => invokeStatistics<StatisticsSnapshot>('statistics_get'),
  record: (request: unknown) => invokeStatistics<StatisticsSnapshot>('statistics_record', { request }),
  setPreferences: (request: unknown) =>
    invokeStatistics<StatisticsSnapshot>('statistics_set_preferences', { request }),
  reset: () => invokeStatistics<StatisticsSnapshot>('statistics_reset'),
  export: () => invokeStatistics<string | null>('statistics_export'),
  import: () => invokeStatistics<StatisticsSnapshot | null>('statistics_import'),
};
export type StatisticsApi = typeof statisticsApi;

// Backups.
export const backupGetSettings = () => invoke<BackupSettings>('backup_get_settings');
export const backupSetSettings = (settings: BackupSettingsInput) =>
  invoke<BackupSettings>('backup_set_settings', { settings });
export const backupPickDirectory = () => invoke<string | null>('backup_pick_directory');
export const backupRun = () => invoke<BackupResult>('backup_run');

// Git.
export const gitStatus = () => invoke<GitStatus>('git_status');
export const gitInit = () => invoke<WorkspaceInfo>('git_init');
export const gitAuthor = () => invoke<Author>('git_author');
export const gitCommit = (message: string, paths: string[], author: Author | null) =>
  invoke<string>('git_commit', { message, paths, author });
export const gitLog = (path: string | null, limit = 200) => invoke<GitCommit[]>('git_log', { path, limit });
export const gitFileAt = (rev: string, path: string) => invoke<string | null>('git_file_at', { rev, path });
export const gitDiscard = (path: string) => invoke<null>('git_discard', { path });
export const gitPull = (author: Author | null) => invoke<PullResult>('git_pull', { author });
export const gitPush = () => invoke<null>('git_push');
export const gitSetRemote = (url: string) => invoke<null>('git_set_remote', { url });
export const gitConflictVersions = (path: string) => invoke<ConflictVersions>('git_conflict_versions', { path });
/** Settles a conflict with merged text, or with one side ("ours", "theirs") kept byte for byte. */
export const gitResolve = (path: string, content: string | null, side: 'ours' | 'theirs' | null = null) =>
  invoke<null>('git_resolve', side ? { path, side } : { path, content });
export const gitFinishMerge = (author: Author | null) => invoke<string>('git_finish_merge', { author });
export const gitAbortMerge = () => invoke<null>('git_abort_merge');
export const gitAccounts = () => invoke<GitAccount[]>('git_accounts');
export const gitAccountSave = (host: string, token: string) => invoke<GitAccount>('git_account_save', { host, token });
export const gitAccountRemove = (host: string) => invoke<null>('git_account_remove', { host });
export const gitCheckUrl = (url: string) => invoke<RepoLink>('git_check_url', { url });
export const gitCloneDefaultParent = () => invoke<string>('git_clone_default_parent');
export const gitPickCloneParent = () => invoke<string | null>('git_pick_clone_parent');
export const gitClone = (url: string, parent: string | null, name: string, keepOpenFolder = false) =>
  invoke<WorkspaceInfo>('git_clone', { url, parent, name, keepOpenFolder });
export const gitCloneCancel = () => invoke<null>('git_clone_cancel');
export const gitSshStatus = () => invoke<SshStatus>('git_ssh_status');
export const gitSshChooseKey = () => invoke<SshStatus>('git_ssh_choose_key');
export const gitSshUseDefaultKeys = () => invoke<SshStatus>('git_ssh_use_default_keys');
export const gitSshSetPassphrase = (passphrase: string) =>
  invoke<SshStatus>('git_ssh_set_passphrase', { passphrase });

// Grammar.
export const grammarStatus = () => invoke<GrammarStatus>('grammar_status');
export const grammarDownload = () => invoke<GrammarStatus>('grammar_download');
export const grammarRemove = () => invoke<GrammarStatus>('grammar_remove');
export const grammarCorrect = (sentences: string[]) => invoke<string[]>('grammar_correct', { sentences });
