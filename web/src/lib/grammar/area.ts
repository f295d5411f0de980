// The grammar area: the model's status, download and removal, shown as the grammar group of the
// publish panel. The sentence check and its suggestions join this area when they are built;
// until then there are no suggestions to clear or move, and a check has nothing to run.

import * as commands from '../shell/commands';
import { onGrammarDownloadProgress } from '../shell/events';
import type { Page } from '../shell/page.svelte';
import { GrammarModel } from './model.svelte';
import ModelGroup from './ModelGroup.svelte';

/** Makes the grammar area on the page and provides its port. */
export function assembleGrammar(page: Page): GrammarModel {
  const model = new GrammarModel({
    status: commands.grammarStatus,
    download: commands.grammarDownload,
    remove: commands.grammarRemove,
    listenProgress: onGrammarDownloadProgress,
  });
  page.ports.provide('grammar', {
    group: { component: ModelGroup, props: { model, groups: page.publishGroups } },
    clearGrammarSuggestions: () => {},
    relocateGrammarSuggestions: () => {},
    runGrammarCheck: async () => {},
    loadGrammarStatus: model.refreshGrammarStatus,
  });
  return model;
}
