// The explorer area: made on the page's documents and frame, drawn in the side panel, and
// offered to the other areas through its port.

import type { Page } from '../shell/page.svelte';
import Explorer from './Explorer.svelte';
import { Explorer as ExplorerState, explorerPort } from './explorer.svelte';

/** Makes the page's explorer and provides its port; answers the explorer. */
export function assembleExplorer(page: Page): ExplorerState {
  const explorer = new ExplorerState(page.documents, page.frame, page.ports, page.status);
  page.ports.provide('explorer', explorerPort(explorer, { component: Explorer, props: { explorer, docs: page.documents } }));
  return explorer;
}
