// The publishing accounts as the page knows them: whether a Medium token is stored (and its
// masked form, never the token), the WordPress and Ghost connections, and the forms of the
// settings popover that change them. Secrets typed into a form live only in its field until the
// core has them; a password or key field is emptied once its site accepted it.

import type { PublishConnection, PublishConnections, PublishPlatform, TokenStatus } from '../shell/records';
import type { StatusKind } from '../shell/status.svelte';
import { ACCOUNT_TEXTS } from './texts';

/** The core commands the accounts call. */
export interface AccountCommands {
  getTokenStatus(): Promise<TokenStatus>;
  setToken(token: string): Promise<unknown>;
  deleteToken(): Promise<unknown>;
  getPublishConnections(): Promise<PublishConnections>;
  connectWordpress(site: string, username: string, password: string): Promise<PublishConnection>;
  connectGhost(site: string, key: string): Promise<PublishConnection>;
  disconnectPlatform(platform: PublishPlatform): Promise<unknown>;
}

export interface AccountHost {
  showStatus(kind: StatusKind, text: string): void;
  /** The pictures uploaded so far belong to the sites as they were: forget them. */
  clearBlockImageCache(): void;
}

export type SitePlatform = 'wordpress' | 'ghost';

const notConnected = (): PublishConnection => ({ connected: false, site: null, account: null });

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class PublishAccounts {
  token = $state<TokenStatus>({ connected: false, masked: '' });
  tokenInput = $state('');
  connections = $state<PublishConnections>({ wordpress: notConnected(), ghost: notConnected() });
  wordpressSite = $state('');
  wordpressUser = $state('');
  wordpressPassword = $state('');
  ghostSite = $state('');
  ghostKey = $state('');
  /** The site whose connection runs, if any. */
  connecting = $state<SitePlatform | null>(null);
  /** The one connection message, shown under its site's form. */
  message = $state<{ site: SitePlatform; text: string } | null>(null);
  /** Why the Medium token was not saved or forgotten, shown under the Medium form. */
  tokenMessage = $state('');

  constructor(
    private readonly commands: AccountCommands,
    private readonly host: AccountHost,
  ) {}

  /** Whether a platform can be published to now. */
  isConnected(platform: PublishPlatform): boolean {
    return platform === 'medium' ? this.token.connected : this.connections[platform].connected;
  }

  /** Whether a site's form has every field filled in. */
  formComplete(site: SitePlatform): boolean {
    const fields =
      site === 'wordpress' ? [this.wordpressSite, this.wordpressUser, this.wordpressPassword] : [this.ghostSite, this.ghostKey];
    return fields.every((field) => field.trim() !== '');
  }

  messageOf(site: SitePlatform): string {
    return this.message?.site === site ? this.message.text : '';
  }

  loadPublishConnections = async (): Promise<void> => {
    try {
      this.connections = await this.commands.getPublishConnections();
    } catch (error) {
      this.host.showStatus('err', ACCOUNT_TEXTS.connectionsUnreadable(errorText(error)));
    }
  };

  connectPublishSite = async (site: SitePlatform): Promise<void> => {
    if (this.connecting !== null) return;
    this.connecting = site;
    this.message = null;
    try {
      if (site === 'wordpress') {
        const connection = await this.commands.connectWordpress(this.wordpressSite, this.wordpressUser, this.wordpressPassword);
        this.connections = { ...this.connections, wordpress: connection };
        this.wordpressPassword = '';
      } else {
        const connection = await this.commands.connectGhost(this.ghostSite, this.ghostKey);
        this.connections = { ...this.connections, ghost: connection };
        this.ghostKey = '';
      }
      this.host.clearBlockImageCache();
    } catch (error) {
      this.message = { site, text: errorText(error) };
    } finally {
      this.connecting = null;
    }
  };

  disconnectPublishSite = async (site: SitePlatform): Promise<void> => {
    this.message = null;
    try {
      await this.commands.disconnectPlatform(site);
      this.connections = { ...this.connections, [site]: notConnected() };
      this.host.clearBlockImageCache();
    } catch (error) {
      this.message = { site, text: errorText(error) };
    }
  };

  refreshMediumTokenStatus = async (): Promise<void> => {
    try {
      this.token = await this.commands.getTokenStatus();
    } catch (error) {
      this.host.showStatus('err', ACCOUNT_TEXTS.tokenUnreadable(errorText(error)));
    }
  };

  // The token's form sits in the settings popover, over the status line: its failures are told
  // under the form, where the writer who pressed its button looks.
  saveMediumToken = async (): Promise<void> => {
    const token = this.tokenInput.trim();
    if (!token) return;
    this.tokenMessage = '';
    try {
      await this.commands.setToken(token);
      this.tokenInput = '';
    } catch (error) {
      this.tokenMessage = ACCOUNT_TEXTS.tokenNotSaved(errorText(error));
      return;
    }
    await this.refreshMediumTokenStatus();
  };

  /** Forgets the stored token; a failure is told under the form, and the status is read again. */
  forgetMediumToken = async (): Promise<void> => {
    this.tokenMessage = '';
    try {
      await this.commands.deleteToken();
    } catch (error) {
      this.tokenMessage = ACCOUNT_TEXTS.tokenNotForgotten(errorText(error));
    }
    await this.refreshMediumTokenStatus();
  };
}
