// The git area: the git layer of the open folder (status, preferences, automatic commits, sync),
// the change gutter's flows, and the views it puts into the frame: the source-control panel, the
// status bar's git segment and the body of the settings group "Git".

import * as commands from '../shell/commands';
import { tabFromFile } from '../shell/open-document';
import type { Page } from '../shell/page.svelte';
import { showStatus } from '../shell/status.svelte';
import { ChangeGutterFlow } from './change-gutter';
import { GitLayer } from './git-layer.svelte';
import { GitRemoteSettings } from './remote-settings.svelte';
import GitSettings from './GitSettings.svelte';
import SourceControlPanel from './SourceControlPanel.svelte';
import StatusSegments from './StatusSegments.svelte';

/** Makes the git area on the page and provides its port; answers the git layer. */
export function assembleGit(page: Page): GitLayer {
  const { documents: docs, frame, ports } = page;
  let layer: GitLayer | null = null;
  const gutter = new ChangeGutterFlow({
    hasEditor: () => docs.editor !== null,
    trackedRoot: () => {
      const workspace = ports.explorer.workspace;
      const status = layer?.gitStatus;
      return workspace && status?.isRepo && !status.merging ? workspace.root : null;
    },
    unborn: () => layer?.gitStatus?.unborn === true,
    active: () => docs.active,
    editorText: () => docs.live.text,
    editorPart: (path, text) => tabFromFile(path, text, null).text,
    fileAt: commands.gitFileAt,
    setMarkers: (markers) => docs.showChangeMarkers(markers),
  });
  const git = new GitLayer(
    {
      status: commands.gitStatus,
      init: commands.gitInit,
      commit: commands.gitCommit,
      log: commands.gitLog,
      pull: commands.gitPull,
      push: commands.gitPush,
      setRemote: commands.gitSetRemote,
      finishMerge: commands.gitFinishMerge,
      abortMerge: commands.gitAbortMerge,
      read: commands.workspaceRead,
      openLibrary: commands.workspaceOpenLibrary,
    },
    {
      workspace: () => ports.explorer.workspace,
      flushAutosave: page.flushAutosave,
      showSourceControl: () => frame.selectSideView('scm', false),
      showFolder: (info) => ports.explorer.showFolder(info),
      replaceWorkspace: (info) => ports.explorer.replaceWorkspace(info),
      refreshTree: () => ports.explorer.refreshTree(),
      showTreeStatuses: (status) => ports.explorer.showGitStatus(status),
      documents: () => docs.tabs,
      reloadDocument: (id, content) => docs.reloadFromDisk(id, content),
      showMessage: showStatus,
      loadGutterBase: gutter.loadGutterBase,
      dropGutterBase: gutter.dropGutterBase,
    },
  );
  layer = git;
  const remote = new GitRemoteSettings({
    accounts: commands.gitAccounts,
    saveAccount: commands.gitAccountSave,
    removeAccount: commands.gitAccountRemove,
    sshStatus: commands.gitSshStatus,
    chooseKey: commands.gitSshChooseKey,
    useDefaultKeys: commands.gitSshUseDefaultKeys,
    setPassphrase: commands.gitSshSetPassphrase,
    author: commands.gitAuthor,
  });
  const folder = () => ports.explorer.workspace;
  page.ports.provide('git', {
    sourceControl: {
      component: SourceControlPanel,
      props: { git, folder, pickFolder: () => ports.explorer.pickFolder() },
    },
    history: null,
    mainView: null,
    statusSegments: { component: StatusSegments, props: { git, openSourceControl: () => frame.selectSideView('scm', false) } },
    settingsGit: { component: GitSettings, props: { git, remote, folder } },
    get changes() {
      return git.changedFiles;
    },
    get conflicts() {
      return git.conflictFiles;
    },
    get isRepository() {
      return git.gitEnabled;
    },
    get autoCommit() {
      return git.prefs.autoCommit;
    },
    mainViewOpen: false,
    refreshGitStatus: git.refreshGitStatus,
    scheduleGitStatusRefresh: git.scheduleGitStatusRefresh,
    startGitForFolder: git.startGitForFolder,
    clearGitForFolder: git.clearGitForFolder,
    refreshChangeGutter: gutter.loadGutterBase,
    refreshGutter: gutter.refreshGutter,
    turnOnVersionHistory: git.turnOnVersionHistory,
    autoCommitTick: git.autoCommitTick,
    commitBeforePublishing: git.commitBeforePublishing,
    closeMainView: () => {},
    closeOpenMenu: () => false,
  });
  return git;
}
