// The git area: the git layer of the open folder (status, preferences, automatic commits, sync),
// the change gutter's flows, and the views it puts into the frame: the source-control panel, the
// history panel, the diff, version and conflict views in the centre, the status bar's git
// segment and the body of the settings group "Git".

import type { Attachment } from 'svelte/attachments';
import * as commands from '../shell/commands';
import { tabFromFile } from '../shell/open-document';
import type { Page } from '../shell/page.svelte';
import { ChangeGutterFlow } from './change-gutter';
import GitMainView from './GitMainView.svelte';
import HistorySide from './HistorySide.svelte';
import { GitViews } from './views.svelte';
import { GitLayer } from './git-layer.svelte';
import { GitRemoteSettings } from './remote-settings.svelte';
import GitSettings from './GitSettings.svelte';
import SourceControlPanel from './SourceControlPanel.svelte';
import StatusSegments from './StatusSegments.svelte';

/** Makes the git area on the page and provides its port; answers the git layer. */
export function assembleGit(page: Page): GitLayer {
  const { documents: docs, frame, ports } = page;
  let layer: GitLayer | null = null;
  let views: GitViews | null = null;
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
      reloadDocument: (id, content) => docs.followFileChange(id, content),
      showStatus: page.status.showStatus,
      loadGutterBase: gutter.loadGutterBase,
      dropGutterBase: gutter.dropGutterBase,
      openConflict: async (path) => views?.openConflict(path),
    },
  );
  layer = git;
  // The active tab's path inside the open folder, when it is a document of that folder.
  const activePath = () => {
    const root = ports.explorer.workspace?.root;
    const active = docs.active;
    return root && active?.root === root && active.rel ? active.rel : null;
  };
  const gitViews = new GitViews(
    git,
    {
      fileAt: commands.gitFileAt,
      read: commands.workspaceRead,
      log: commands.gitLog,
      discard: commands.gitDiscard,
      conflictVersions: commands.gitConflictVersions,
      resolve: commands.gitResolve,
    },
    {
      workspace: () => ports.explorer.workspace,
      flushAutosave: page.flushAutosave,
      activePath,
      activeIsLatex: () => docs.live.mode === 'latex',
      openFolderFile: (rel) => ports.explorer.openFolderFile(rel),
      replaceActiveText: (text) => docs.replaceActiveText(text),
      editorPart: (path, text) => tabFromFile(path, text, null).text,
      copyText: (text) => navigator.clipboard.writeText(text),
      showStatus: page.status.showStatus,
    },
  );
  views = gitViews;
  // A view's document is rendered as the preview renders it (a LaTeX file through its Markdown)
  // and shown in a box of its own, which the view's `.rendered` element contains.
  const render = (path: string, text: string): Attachment<HTMLElement> => {
    const markdown = /\.tex$/i.test(path) ? ports.preview.latexToMarkdown(text).markdown : tabFromFile(path, text, null).text;
    const html = ports.preview.renderPreviewHtml(markdown).html;
    return (host) => ports.preview.showDocument(host, html);
  };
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
      props: {
        git,
        views: gitViews,
        folder,
        activePath: () => gitViews.mainView?.path ?? activePath(),
        isMac: frame.isMac,
        pickFolder: () => ports.explorer.pickFolder(),
      },
    },
    history: {
      component: HistorySide,
      props: { git, views: gitViews, shown: () => frame.sidePanelOpen && frame.sideView === 'history' },
    },
    mainView: { component: GitMainView, props: { git, views: gitViews, render } },
    get mainViewTab() {
      return gitViews.mainViewTab;
    },
    statusSegments: { component: StatusSegments, props: { git, openSourceControl: () => frame.selectSideView('scm', false) } },
    settingsGit: { component: GitSettings, props: { git, remote, folder } },
    accounts: remote,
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
    get mainViewOpen() {
      return gitViews.mainView !== null;
    },
    refreshGitStatus: git.refreshGitStatus,
    scheduleGitStatusRefresh: git.scheduleGitStatusRefresh,
    startGitForFolder: git.startGitForFolder,
    clearGitForFolder: git.clearGitForFolder,
    refreshChangeGutter: gutter.loadGutterBase,
    refreshGutter: gutter.refreshGutter,
    turnOnLibraryHistory: git.turnOnLibraryHistory,
    autoCommitTick: git.autoCommitTick,
    commitBeforePublishing: git.commitBeforePublishing,
    closeMainView: gitViews.closeMainView,
    closeOpenMenu: gitViews.closeCommitMenu,
  });
  return git;
}
