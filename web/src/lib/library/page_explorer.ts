// The page's one explorer: made on the shared documents and frame, placed into the frame's side
// panel, and offered to the other areas through the hook registry. Imported once at start-up,
// before the page mounts, so that start-up finds `reopenLastFolder` and `refreshLibrary`.

import { provideHook } from '../shell/hooks';
import { documents, frame } from '../shell/page.svelte';
import { frameSlots } from '../shell/slots.svelte';
import { Explorer } from './explorer.svelte';
import ExplorerSlot from './ExplorerSlot.svelte';

/** The explorer of the page; the git area reads and fills its statuses and shows folders through it. */
export const pageExplorer = new Explorer(documents, frame);

/** Makes a folder the open one and shows it (the git area's clone and version history use it). */
export const showFolder = pageExplorer.showFolder;
export const showOpenedFolder = showFolder;
/** Opens a file of the open folder in a tab (the git views use it). */
export const openFolderFile = pageExplorer.openFolderFile;
export const refreshRecentFolders = pageExplorer.refreshRecent;

provideHook('refreshLibrary', pageExplorer.refreshLibrary);
provideHook('refreshTree', pageExplorer.refreshTree);
provideHook('refreshRecent', pageExplorer.refreshRecent);
provideHook('reopenLastFolder', pageExplorer.reopenLastFolder);
provideHook('nameAfterTitle', pageExplorer.nameAfterTitle);
provideHook('libraryNameOfPath', pageExplorer.libraryNameOfPath);
provideHook('newLibraryDocument', pageExplorer.newLibraryDocument);
provideHook('pickFolder', pageExplorer.pickFolder);
provideHook('showLibrary', pageExplorer.showLibrary);
provideHook('openRecentFolder', pageExplorer.openRecentFolder);

frameSlots.explorer = ExplorerSlot;
