// The publishing area: the accounts (Medium token, WordPress and Ghost sites), the publish flow
// and the publish panel with its groups, and the two account groups of the settings popover.
// It reaches the open documents (and the active one's image registry) through their verbs, git
// and statistics through their ports, and the core through the command wrappers.

import type { Component } from 'svelte';
import * as commands from '../shell/commands';
import type { Page } from '../shell/page.svelte';
import type { PublishPort } from '../shell/ports';
import { PublishAccounts } from './accounts.svelte';
import { ActivePost, type TagSuggestionsProps } from './active-post.svelte';
import { activeDocumentImages } from './image-upload';
import MediumSettings from './MediumSettings.svelte';
import { clearBlockImageCache, prepareBlockImages, prepareEquationImages } from './publish-images';
import PublishPanel from './PublishPanel.svelte';
import { Publisher } from './publisher.svelte';
import SiteSettings from './SiteSettings.svelte';
import TagSuggestions from './tags/TagSuggestions.svelte';

/** The tag suggestions shown under the tags field of the Post group. */
const tagSuggestions: Component<TagSuggestionsProps> = TagSuggestions;

/** The parts of the publishing area, for the page and its tests. */
export interface PublishArea {
  accounts: PublishAccounts;
  publisher: Publisher;
  post: ActivePost;
}

/** Makes the publishing area on the page and provides its port. */
export function assemblePublish(page: Page): PublishArea {
  const { documents: docs, ports } = page;
  const accounts = new PublishAccounts(commands, { showStatus: page.status.showStatus, clearBlockImageCache });
  const post = new ActivePost(docs);
  const images = activeDocumentImages(docs);
  const publisher = new Publisher(
    {
      post: () => post.inputs(),
      images: () => images,
      isConnected: (platform) => accounts.isConnected(platform),
      commitBeforePublishing: (title, platformName) => ports.git.commitBeforePublishing(title, platformName),
      reloadStatistics: () => page.statistics.reload(),
      showStatus: page.status.showStatus,
      statusText: () => page.status.text,
    },
    { prepareEquationImages, prepareBlockImages, publishPost: commands.publishPost },
  );
  const port: PublishPort = {
    panel: {
      component: PublishPanel,
      props: {
        publisher,
        accounts,
        post,
        groups: page.publishGroups,
        grammarGroup: () => ports.grammar.group,
        tagSuggestions,
        openSettings: (group: 'medium' | 'sites') => page.openSettings(group),
      },
    },
    settingsMedium: { component: MediumSettings, props: { accounts } },
    settingsSites: { component: SiteSettings, props: { accounts } },
    get platform() {
      return publisher.platform;
    },
    get mediumConnected() {
      return accounts.token.connected;
    },
    get wordpressConnected() {
      return accounts.connections.wordpress.connected;
    },
    get ghostConnected() {
      return accounts.connections.ghost.connected;
    },
    get postUrl() {
      return publisher.postUrl;
    },
    refreshMediumTokenStatus: accounts.refreshMediumTokenStatus,
    loadPublishConnections: accounts.loadPublishConnections,
    clearPublishWarnings: publisher.clearPublishWarnings,
    closeOpenMenu: () => false,
  };
  ports.provide('publish', port);
  return { accounts, publisher, post };
}
