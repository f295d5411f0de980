// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GitLayer } from './git-layer.svelte';
import GitSettings from './GitSettings.svelte';
import { GitPreferenceStore } from './preferences.svelte';
import { GitRemoteSettings, type SshStatusRecord } from './remote-settings.svelte';

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const text = (element: Element | null) => element?.textContent?.replace(/\s+/g, ' ').trim() ?? '';

function showSettings(ssh: SshStatusRecord) {
  const sent: string[] = [];
  let accounts = [{ host: 'git.example.org', login: 'ada' }, { host: 'gitea.local:3000', login: null }];
  const remote = new GitRemoteSettings({
    accounts: async () => accounts,
    saveAccount: async (host, token) => {
      sent.push(`save ${host} ${token}`);
      accounts = [...accounts, { host, login: null }];
      return { host, login: null };
    },
    removeAccount: async (host) => {
      sent.push(`remove ${host}`);
      accounts = accounts.filter((account) => account.host !== host);
    },
    sshStatus: async () => ssh,
    chooseKey: async () => ssh,
    useDefaultKeys: async () => ({ ...ssh, chosen: false }),
    setPassphrase: async (passphrase) => {
      sent.push(`passphrase ${passphrase ? 'set' : 'cleared'}`);
      return { ...ssh, hasPassphrase: passphrase !== '' };
    },
    author: async () => ({ name: 'Ada', email: 'ada@example.org' }),
  });
  const git = new GitLayer(
    {} as never,
    { workspace: () => null } as never,
    undefined,
    new GitPreferenceStore(),
  );
  render(GitSettings, { git, remote, folder: () => null });
  return { remote, sent };
}

describe('the Accounts and SSH key sections of the Git settings', () => {
  it('list the hosts with their logins, save a token for the default host and remove one', async () => {
    const { sent } = showSettings({ agent: null, keyFiles: [], chosen: false, hasPassphrase: false });
    await vi.waitFor(() => expect(screen.getAllByRole('button', { name: 'Remove' })).toHaveLength(2));
    const rows = [...document.querySelectorAll('.account')].map(text);
    expect(rows).toEqual(['🔒 git.example.org · ada · token in keyring Remove', '🔒 gitea.local:3000 · token in keyring Remove']);
    const save = screen.getByRole('button', { name: 'Check & save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await fireEvent.input(screen.getByLabelText('Access token'), { target: { value: 'tok' } });
    expect(save.disabled).toBe(false);
    await fireEvent.submit(save.closest('form')!);
    await vi.waitFor(() => expect(text(document.querySelector('.message'))).toBe('Saved for github.com. It will be tried on the next sync.'));
    expect(sent).toEqual(['save github.com tok']);
    expect((screen.getByLabelText('Access token') as HTMLInputElement).value).toBe('');
    await fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[0]);
    await vi.waitFor(() => expect(document.querySelectorAll('.account')).toHaveLength(2));
    expect(sent.at(-1)).toBe('remove git.example.org');
  });

  it('show the agent and the key files, and save or remove the passphrase', async () => {
    const { sent } = showSettings({
      agent: null,
      keyFiles: ['/home/ada/.ssh/id_ed25519', '/srv/keys/deploy'],
      chosen: true,
      hasPassphrase: true,
    });
    await vi.waitFor(() => expect(text(document.body)).toContain('Pageant or the OpenSSH agent, if running'));
    expect(text(document.querySelector('code'))).toBe('~/.ssh/id_ed25519, /srv/keys/deploy');
    expect(screen.getByRole('button', { name: 'Use ~/.ssh defaults' })).toBeTruthy();
    const field = screen.getByLabelText('SSH key passphrase') as HTMLInputElement;
    expect(field.placeholder).toBe('Passphrase saved · type to replace');
    const sshSection = screen.getByRole('region', { name: 'SSH key' });
    await fireEvent.click(sshSection.querySelector('.row:last-of-type button')!);
    await vi.waitFor(() => expect(text(document.body)).toContain('Passphrase removed.'));
    await tick();
    expect(field.placeholder).toBe('Passphrase, if the key has one');
    await fireEvent.input(field, { target: { value: 'secret' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(field.value).toBe('');
    await vi.waitFor(() => expect(text(document.body)).toContain('Passphrase saved in your keyring.'));
    expect(sent).toEqual(['passphrase cleared', 'passphrase set']);
  });
});
