// The clone area: the dialog that copies a remote repository into a new folder, opened from the
// start page, the explorer's panel and its folders menu. The finished clone becomes the open
// folder through the explorer's port.

import * as commands from '../shell/commands';
import { listenCloneProgress } from '../shell/events';
import type { Page } from '../shell/page.svelte';
import { CloneDialogState } from './clone-dialog.svelte';
import CloneDialog from './CloneDialog.svelte';

/** Makes the clone area on the page and provides its port. */
export function assembleClone(page: Page): CloneDialogState {
  const { ports } = page;
  const cloneDialog = new CloneDialogState(
    {
      checkUrl: commands.gitCheckUrl,
      defaultParent: commands.gitCloneDefaultParent,
      pickParent: commands.gitPickCloneParent,
      clone: commands.gitClone,
      cancel: commands.gitCloneCancel,
      saveAccount: commands.gitAccountSave,
      sshStatus: commands.gitSshStatus,
      listenCloneProgress: listenCloneProgress,
    },
    {
      closeFoldersMenu: () => ports.explorer.closeMenu(),
      showFolder: (info) => ports.explorer.showFolder(info),
      refreshRecentFolders: () => ports.explorer.refreshRecent(),
      flushAutosave: page.flushAutosave,
      openGitSettings: () => page.openSettingsGroup('git'),
      showStatus: page.status.showStatus,
      accounts: () => ports.git.accounts,
    },
  );
  ports.provide('clone', {
    dialog: { component: CloneDialog, props: { cloneDialog } },
    openCloneDialog: cloneDialog.openCloneDialog,
  });
  return cloneDialog;
}
