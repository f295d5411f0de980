// The page's start-up once its areas are assembled: the listeners and timers that live as long
// as the page, then the steps that bring back the last session (the editor, the drafts, the
// workspace, the tabs, the statistics, publishing and backups), in that order.

import { tick } from 'svelte';
import type { EditorArea } from './lib/editor/area';
import { onCloseRequested } from './lib/shell/bridge';
import { localDayKey } from './lib/local-day';
import { pageGarbage } from './lib/shell/garbage';
import { pageKeyListener } from './lib/shell/key-routing';
import type { Page } from './lib/shell/page.svelte';

/** How often the statistics check whether the day changed. */
export const DAY_CHECK_MS = 60_000;
/** How often a scheduled backup is considered. */
export const BACKUP_CHECK_MS = 1_800_000;
/** How often the open workspace is offered an automatic commit. */
export const AUTO_COMMIT_TICK_MS = 20_000;

/** Said once after the shell reloaded the page because its web process ended. */
export const RECOVERED_MESSAGE =
  'The page stopped unexpectedly and was reloaded. Documents are back as last autosaved; untitled ones as their drafts.';

/** Whether the shell loaded this page again after its web process ended; forgets the mark. */
function takeRecoveredMark(): boolean {
  const params = new URLSearchParams(location.search);
  if (params.get('recovered') !== '1') return false;
  history.replaceState(null, '', location.pathname);
  return true;
}

/** The elements of the main component that start-up wires. */
export interface StartElements {
  editorHost: HTMLElement | undefined;
  previewBody: HTMLElement | undefined;
  /** Closes the main component's own menus; answers whether one was open. */
  closeOwnMenu(): boolean;
  /** The editor or the preview scrolled by the other: menus over the preview close. */
  onLinkedScroll(): void;
}

const ignore = () => {};

/** Starts the page; answers the function that stops everything start-up began. */
export function startPage(page: Page, area: EditorArea, elements: StartElements): () => void {
  const { ports } = page;
  const cleanups: (() => void)[] = [];
  const listenTo = (target: EventTarget, type: string, handler: EventListener) => {
    target.addEventListener(type, handler);
    cleanups.push(() => target.removeEventListener(type, handler));
  };

  const style = document.createElement('style');
  style.textContent = area.codePaletteCss;
  document.head.append(style);
  cleanups.push(() => style.remove());

  void ports.grammar.loadGrammarStatus();

  listenTo(window, 'keydown', pageKeyListener(page, elements.closeOwnMenu) as EventListener);
  // A collection the preview's dropped blocks made due waits for a pause in the writer's input.
  cleanups.push(pageGarbage.listen(window));
  listenTo(document, 'visibilitychange', () => {
    if (document.visibilityState === 'hidden') page.statistics.flush().catch(ignore);
  });

  let day = localDayKey(new Date());
  const intervals = [
    setInterval(() => {
      const today = localDayKey(new Date());
      if (today === day) return;
      day = today;
      page.statistics
        .flush()
        .then(() => page.statistics.load())
        .catch(ignore);
    }, DAY_CHECK_MS),
    setInterval(() => void ports.backups.runScheduledBackup(), BACKUP_CHECK_MS),
    setInterval(() => void ports.git.autoCommitTick(), AUTO_COMMIT_TICK_MS),
  ];
  cleanups.push(() => intervals.forEach(clearInterval));

  let stopCloseInterception: (() => void) | null = null;
  onCloseRequested((request) => {
    request.preventDefault();
    void page.quitFlow.requestQuit();
  })
    .then((stop) => (stopCloseInterception = stop))
    .catch((error) => console.error('could not intercept closing the window', error));
  cleanups.push(() => stopCloseInterception?.());

  listenTo(window, 'focus', () => void ports.explorer.refreshLibrary());
  listenTo(window, 'focus', () => void page.documents.checkOutsideChanges());
  listenTo(window, 'focus', () => {
    void ports.explorer.refreshTree();
    void ports.git.refreshGitStatus();
  });

  void restoreSession(page, area, elements, cleanups);
  return () => cleanups.splice(0).forEach((cleanup) => cleanup());
}

async function restoreSession(page: Page, area: EditorArea, elements: StartElements, cleanups: (() => void)[]) {
  const { documents: docs, ports } = page;
  const saved = docs.readOpenTabs();
  await tick();
  if (elements.editorHost) {
    const first = docs.tabs[0];
    cleanups.push(
      area.host.mount(elements.editorHost, {
        dark: () => page.frame.dark,
        mode: first?.mode ?? 'markdown',
        onWritingActivity: (delta) => page.statistics.recordActivity(delta),
      }),
    );
    const view = area.host.view();
    if (view && elements.previewBody) {
      cleanups.push(area.linkScrolling(view.scrollDOM, elements.previewBody, elements.onLinkedScroll));
    }
  }
  docs.start();
  const startId = docs.activeId!;
  performance.mark('sorvane:editor-ready');
  await ports.explorer.reopenLastFolder();
  await docs.restoreTabs(saved, startId);
  if (takeRecoveredMark()) page.status.showStatus('err', RECOVERED_MESSAGE);
  await page.statistics.load().catch(ignore);
  // Typing counts from here on: the client drops activity from before its first load began.
  performance.mark('sorvane:statistics-loaded');
  const steps = [
    () => ports.publish.refreshMediumTokenStatus(),
    () => ports.publish.loadPublishConnections(),
    () => ports.backups.loadBackupSettings(),
  ];
  for (const step of steps) await step().catch((error: unknown) => console.error(error));
  await ports.backups.runScheduledBackup().catch(ignore);
}
