// The page's one frame, its open documents and its quit flow, shared by every area: the explorer
// opens documents through `documents`, the git views and the publish panel read them, and the
// clone dialog and the publish panel open the settings popover through `openSettings`.

import { Documents } from './documents.svelte';
import { Frame, type SettingsGroup } from './frame.svelte';
import type { StatisticsClientPort } from './hooks';
import { QuitFlow } from './quit.svelte';

/** Stands in until (or unless) the statistics area provides its client. */
const idleStatistics: StatisticsClientPort = {
  load: async () => {},
  recordActivity: () => {},
  flush: async () => {},
  flushBeforeView: async () => {},
  flushBeforeClose: async () => {},
  destroy: () => {},
};

let statisticsClient: StatisticsClientPort = idleStatistics;

/** The statistics client the main component created. */
export const statistics = (): StatisticsClientPort => statisticsClient;
export function setStatisticsClient(client: StatisticsClientPort | null): void {
  statisticsClient = client ?? idleStatistics;
}

export const documents = new Documents();
export const frame = new Frame({
  flushStatisticsBeforeView: () => statisticsClient.flushBeforeView(),
  onThemeChange: (dark) => editorThemeListener?.(dark),
  onEditorShown: () => editorShownListener?.(),
});
export const quitFlow = new QuitFlow(documents, () => statisticsClient.flushBeforeClose());

let editorThemeListener: ((dark: boolean) => void) | null = null;
let editorShownListener: (() => void) | null = null;

/** Lets the editor host follow the theme and re-measure when it is shown again. */
export function followEditor(onTheme: (dark: boolean) => void, onShown: () => void): void {
  editorThemeListener = onTheme;
  editorShownListener = onShown;
}

/** Opens the settings popover at a group. */
export const openSettings = (group: SettingsGroup | null = null) => frame.openSettings(group);
export const openSettingsGroup = openSettings;

/** Saves the active document now when autosave can; resolves when done. */
export const flushAutosave = () => documents.saving.flushAutosave();
export const scheduleAutosave = () => documents.saving.scheduleAutosave();
