import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloneProgress, RepoLink, WorkspaceInfo } from '../shell/records';
import { GitRemoteSettings } from '../git/remote-settings.svelte';
import { CloneDialogState, clonePercent, cloneMegabytes, shortenHomePath, type CloneCore, type CloneHost } from './clone-dialog.svelte';

const LINK: RepoLink = { url: 'https://localhost:4443/remote.git', host: 'localhost:4443', name: 'remote', ssh: false };
const CLONED: WorkspaceInfo = { root: '/home/ada/Sorvane/remote', name: 'remote', isRepo: true };

function setup(overrides: Partial<CloneCore> = {}) {
  let progressHandler: ((progress: CloneProgress) => void) | null = null;
  const stopListening = vi.fn();
  const core: CloneCore = {
    checkUrl: vi.fn(async (url: string) => {
      if (url.startsWith('ftp:')) throw "Use the repository's https:// or SSH (git@…) link";
      return url.startsWith('git@') ? { url, host: 'example.org', name: 'notes', ssh: true } : LINK;
    }),
    defaultParent: vi.fn(async () => '/home/ada/Sorvane'),
    pickParent: vi.fn(async () => '/home/ada/work'),
    clone: vi.fn(async () => CLONED),
    cancel: vi.fn(async () => null),
    saveAccount: vi.fn(async () => ({})),
    sshStatus: vi.fn(async () => ({ agent: false, keyFiles: ['/home/ada/.ssh/id_ed25519'] })),
    listenCloneProgress: vi.fn(async (handler) => {
      progressHandler = handler;
      return stopListening;
    }),
    ...overrides,
  };
  // The token list of the Git settings, which the dialog shares.
  const tokens = { accounts: vi.fn(async (): Promise<unknown[]> => []) };
  const remote = new GitRemoteSettings({
    accounts: () => tokens.accounts(),
    saveAccount: core.saveAccount,
    removeAccount: vi.fn(async () => null),
    sshStatus: vi.fn(async () => ({})),
    chooseKey: vi.fn(async () => ({})),
    useDefaultKeys: vi.fn(async () => ({})),
    setPassphrase: vi.fn(async () => ({})),
    author: vi.fn(async () => ({ name: '', email: '' })),
  });
  const host: CloneHost = {
    closeFoldersMenu: vi.fn(),
    showFolder: vi.fn(async () => {}),
    refreshRecentFolders: vi.fn(async () => {}),
    flushAutosave: vi.fn(async () => true),
    openGitSettings: vi.fn(),
    showStatus: vi.fn(),
    accounts: () => remote,
  };
  const dialog = new CloneDialogState(core, host);
  return { dialog, core, host, tokens, remote, stopListening, progress: (p: CloneProgress) => progressHandler?.(p) };
}

