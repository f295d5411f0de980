import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bytesToBase64 } from './base64';
import { installBridge } from './bridge';
import * as commands from './commands';
import { listenCloneProgress, listenGrammarDownloadProgress } from './events';
import { FakeBridge } from './testing/fake-bridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  installBridge(bridge);
});
afterEach(() => installBridge(null));

const author = { name: 'Ada', email: 'ada@example.org' };
const post = {
  title: 'T',
  html: '<p>x</p>',
  publishStatus: 'draft' as const,
  tags: ['a'],
  canonicalUrl: null,
  coverUrl: 'https://img',
};

// Every command of the core but `workspace_current`, with the argument object its wrapper sends.
const cases: [string, () => Promise<unknown>, Record<string, unknown>][] = [
  ['open_external', () => commands.openExternal('https://a.b'), { url: 'https://a.b' }],
  ['window_close', () => commands.windowClose(), {}],
  ['window_minimize', () => commands.windowMinimize(), {}],
  ['window_toggle_maximize', () => commands.windowToggleMaximize(), {}],
  ['fetch_image_bytes', () => commands.fetchImageBytes('https://i'), { url: 'https://i' }],
  ['read_local_image', () => commands.readLocalImage('a.png', ''), { path: 'a.png', baseDir: null }],
  [
    'save_local_image',
    () => commands.saveLocalImage(new Uint8Array([1, 2, 3]), 'p.png', '/d'),
    { baseDir: '/d', fileName: 'p.png', bytesBase64: 'AQID' },
  ],
  ['save_pdf', () => commands.savePdf('QUJD', 'a.pdf'), { bytesBase64: 'QUJD', fileName: 'a.pdf' }],
  ['save_tex', () => commands.saveTex('\\x', 'a.tex'), { content: '\\x', fileName: 'a.tex' }],
  ['list_docs', () => commands.listDocs(), {}],
  ['open_doc', () => commands.openDoc('a.md'), { name: 'a.md' }],
  ['new_doc', () => commands.newDoc('a.md'), { name: 'a.md', content: '' }],
  ['rename_doc', () => commands.renameDoc('a.md', 'b.md'), { name: 'a.md', newName: 'b.md' }],
  ['duplicate_doc', () => commands.duplicateDoc('a.md'), { name: 'a.md' }],
  ['delete_doc', () => commands.deleteDoc('a.md'), { name: 'a.md' }],
  ['open_markdown', () => commands.openMarkdown(), {}],
  ['save_markdown', () => commands.saveMarkdown('x'), { content: 'x', latex: false, fileName: null }],
  ['save_markdown_to', () => commands.saveMarkdownTo('/p.md', 'x'), { path: '/p.md', content: 'x' }],
  ['check_document_file', () => commands.checkDocumentFile('/p.md', true), { path: '/p.md', adopt: true }],
  ['workspace_pick', () => commands.workspacePick(), {}],
  ['workspace_open', () => commands.workspaceOpen('/f'), { path: '/f' }],
  ['workspace_open_library', () => commands.workspaceOpenLibrary(), {}],
  ['workspace_close', () => commands.workspaceClose(), {}],
  ['workspace_recent', () => commands.workspaceRecent(), {}],
  ['workspace_forget', () => commands.workspaceForget('/f'), { path: '/f' }],
  ['workspace_tree', () => commands.workspaceTree(['a']), { expanded: ['a'] }],
  ['workspace_read', () => commands.workspaceRead('a/b.md'), { path: 'a/b.md' }],
  ['workspace_locate', () => commands.workspaceLocate(['/f/a.md']), { paths: ['/f/a.md'] }],
  [
    'workspace_create',
    () => commands.workspaceCreate('a', 'n.md', false),
    { parent: 'a', name: 'n.md', folder: false },
  ],
  ['workspace_rename', () => commands.workspaceRename('a', 'b'), { path: 'a', newName: 'b' }],
  ['workspace_delete', () => commands.workspaceDelete('a'), { path: 'a' }],
  ['get_token_status', () => commands.getTokenStatus(), {}],
  ['set_token', () => commands.setToken('t'), { token: 't' }],
  ['delete_token', () => commands.deleteToken(), {}],
  ['get_publish_connections', () => commands.getPublishConnections(), {}],
  [
    'connect_wordpress',
    () => commands.connectWordpress('https://s', 'u', 'p'),
    { site: 'https://s', username: 'u', password: 'p' },
  ],
  ['connect_ghost', () => commands.connectGhost('https://s', 'k'), { site: 'https://s', key: 'k' }],
  ['disconnect_platform', () => commands.disconnectPlatform('ghost'), { platform: 'ghost' }],
  [
    'upload_image',
    () => commands.uploadImage('medium', new Uint8Array([255]), 'image/png'),
    { platform: 'medium', bytesBase64: '/w==', contentType: 'image/png' },
  ],
  [
    'upload_svg_image',
    () => commands.uploadSvgImage('wordpress', '<svg/>', 2),
    { platform: 'wordpress', svg: '<svg/>', scale: 2 },
  ],
  ['publish_post', () => commands.publishPost('medium', post), { platform: 'medium', ...post }],
  ['statistics_get', () => commands.statisticsApi.get(), {}],
  ['statistics_record', () => commands.statisticsApi.record({ a: 1 }), { request: { a: 1 } }],
  ['statistics_set_preferences', () => commands.statisticsApi.setPreferences({ b: 2 }), { request: { b: 2 } }],
  ['statistics_reset', () => commands.statisticsApi.reset(), {}],
  ['statistics_export', () => commands.statisticsApi.export(), {}],
  ['statistics_import', () => commands.statisticsApi.import(), {}],
  ['backup_get_settings', () => commands.backupGetSettings(), {}],
  [
    'backup_set_settings',
    () => commands.backupSetSettings({ enabled: true, interval: 'daily', directory: '/b' }),
    { settings: { enabled: true, interval: 'daily', directory: '/b' } },
  ],
  ['backup_pick_directory', () => commands.backupPickDirectory(), {}],
  ['backup_run', () => commands.backupRun(), {}],
  ['git_status', () => commands.gitStatus(), {}],
  ['git_init', () => commands.gitInit(), {}],
  ['git_author', () => commands.gitAuthor(), {}],
  ['git_commit', () => commands.gitCommit('m', ['a'], author), { message: 'm', paths: ['a'], author }],
  ['git_log', () => commands.gitLog('a.md'), { path: 'a.md', limit: 200 }],
  ['git_file_at', () => commands.gitFileAt('HEAD', 'a.md'), { rev: 'HEAD', path: 'a.md' }],
  ['git_discard', () => commands.gitDiscard('a.md'), { path: 'a.md' }],
  ['git_pull', () => commands.gitPull(null), { author: null }],
  ['git_push', () => commands.gitPush(), {}],
  ['git_set_remote', () => commands.gitSetRemote('https://r'), { url: 'https://r' }],
  ['git_conflict_versions', () => commands.gitConflictVersions('a.md'), { path: 'a.md' }],
  ['git_resolve', () => commands.gitResolve('a.md', 'x'), { path: 'a.md', content: 'x' }],
  ['git_finish_merge', () => commands.gitFinishMerge(author), { author }],
  ['git_abort_merge', () => commands.gitAbortMerge(), {}],
  ['git_accounts', () => commands.gitAccounts(), {}],
  ['git_account_save', () => commands.gitAccountSave('h', 't'), { host: 'h', token: 't' }],
  ['git_account_remove', () => commands.gitAccountRemove('h'), { host: 'h' }],
  ['git_check_url', () => commands.gitCheckUrl('https://r'), { url: 'https://r' }],
  ['git_clone_default_parent', () => commands.gitCloneDefaultParent(), {}],
  ['git_pick_clone_parent', () => commands.gitPickCloneParent(), {}],
  ['git_clone', () => commands.gitClone('https://r', '/p', 'n', true), { url: 'https://r', parent: '/p', name: 'n', keepOpenFolder: true }],
  ['git_clone_cancel', () => commands.gitCloneCancel(), {}],
  ['git_ssh_status', () => commands.gitSshStatus(), {}],
  ['git_ssh_choose_key', () => commands.gitSshChooseKey(), {}],
  ['git_ssh_use_default_keys', () => commands.gitSshUseDefaultKeys(), {}],
  ['git_ssh_set_passphrase', () => commands.gitSshSetPassphrase('pp'), { passphrase: 'pp' }],
  ['grammar_status', () => commands.grammarStatus(), {}],
  ['grammar_download', () => commands.grammarDownload(), {}],
  ['grammar_remove', () => commands.grammarRemove(), {}],
  ['grammar_correct', () => commands.grammarCorrect(['a.']), { sentences: ['a.'] }],
];

