// The grammar area: the model's status, download and removal, the check of the open document and
// its suggestions, shown as the grammar group of the publish panel. Accepted suggestions reach the
// editor through the open documents' verbs, as programmatic edits.

import * as commands from '../shell/commands';
import { listenGrammarDownloadProgress } from '../shell/events';
import type { Page } from '../shell/page.svelte';
import { GrammarChecker } from './checker.svelte';
import { correctSentences } from './client';
import { GrammarModel } from './model.svelte';
import ModelGroup from './ModelGroup.svelte';

/** Makes the grammar area on the page and provides its port. */
export function assembleGrammar(page: Page): GrammarChecker {
  const docs = page.documents;
  let checker: GrammarChecker | null = null;
  const model = new GrammarModel(
    {
      status: commands.grammarStatus,
      download: commands.grammarDownload,
      remove: commands.grammarRemove,
      listenGrammarDownloadProgress: listenGrammarDownloadProgress,
    },
    () => checker?.clearSuggestions(),
  );
  checker = new GrammarChecker(
    model,
    {
      text: () => (docs.editor ? docs.live.text : null),
      mode: () => docs.live.mode,
      apply: (edits) => docs.editActiveText(edits),
      reveal: (anchor, head) => docs.revealInEditor(anchor, head),
    },
    correctSentences,
    () => {
      page.frame.showPublishPanel();
      page.publishGroups.show('grammar');
    },
  );
  page.ports.provide('grammar', {
    group: { component: ModelGroup, props: { model, checker, groups: page.publishGroups } },
    clearGrammarSuggestions: checker.clearSuggestions,
    relocateGrammarSuggestions: checker.relocateSuggestions,
    runGrammarCheck: checker.runGrammarCheck,
    loadGrammarStatus: model.refreshGrammarStatus,
  });
  return checker;
}