async function typeLink(dialog: CloneDialogState, text: string) {
  dialog.checkCloneLink(text);
  await vi.advanceTimersByTimeAsync(250);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the clone dialog', () => {
  it('opens reset, with the default parent from the home folder and the menu closed', async () => {
    const { dialog, host } = setup();
    dialog.name = 'left over';
    dialog.error = 'old';
    await dialog.openCloneDialog();
    expect(dialog.open).toBe(true);
    expect(dialog.parentShown).toBe('~/Sorvane');
    expect(dialog.name).toBe('');
    expect(dialog.error).toBe('');
    expect(host.closeFoldersMenu).toHaveBeenCalled();
  });

  it('shows ~/Sorvane when the default parent cannot be read', async () => {
    const { dialog } = setup({ defaultParent: vi.fn(async () => Promise.reject('no home')) });
    await dialog.openCloneDialog();
    expect(dialog.parentShown).toBe('~/Sorvane');
  });

  it('checks the link 250 ms after the last input and fills the name the user has not typed', async () => {
    const { dialog, core } = setup();
    await dialog.openCloneDialog();
    dialog.checkCloneLink('https://local');
    await vi.advanceTimersByTimeAsync(200);
    dialog.checkCloneLink(LINK.url);
    await vi.advanceTimersByTimeAsync(249);
    expect(core.checkUrl).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(core.checkUrl).toHaveBeenCalledExactlyOnceWith(LINK.url);
    expect(dialog.repoLink).toEqual(LINK);
    expect(dialog.name).toBe('remote');

    dialog.typeName('mine');
    await typeLink(dialog, 'git@example.org:ada/notes.git');
    expect(dialog.name).toBe('mine');
    await typeLink(dialog, 'ftp://x');
    expect(dialog.repoLink).toBeNull();
    expect(dialog.linkError).toBe("Use the repository's https:// or SSH (git@…) link");
    expect(dialog.canClone).toBe(false);
  });

  it('describes the login: an SSH key list, a stored token, or a field to add one', async () => {
    const { dialog, core, tokens } = setup();
    await dialog.openCloneDialog();
    await typeLink(dialog, 'git@example.org:ada/notes.git');
    expect(dialog.login).toEqual({ kind: 'ssh', good: true, keys: '~/.ssh/id_ed25519' });

    await typeLink(dialog, LINK.url);
    expect(dialog.login.kind).toBe('token');
    expect(dialog.login.good).toBe(false);
    dialog.token = ' tok ';
    tokens.accounts = vi.fn(async () => [{ host: 'localhost:4443', login: 'ada' }]);
    await dialog.saveCloneToken();
    expect(core.saveAccount).toHaveBeenCalledWith('localhost:4443', ' tok ');
    expect(dialog.token).toBe('');
    expect(dialog.login.good).toBe(true);
  });

  it('shares the token list with the Git settings, and says when the keyring cannot be read', async () => {
    const { dialog, tokens, remote } = setup();
    tokens.accounts = vi.fn(async () => Promise.reject('the keyring is locked'));
    await dialog.openCloneDialog();
    await typeLink(dialog, LINK.url);
    const unreadable = 'Could not read the git tokens from your keyring: the keyring is locked';
    expect([dialog.login.good, dialog.accountsError]).toEqual([false, unreadable]);
    expect(remote.gitAccountMessage).toEqual({ type: 'err', text: unreadable });

    // A token stored from the settings meanwhile shows in the dialog, which reads the same list.
    tokens.accounts = vi.fn(async () => [{ host: 'localhost:4443', login: null }]);
    await remote.refreshGitAccounts();
    expect([dialog.login.good, dialog.accountsError]).toEqual([true, '']);
    dialog.closeCloneDialog();
    tokens.accounts = vi.fn(async () => []);
    await dialog.openCloneDialog();
    expect(remote.gitAccountList).toEqual([]);
  });

  it('clones with progress, opens the folder and says so', async () => {
    const { dialog, core, host, progress, stopListening } = setup();
    let finish: (info: WorkspaceInfo) => void = () => {};
    core.clone = vi.fn(() => new Promise<WorkspaceInfo>((resolve) => (finish = resolve)));
    await dialog.openCloneDialog();
    await typeLink(dialog, LINK.url);
    const running = dialog.startClone();
    await vi.advanceTimersByTimeAsync(0);
    expect(dialog.cloning).toBe(true);
    expect(host.flushAutosave).toHaveBeenCalled();
    expect(core.clone).toHaveBeenCalledWith(LINK.url, null, 'remote', false);
    progress({ receivedObjects: 3, totalObjects: 8, receivedBytes: 1_250_000 });
    expect(dialog.percent).toBe(38);
    dialog.closeCloneDialog();
    expect(dialog.open).toBe(true);
    dialog.cancel();
    expect(core.cancel).toHaveBeenCalled();
    finish(CLONED);
    await running;
    expect(dialog.open).toBe(false);
    expect(dialog.cloning).toBe(false);
    expect(host.showFolder).toHaveBeenCalledWith(CLONED);
    expect(host.showStatus).toHaveBeenCalledWith('ok', 'Cloned remote.');
    expect(stopListening).toHaveBeenCalled();
  });

  it('keeps the open folder of page and core when the clone is not to be opened', async () => {
    const { dialog, core, host } = setup();
    await dialog.openCloneDialog();
    await typeLink(dialog, LINK.url);
    dialog.openWhenFinished = false;
    await dialog.chooseCloneParent();
    expect(dialog.parentShown).toBe('~/work');
    await dialog.startClone();
    // The core is asked to keep its open folder: there is no folder to give back, and nothing
    // that could fail to be given back.
    expect(core.clone).toHaveBeenCalledWith(LINK.url, '/home/ada/work', 'remote', true);
    expect(host.showFolder).not.toHaveBeenCalled();
    expect(host.refreshRecentFolders).toHaveBeenCalled();
    expect(host.showStatus).toHaveBeenCalledWith('ok', "Cloned into ~/Sorvane/remote. It's in the Recent list.");
  });

  it('keeps its fields after a failure, and opens nothing', async () => {
    const { dialog, core, host, stopListening } = setup();
    await dialog.openCloneDialog();
    await typeLink(dialog, LINK.url);
    core.clone = vi.fn(async () => Promise.reject('Clone cancelled'));
    await dialog.startClone();
    expect(dialog.error).toBe('Clone cancelled');
    expect(dialog.open).toBe(true);
    expect(dialog.name).toBe('remote');
    expect(stopListening).toHaveBeenCalled();
    expect(host.showFolder).not.toHaveBeenCalled();
  });

  it('does not start a clone whose Cancel was pressed before its request went to the core', async () => {
    const { dialog, core, host, stopListening } = setup();
    let flushed: (value: unknown) => void = () => {};
    host.flushAutosave = vi.fn(() => new Promise((resolve) => (flushed = resolve)));
    await dialog.openCloneDialog();
    await typeLink(dialog, LINK.url);
    const running = dialog.startClone();
    await vi.advanceTimersByTimeAsync(0);
    expect(dialog.cloning).toBe(true);
    dialog.cancel();
    flushed(true);
    await running;
    expect(core.clone).not.toHaveBeenCalled();
    expect(dialog.error).toBe('Clone cancelled');
    expect(dialog.cloning).toBe(false);
    expect(dialog.open).toBe(true);
    expect(stopListening).toHaveBeenCalled();

    // The next clone starts afresh, and a cancel once its request is out goes to the core.
    let finish: (info: WorkspaceInfo) => void = () => {};
    core.clone = vi.fn(() => new Promise<WorkspaceInfo>((resolve) => (finish = resolve)));
    host.flushAutosave = vi.fn(async () => true);
    const second = dialog.startClone();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.clone).toHaveBeenCalled();
    dialog.cancel();
    expect(core.cancel).toHaveBeenCalledTimes(1);
    finish(CLONED);
    await second;
    expect(dialog.error).toBe('');
  });

  it('opens the Git settings from the login line', async () => {
    const { dialog, host } = setup();
    await dialog.openCloneDialog();
    dialog.changeLogin();
    expect(dialog.open).toBe(false);
    expect(host.openGitSettings).toHaveBeenCalled();
  });
});

describe('clone figures', () => {
  it.each([
    [null, 0],
    [{ receivedObjects: 5, totalObjects: 0, receivedBytes: 0 }, 0],
    [{ receivedObjects: 1, totalObjects: 8, receivedBytes: 0 }, 13],
    [{ receivedObjects: 1, totalObjects: 200, receivedBytes: 0 }, 1],
    [{ receivedObjects: 8, totalObjects: 8, receivedBytes: 0 }, 100],
  ])('%j is %i%%', (progress, percent) => expect(clonePercent(progress)).toBe(percent));

  it('writes megabytes with one decimal and paths from the home folder', () => {
    expect(cloneMegabytes(1_250_000)).toBe('1.3 MB');
    expect(cloneMegabytes(0)).toBe('0.0 MB');
    expect(shortenHomePath('/Users/ada/x')).toBe('~/x');
    expect(shortenHomePath('/srv/x')).toBe('/srv/x');
  });
});