/** The commands the core registers, as its headless entry lists them (built with the C++ tests). */
function coreCommands(): string[] {
  const root = fileURLToPath(new URL('../../../../', import.meta.url));
  const exe = `${process.env.SORVANE_BUILD_DIR ?? `${root}build`}/tests/support/sorvane-call`;
  if (!existsSync(exe)) throw new Error(`no headless entry at ${exe}: build the core first (scripts/build)`);
  return JSON.parse(execFileSync(exe, ['--commands'], { encoding: 'utf8' })) as string[];
}

describe('command wrappers', () => {
  it.each(cases)('%s sends its argument object', async (cmd, call, args) => {
    bridge.on('read_local_image', () => '');
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it('cover every command of the core except workspace_current', () => {
    const wrapped = new Set(cases.map(([cmd]) => cmd));
    expect(wrapped.size).toBe(cases.length);
    expect(coreCommands().filter((cmd) => !wrapped.has(cmd))).toEqual(['workspace_current']);
  });

  it('pass a core rejection through unchanged', async () => {
    bridge.on('open_doc', () => {
      throw 'Could not read the library folder: gone';
    });
    await expect(commands.openDoc('a.md')).rejects.toBe('Could not read the library folder: gone');
  });

  it('decode the bytes of a local image and fail on text that is not Base64', async () => {
    bridge.on('read_local_image', () => bytesToBase64(new Uint8Array([9, 8, 7])));
    expect(Array.from(await commands.readLocalImage('a.png', '/d'))).toEqual([9, 8, 7]);
    expect(bridge.callsOf('read_local_image')).toEqual([{ path: 'a.png', baseDir: '/d' }]);
    bridge.on('read_local_image', () => '%%%');
    await expect(commands.readLocalImage('a.png')).rejects.toThrow();
  });

  it('reject when the page runs outside the program', async () => {
    installBridge(null);
    await expect(commands.listDocs()).rejects.toBe('The page is not running inside Sorvane');
  });
});

describe('statistics errors', () => {
  const cases: [string, unknown, string][] = [
    ['a code without details', { code: 'locked' }, 'locked'],
    ['a code with null details', { code: 'locked', details: null }, 'locked: null'],
    ['details without a code', { details: { path: '/x' } }, 'unavailable: {"path":"/x"}'],
    ['a code that is not text', { code: 7 }, 'unavailable'],
    ['plain text', 'broken pipe', 'broken pipe'],
  ];
  it.each(cases)('turn %s into an error', (_, reason, message) => {
    const error = commands.toStatisticsError(reason);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
  });

  it('leave an error object unchanged', () => {
    const error = new TypeError('x');
    expect(commands.toStatisticsError(error)).toBe(error);
  });

  it('reach the statistics wrappers as errors', async () => {
    bridge.on('statistics_get', () => {
      throw { code: 'io', details: { operation: 'read' } };
    });
    await expect(commands.statisticsApi.get()).rejects.toThrow('io: {"operation":"read"}');
  });
});

describe('progress events', () => {
  it('hand only the payload to the handler until unsubscribed', async () => {
    const clone: unknown[] = [];
    const grammar: unknown[] = [];
    const stopClone = await listenCloneProgress((p) => clone.push(p));
    await listenGrammarDownloadProgress((p) => grammar.push(p));
    bridge.emit('git-clone-progress', { receivedObjects: 1, totalObjects: 2, receivedBytes: 3 });
    bridge.emit('grammar-download-progress', { received: 5, total: 10 });
    stopClone();
    bridge.emit('git-clone-progress', { receivedObjects: 2, totalObjects: 2, receivedBytes: 4 });
    expect(clone).toEqual([{ receivedObjects: 1, totalObjects: 2, receivedBytes: 3 }]);
    expect(grammar).toEqual([{ received: 5, total: 10 }]);
  });
});
