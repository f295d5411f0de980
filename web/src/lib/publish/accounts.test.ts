import { describe, expect, it, vi } from 'vitest';
import type { PublishConnection } from '../shell/records';
import { PublishAccounts, type AccountCommands } from './accounts.svelte';

const site = (connected: boolean, account: string | null = null): PublishConnection => ({
  connected,
  site: connected ? 'https://blog.example.com' : null,
  account,
});

function makeAccounts(overrides: Partial<AccountCommands> = {}) {
  const commands: AccountCommands = {
    getTokenStatus: vi.fn(async () => ({ connected: true, masked: '••••••••abcd' })),
    setToken: vi.fn(async () => null),
    deleteToken: vi.fn(async () => null),
    getPublishConnections: vi.fn(async () => ({ wordpress: site(true, 'Ada'), ghost: site(false) })),
    connectWordpress: vi.fn(async () => site(true, 'Ada')),
    connectGhost: vi.fn(async () => site(true, 'Tide Notes')),
    disconnectPlatform: vi.fn(async () => null),
    ...overrides,
  };
  const host = { showStatus: vi.fn(), clearBlockImageCache: vi.fn() };
  return { accounts: new PublishAccounts(commands, host), commands, host };
}

describe('the publishing accounts', () => {
  it('loads the connections, and tells a keyring failure on the status line', async () => {
    const { accounts } = makeAccounts();
    await accounts.loadPublishConnections();
    expect(accounts.isConnected('wordpress')).toBe(true);
    expect(accounts.isConnected('ghost')).toBe(false);
    const failing = makeAccounts({ getPublishConnections: async () => Promise.reject('keyring error: locked') });
    await failing.accounts.loadPublishConnections();
    expect(failing.host.showStatus).toHaveBeenCalledWith(
      'err',
      'Could not read the WordPress and Ghost connections from your system keyring: keyring error: locked',
    );
  });

  it('connects a site with the fields as typed, empties its secret and forgets the uploaded pictures', async () => {
    const { accounts, commands, host } = makeAccounts();
    accounts.wordpressSite = ' https://blog.example.com ';
    accounts.wordpressUser = 'ada';
    accounts.wordpressPassword = 'abcd efgh ijkl mnop qrst uvwx';
    const connecting = accounts.connectPublishSite('wordpress');
    expect(accounts.connecting).toBe('wordpress');
    await connecting;
    expect(commands.connectWordpress).toHaveBeenCalledWith(' https://blog.example.com ', 'ada', 'abcd efgh ijkl mnop qrst uvwx');
    expect(accounts.wordpressPassword).toBe('');
    expect(accounts.wordpressUser).toBe('ada');
    expect(accounts.connections.wordpress).toEqual(site(true, 'Ada'));
    expect(host.clearBlockImageCache).toHaveBeenCalledTimes(1);
    expect(accounts.connecting).toBeNull();
  });

  it('shows a failed connection under its form and keeps what was typed', async () => {
    const { accounts, host } = makeAccounts({
      connectGhost: async () => Promise.reject('The Ghost site refused the Admin API key.'),
    });
    accounts.ghostSite = 'https://tides.example.com';
    accounts.ghostKey = 'id:secret';
    await accounts.connectPublishSite('ghost');
    expect(accounts.messageOf('ghost')).toBe('The Ghost site refused the Admin API key.');
    expect(accounts.messageOf('wordpress')).toBe('');
    expect(accounts.ghostKey).toBe('id:secret');
    expect(accounts.isConnected('ghost')).toBe(false);
    expect(host.clearBlockImageCache).not.toHaveBeenCalled();
  });

  it('runs one connection at a time', async () => {
    let finish: (value: PublishConnection) => void = () => {};
    const { accounts, commands } = makeAccounts({ connectWordpress: vi.fn(() => new Promise<PublishConnection>((r) => (finish = r))) });
    const first = accounts.connectPublishSite('wordpress');
    await accounts.connectPublishSite('ghost');
    expect(commands.connectGhost).not.toHaveBeenCalled();
    finish(site(true, 'Ada'));
    await first;
  });

  it('disconnects a site and forgets its pictures; a failure becomes its message', async () => {
    const { accounts, host } = makeAccounts();
    await accounts.loadPublishConnections();
    await accounts.disconnectPublishSite('wordpress');
    expect(accounts.connections.wordpress).toEqual(site(false));
    expect(host.clearBlockImageCache).toHaveBeenCalledTimes(1);
    const failing = makeAccounts({ disconnectPlatform: async () => Promise.reject('keyring error: locked') });
    await failing.accounts.loadPublishConnections();
    await failing.accounts.disconnectPublishSite('wordpress');
    expect(failing.accounts.messageOf('wordpress')).toBe('keyring error: locked');
    expect(failing.accounts.isConnected('wordpress')).toBe(true);
  });

  it('saves the trimmed token, empties the field and reads the status again', async () => {
    const { accounts, commands } = makeAccounts();
    accounts.tokenInput = '   ';
    await accounts.saveMediumToken();
    expect(commands.setToken).not.toHaveBeenCalled();
    accounts.tokenInput = '  2a9c-token  ';
    await accounts.saveMediumToken();
    expect(commands.setToken).toHaveBeenCalledWith('2a9c-token');
    expect(accounts.tokenInput).toBe('');
    expect(accounts.token).toEqual({ connected: true, masked: '••••••••abcd' });
    expect(accounts.isConnected('medium')).toBe(true);
  });

  it('tells a failure of reading the token on the status line', async () => {
    const { accounts, host } = makeAccounts({ getTokenStatus: async () => Promise.reject('no keyring') });
    accounts.tokenInput = 'token';
    await accounts.saveMediumToken();
    expect(host.showStatus).toHaveBeenCalledWith('err', 'Could not access the Medium token in your system keyring: no keyring');
  });

  it('tells a failure of saving the token under its form, keeps what was typed, and clears it at the next save', async () => {
    const refusal = 'your system keyring is locked or missing, so nothing was saved';
    let refuse = true;
    const { accounts, host } = makeAccounts({ setToken: async () => (refuse ? Promise.reject(refusal) : null) });
    accounts.tokenInput = ' token ';
    await accounts.saveMediumToken();
    expect(accounts.tokenMessage).toBe(`Could not save token: ${refusal}`);
    expect(accounts.tokenInput).toBe(' token ');
    expect(host.showStatus).not.toHaveBeenCalled();
    refuse = false;
    await accounts.saveMediumToken();
    expect(accounts.tokenMessage).toBe('');
    expect(accounts.tokenInput).toBe('');
  });

  it('reads the status again after forgetting the token, even when forgetting failed, which its form tells', async () => {
    const { accounts, commands, host } = makeAccounts({ deleteToken: async () => Promise.reject('no keyring') });
    await accounts.forgetMediumToken();
    expect(accounts.tokenMessage).toBe('Could not forget the token: no keyring');
    expect(host.showStatus).not.toHaveBeenCalled();
    expect(commands.getTokenStatus).toHaveBeenCalledTimes(1);
  });
});
