import { describe, expect, it, vi } from 'vitest';
import { GitRemoteSettings, shortenHomePath, type RemoteSettingsCommands } from './remote-settings.svelte';
import { autoCommitState, changeCount, mergeState } from './segments';

function makeSettings(overrides: Partial<RemoteSettingsCommands> = {}) {
  const commands: RemoteSettingsCommands = {
    accounts: vi.fn(async () => [{ host: 'github.com', login: 'ada' }]),
    saveAccount: vi.fn(async (host: string) => ({ host, login: host === 'github.com' ? 'ada' : null })),
    removeAccount: vi.fn(async () => null),
    sshStatus: vi.fn(async () => ({ agent: null, keyFiles: ['/home/ada/.ssh/id_ed25519'], chosen: false, hasPassphrase: false })),
    chooseKey: vi.fn(async () => ({ agent: null, keyFiles: ['/home/ada/keys/work'], chosen: true, hasPassphrase: false })),
    useDefaultKeys: vi.fn(async () => ({ agent: null, keyFiles: [], chosen: false, hasPassphrase: false })),
    setPassphrase: vi.fn(async (text: string) => ({ agent: null, keyFiles: [], chosen: false, hasPassphrase: text !== '' })),
    author: vi.fn(async () => ({ name: 'Ada', email: 'ada@example.org' })),
    ...overrides,
  };
  return { settings: new GitRemoteSettings(commands), commands };
}

describe('the remote settings of the Git group', () => {
  it('loads the accounts, the SSH status and the author together', async () => {
    const { settings } = makeSettings();
    await settings.load();
    expect(settings.gitAccountList).toEqual([{ host: 'github.com', login: 'ada' }]);
    expect(settings.currentSshStatus?.keyFiles).toEqual(['/home/ada/.ssh/id_ed25519']);
    expect(settings.author).toEqual({ name: 'Ada', email: 'ada@example.org' });
  });

  it.each([
    ['', 'Saved. github.com knows this token as ada.'],
    ['git.example.org', 'Saved for git.example.org. It will be tried on the next sync.'],
  ])('saves a token for server %j and says what the server knows', async (server, message) => {
    const { settings, commands } = makeSettings();
    expect(await settings.saveGitAccount(server, 'secret')).toBe(true);
    expect(commands.saveAccount).toHaveBeenCalledWith(server || 'github.com', 'secret');
    expect(settings.gitAccountMessage).toEqual({ type: 'ok', text: message });
    expect(settings.gitAccountBusy).toBe(false);
  });

  it('shows a refused token and a keyring that cannot be read as errors', async () => {
    const { settings } = makeSettings({
      saveAccount: async () => Promise.reject('github.com refused this token'),
      accounts: async () => Promise.reject('no secret service'),
    });
    expect(await settings.saveGitAccount('', 'bad')).toBe(false);
    expect(settings.gitAccountMessage).toEqual({ type: 'err', text: 'github.com refused this token' });
    await settings.refreshGitAccounts();
    expect(settings.gitAccountMessage.text).toBe('Could not read the git tokens from your keyring: no secret service');
  });

  it('reports saving and removing the passphrase, and keeps the status when an action fails', async () => {
    const { settings } = makeSettings({ chooseKey: async () => Promise.reject('That is the public half of a key') });
    await settings.saveSshPassphrase('words');
    expect(settings.sshMessage).toEqual({ type: 'ok', text: 'Passphrase saved in your keyring.' });
    await settings.saveSshPassphrase('');
    expect(settings.sshMessage).toEqual({ type: 'ok', text: 'Passphrase removed.' });
    const before = settings.currentSshStatus;
    await settings.chooseSshKey();
    expect(settings.sshMessage).toEqual({ type: 'err', text: 'That is the public half of a key' });
    expect(settings.currentSshStatus).toBe(before);
  });

  it.each([
    ['/home/ada/.ssh/id_ed25519', '~/.ssh/id_ed25519'],
    ['/Users/ada/.ssh/id_rsa', '~/.ssh/id_rsa'],
    ['/home/ada', '~'],
    ['/srv/keys/id', '/srv/keys/id'],
    ['/homely/ada/key', '/homely/ada/key'],
  ])('shortens %s to %s', (path, shown) => {
    expect(shortenHomePath(path)).toBe(shown);
  });
});

describe('the status bar segment', () => {
  it.each<[boolean, number | null, string]>([
    [false, 3, 'Manual commits'],
    [true, null, 'Auto-commit on'],
    [true, 0, 'Auto-commit · now'],
    [true, 11, 'Auto-commit · next in 11 min'],
  ])('reads the automatic-commit state (%s, %s) as %j', (on, left, text) => {
    expect(autoCommitState(on, left)).toBe(text);
  });

  it('counts changes and conflicts in the singular and plural', () => {
    expect([changeCount(1), changeCount(0), changeCount(2)]).toEqual(['1 change', '0 changes', '2 changes']);
    expect([mergeState(1), mergeState(3)]).toEqual(['Merging · 1 conflict', 'Merging · 3 conflicts']);
  });
});
