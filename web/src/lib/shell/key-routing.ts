// Routes the window's shortcuts to the page: the shortcut table (shortcuts.ts) maps a key to an
// action, and the actions here call the shell and the areas' ports.

import type { Page } from './page.svelte';
import { handleKeydown, type ShortcutActions } from './shortcuts';

/** The page's answers to the shortcut table; `closeOwnMenu` closes the main component's menus. */
export function pageShortcutActions(page: Page, closeOwnMenu: () => boolean): ShortcutActions {
  const { documents: docs, frame, ports } = page;
  return {
    closeOpenMenu: () => {
      if (closeOwnMenu()) return true;
      if (ports.git.closeOpenMenu() || ports.publish.closeOpenMenu()) return true;
      if (!frame.settingsOpen) return false;
      frame.closeSettings();
      return true;
    },
    inStatisticsView: () => frame.view === 'statistics',
    checkGrammar: () => void ports.grammar.runGrammarCheck(),
    openStatisticsView: () => void frame.openStatisticsView(),
    closeStatisticsView: () => void frame.closeStatisticsView(),
    newDocument: () => void ports.explorer.newLibraryDocument(),
    closeActiveTab: () => docs.activeId !== null && void docs.closeTab(docs.activeId),
    showSourceControl: () => frame.selectSideView('scm'),
    pickFolder: () => void ports.explorer.pickFolder(),
    openMarkdownFile: () => void docs.openMarkdownFile(),
    saveDocument: () => void docs.saving.saveDocument(),
    exportPdf: () => void ports.exports.exportPdf(),
    toggleTheme: () => frame.toggleTheme(),
  };
}

/** The window's keydown listener for the page. */
export function pageKeyListener(page: Page, closeOwnMenu: () => boolean): (event: KeyboardEvent) => void {
  const actions = pageShortcutActions(page, closeOwnMenu);
  return (event) => void handleKeydown(event, actions, page.frame.isMac);
}
