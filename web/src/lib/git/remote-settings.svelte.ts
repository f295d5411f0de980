// What the settings group "Git" loads while it is open: the hosts with an access token, the SSH
// key status and the commit author from the git configuration. No token or passphrase is ever
// held here: the forms only send new ones.

import type { Author } from '../shell/records';
import { errorText } from './texts';

export interface GitAccountRecord {
  host: string;
  login: string | null;
}

export interface SshStatusRecord {
  agent: boolean | null;
  keyFiles: string[];
  chosen: boolean;
  hasPassphrase: boolean;
}

export interface RemoteSettingsCommands {
  accounts(): Promise<unknown[]>;
  saveAccount(host: string, token: string): Promise<unknown>;
  removeAccount(host: string): Promise<unknown>;
  sshStatus(): Promise<unknown>;
  chooseKey(): Promise<unknown>;
  useDefaultKeys(): Promise<unknown>;
  setPassphrase(passphrase: string): Promise<unknown>;
  author(): Promise<Author>;
}

export interface SettingsMessage {
  type: '' | 'ok' | 'err';
  text: string;
}

/** The public git host named in placeholders and used when the server field is empty. */
export const DEFAULT_GIT_HOST = 'github.com';

/** A leading /Users/<name> or /home/<name> shown as "~". */
export function shortenHomePath(path: string): string {
  return path.replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, '~');
}

export class GitRemoteSettings {
  gitAccountList = $state.raw<GitAccountRecord[]>([]);
  gitAccountBusy = $state(false);
  gitAccountMessage = $state<SettingsMessage>({ type: '', text: '' });
  /** Why the last read of the token list failed; empty after a read that worked. */
  gitAccountReadError = $state('');
  currentSshStatus = $state.raw<SshStatusRecord | null>(null);
  sshMessage = $state<SettingsMessage>({ type: '', text: '' });
  author = $state.raw<Author | null>(null);

  constructor(private readonly commands: RemoteSettingsCommands) {}

  /** Reads the accounts, the SSH status and the git author again (the group was opened). */
  load = async (): Promise<void> => {
    await Promise.all([
      this.refreshGitAccounts(),
      this.loadSshStatus(),
      this.commands.author().then(
        (author) => (this.author = author),
        () => {},
      ),
    ]);
  };

  refreshGitAccounts = async (): Promise<void> => {
    try {
      this.gitAccountList = (await this.commands.accounts()) as GitAccountRecord[];
      this.gitAccountReadError = '';
    } catch (error) {
      this.gitAccountReadError = `Could not read the git tokens from your keyring: ${errorText(error)}`;
      this.gitAccountMessage = { type: 'err', text: this.gitAccountReadError };
    }
  };

  /** Checks a token with its server and stores it; answers whether it was saved. */
  saveGitAccount = async (server: string, token: string): Promise<boolean> => {
    this.gitAccountBusy = true;
    this.gitAccountMessage = { type: '', text: '' };
    try {
      const saved = (await this.commands.saveAccount(server || DEFAULT_GIT_HOST, token)) as GitAccountRecord;
      await this.refreshGitAccounts();
      this.gitAccountMessage = {
        type: 'ok',
        text: saved.login
          ? `Saved. ${saved.host} knows this token as ${saved.login}.`
          : `Saved for ${saved.host}. It will be tried on the next sync.`,
      };
      return true;
    } catch (error) {
      this.gitAccountMessage = { type: 'err', text: errorText(error) };
      return false;
    } finally {
      this.gitAccountBusy = false;
    }
  };

  removeGitAccount = async (host: string): Promise<void> => {
    try {
      await this.commands.removeAccount(host);
      await this.refreshGitAccounts();
    } catch (error) {
      this.gitAccountMessage = { type: 'err', text: errorText(error) };
    }
  };

  loadSshStatus = async (): Promise<void> => {
    try {
      this.currentSshStatus = (await this.commands.sshStatus()) as SshStatusRecord;
    } catch (error) {
      this.sshMessage = { type: 'err', text: errorText(error) };
    }
  };

  private async runSshAction(action: () => Promise<unknown>, success: string): Promise<void> {
    this.sshMessage = { type: '', text: '' };
    try {
      this.currentSshStatus = (await action()) as SshStatusRecord;
      if (success) this.sshMessage = { type: 'ok', text: success };
    } catch (error) {
      this.sshMessage = { type: 'err', text: errorText(error) };
    }
  }

  chooseSshKey = () => this.runSshAction(this.commands.chooseKey, '');
  useDefaultSshKeys = () => this.runSshAction(this.commands.useDefaultKeys, '');
  saveSshPassphrase = (passphrase: string) =>
    this.runSshAction(
      () => this.commands.setPassphrase(passphrase),
      passphrase ? 'Passphrase saved in your keyring.' : 'Passphrase removed.',
    );
}
