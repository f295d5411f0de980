// Places in the frame that later areas fill: their panels and views as components, and the few
// facts of theirs that the frame shows (the open folder, recent folders, the change count, the
// publishing connection). An area sets its slot once when its module loads; an empty slot
// leaves its place blank, so the frame stands on its own.

import type { Component } from 'svelte';
import type { RecentFolder, WorkspaceInfo } from './records';

export type AnyComponent = Component<any>;

/** Components that later areas put into the frame. */
export const frameSlots: {
  explorer: AnyComponent | null;
  sourceControl: AnyComponent | null;
  history: AnyComponent | null;
  publishPanel: AnyComponent | null;
  statisticsPage: AnyComponent | null;
  mainView: AnyComponent | null;
  gitStatusSegments: AnyComponent | null;
  cloneDialog: AnyComponent | null;
  settingsMedium: AnyComponent | null;
  settingsSites: AnyComponent | null;
  settingsGit: AnyComponent | null;
} = $state({
  explorer: null,
  sourceControl: null,
  history: null,
  publishPanel: null,
  statisticsPage: null,
  mainView: null,
  gitStatusSegments: null,
  cloneDialog: null,
  settingsMedium: null,
  settingsSites: null,
  settingsGit: null,
});

export type ExplorerMode = 'none' | 'library' | 'folder';

/** What the frame shows of other areas' state; each field is written by the area that owns it. */
export const frameFacts: {
  explorerMode: ExplorerMode;
  folder: WorkspaceInfo | null;
  recentFolders: RecentFolder[];
  libraryDocs: string[];
  gitChanges: number;
  gitConflicts: number;
  gitRepository: boolean;
  autoCommit: boolean;
  publishPlatform: 'medium' | 'wordpress' | 'ghost';
  mediumConnected: boolean;
  wordpressConnected: boolean;
  ghostConnected: boolean;
  mainViewOpen: boolean;
} = $state({
  explorerMode: 'none',
  folder: null,
  recentFolders: [],
  libraryDocs: [],
  gitChanges: 0,
  gitConflicts: 0,
  gitRepository: false,
  autoCommit: true,
  publishPlatform: 'medium',
  mediumConnected: false,
  wordpressConnected: false,
  ghostConnected: false,
  mainViewOpen: false,
});
