// A document saved through the save dialog into a folder that is a repository, and the folder
// opened afterwards, in the real window against a loopback SSH server: the document is one of
// the folder's files from then on. A pull brings a change into its tab, each save refreshes the
// change count, a sync conflict resolved shows the merged text in its tab (and the next save
// asks nothing), and "Keep mine" keeps the other program's version in the folder's own trash,
// which git never lists. The git CLI reads every result back. A file opened through the open
// dialog inside the folder keeps its unsaved text through a discard and a delete.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, insertText, pressShortcut, previewTextOf, startSorvane, textOf, until, waitUntil } from './harness.mjs';
import { commitAndPush, git, reloadWithGitSettings, seedBare, withSshPeerHome } from './git_peer.mjs';

const DRAFT = '# A post\n\nThe first draft.\n';
const PULLED = '# A post\n\nThe first draft, edited elsewhere.\n';

test('a file saved through the dialog into a repository folder belongs to the folder once it opens', async () => {
  await withSshPeerHome('sorvane-e2e-folder-', 'folder-files-failure', async ({ peer, home, launch }) => {
    const folder = join(home, 'blog');
    const post = join(folder, 'drafts', 'post.md');
    const bare = peer.bare('blog.git');
    const seed = join(home, 'seed');
    const branch = seedBare(bare, seed, { 'README.md': '# Blog\n' }, 'Start the blog');
    git(home, 'clone', '-q', bare, folder);
    git(folder, 'remote', 'set-url', 'origin', peer.url('blog.git'));
    mkdirSync(join(folder, 'drafts'));

    const app = await launch();
    const { driver } = app;
    const notice = () => textOf(driver, '.scm .notice');
    const statusBar = () => textOf(driver, '.status-bar');
    const editorText = () => textOf(driver, '.cm-content');
    const button = (name) => driver.findElement(By.xpath(`//button[normalize-space()="${name}"]`));
    const keys = (key, shift = false) => pressShortcut(driver, key, shift);
    const typeAtEnd = async (text) => {
      await driver.findElement(By.css('.cm-content')).click();
      await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
      await insertText(driver, text);
    };

    // Automatic commits (so a sync commits first) on a long interval; no pull when the folder opens.
    await reloadWithGitSettings(driver, { authorName: 'Ada', authorEmail: 'ada@example.org', intervalMinutes: 60, pullOnOpen: false });

    // The untitled document, saved with Ctrl+S through the save dialog into the repository's folder.
    await (await driver.wait(until.elementLocated(By.css('.cm-content')), 30000)).click();
    await insertText(driver, DRAFT);
    app.answerDialogs(post);
    await keys('s');
    await waitUntil(() => existsSync(post) && readFileSync(post, 'utf8') === DRAFT, 'the dialog saved the document');

    // The folder opened (Ctrl+Shift+O): its tree and its change count know the document.
    app.answerDialogs(folder);
    await keys('O', true);
    await driver.wait(until.elementLocated(By.css('[role="treeitem"] .entry[title="drafts"]')), 15000);
    await waitUntil(async () => (await statusBar()).includes('1 change'), 'the status bar counts the new document');

    // "Commit now" commits it and sends it; the source-control panel says how it went.
    await driver.findElement(By.css('nav[aria-label="Side views"] button[aria-label^="Source control"]')).click();
    (await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Commit now"]')), 10000)).click();
    await waitUntil(async () => /^Committed and pushed \([0-9a-f]{7}\)\.$/.test(await notice()), 'the commit is made and pushed', 60000);
    assert.equal(git(bare, 'show', `${branch}:drafts/post.md`), DRAFT.trimEnd());
    await waitUntil(async () => (await statusBar()).includes('0 changes'), 'nothing is left to commit');

    // Someone else changes it; the next sync pulls the change into its open tab.
    git(seed, 'pull', '-q', 'origin', branch);
    commitAndPush(seed, { 'drafts/post.md': PULLED }, 'Edit the post elsewhere');
    await driver.findElement(By.css('.status-bar button[title="Pull and push"]')).click();
    await waitUntil(async () => (await editorText()).includes('edited elsewhere'), 'the tab shows the pulled text', 60000);
    assert.equal(readFileSync(post, 'utf8'), PULLED);
    await waitUntil(async () => (await previewTextOf(driver)).includes('edited elsewhere'), 'the preview follows');
    app.screenshot('folder-file-pulled');

    // The next save through Ctrl+S refreshes the count by itself (no Refresh, no focus).
    await typeAtEnd('\nA line added here.');
    await waitUntil(async () => (await statusBar()).includes('0 changes'), 'the count reads no change before the save');
    const savedAt = Date.now();
    await keys('s');
    await waitUntil(async () => (await statusBar()).includes('1 change'), 'the count follows the save');
    console.log(`the change count followed the save after ${Date.now() - savedAt} ms`);
    assert.match(readFileSync(post, 'utf8'), /A line added here\.$/);

    // A conflict: this computer's line is committed by the sync, the other side rewrote the post
    // and ended it otherwise. The resolver keeps theirs; the tab shows the merged text at once.
    commitAndPush(seed, { 'drafts/post.md': '# A post\n\nThe first draft, rewritten there.\n\nTheir closing line.\n' }, 'Rewrite the post there');
    await driver.findElement(By.css('.status-bar button[title="Pull and push"]')).click();
    await driver.wait(until.elementLocated(By.css('.resolver')), 60000);
    await button('Keep theirs').click();
    await button('Save the result and mark resolved').click();
    await waitUntil(
      async () => (await notice()) === 'Every conflict is resolved. Finish the merge to commit it.',
      'the conflict is resolved',
    );
    await waitUntil(async () => (await editorText()).includes('rewritten there'), 'the tab shows the merged text');
    assert.ok(!(await editorText()).includes('A line added here'));
    await button('Finish merge').click();
    await waitUntil(async () => /^Merge finished \([0-9a-f]{7}\)/.test(await notice()), 'the merge is finished', 60000);
    const merged = readFileSync(post, 'utf8');

    // The next save writes over the merged text without asking whose version to keep.
    await typeAtEnd('\nAfter the merge.');
    await keys('s');
    await waitUntil(() => readFileSync(post, 'utf8').endsWith('After the merge.'), 'the save after the merge writes');
    assert.equal(await textOf(driver, '.disk-change'), '');
    assert.ok(readFileSync(post, 'utf8').startsWith(merged.trimEnd()));

    // Another program writes the file under unsaved edits: "Keep mine" keeps its version in the
    // folder's own trash, which the repository never lists.
    await typeAtEnd('\nMine, unsaved.');
    writeFileSync(post, '# Theirs\n');
    await keys('s');
    await waitUntil(async () => (await textOf(driver, '.disk-change')) !== '', 'the writer is asked whose version stays');
    await driver.findElement(By.css('.disk-change .keep-mine')).click();
    await waitUntil(() => readFileSync(post, 'utf8').endsWith('Mine, unsaved.'), 'Keep mine writes the writer\'s text');
    const trash = join(folder, '.trash');
    assert.deepEqual(readdirSync(trash).map((name) => readFileSync(join(trash, name), 'utf8')), ['# Theirs\n']);
    assert.ok(!existsSync(join(folder, 'drafts', '.trash')), 'no trash beside the file');
    // The status line names the place the core put it.
    const movedTo = join(trash, readdirSync(trash)[0]);
    await waitUntil(
      async () => (await textOf(driver, '.publish-body .status')) === `Saved your version of post.md; the other version was moved to ${movedTo}`,
      'the status line says where the other version went',
    );
    // The save's answer comes after the file is written; the exclude line is added before that.
    const exclude = join(folder, '.git', 'info', 'exclude');
    await waitUntil(() => /^\/\.trash\/$/m.test(readFileSync(exclude, 'utf8')), 'the trash is excluded from the repository');
    assert.equal(git(folder, 'status', '--porcelain', '--untracked-files=all'), 'M drafts/post.md');
    await waitUntil(async () => (await statusBar()).includes('1 change'), 'the count follows the kept version, the trash left out');
    app.screenshot('folder-file-kept-mine');
  });
});

// A file opened through the open dialog inside the open folder is saved only by the writer:
// what they typed and did not save is kept in its tab when git gives the file its committed text
// (the tab not in view), and when the file is deleted in the explorer; the text stays a draft.
test('unsaved text of a file opened through the dialog inside the folder outlives a discard and a delete', async () => {
  const COMMITTED = '# Post\n\nAs committed.\n';
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    const folder = join(home, 'notes');
    const post = join(folder, 'post.md');
    mkdirSync(folder);
    git(folder, 'init', '-q');
    writeFileSync(post, COMMITTED);
    writeFileSync(join(folder, 'other.md'), '# Other\n');
    git(folder, 'add', '.');
    git(folder, 'commit', '-q', '-m', 'Start');
    // A change on disk for Discard to throw away.
    writeFileSync(post, '# Post\n\nAs committed, then changed.\n');

    const editorText = () => textOf(driver, '.cm-content');
    const statusLine = () => textOf(driver, '.publish-panel div.status[role="status"]');
    const keys = (key, shift = false) => pressShortcut(driver, key, shift);
    const tabs = () =>
      driver.executeScript(`return [...document.querySelectorAll('.tabbar .tab')].map((tab) => [
        tab.querySelector('[role="tab"]').innerText.replace(', unsaved changes', '').replace(/^\\W+/, '').trim(), !!tab.querySelector('.on')])`);
    const tab = (name) => driver.findElement(By.xpath(`//div[contains(@class,"tabbar")]//*[@role="tab"][contains(., "${name}")]`));
    const row = (path) => driver.wait(until.elementLocated(By.css(`[role="treeitem"] .entry[title="${path}"]`)), 15000);
    const sideView = (label) => driver.findElement(By.css(`nav[aria-label="Side views"] button[aria-label^="${label}"]`)).click();

    app.answerDialogs(folder);
    await keys('O', true);
    await row('post.md');
    app.answerDialogs(post);
    await keys('o');
    await waitUntil(async () => (await editorText()).includes('then changed'), 'Ctrl+O opened the file');
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await insertText(driver, '\nMine, never saved.');
    await waitUntil(async () => JSON.stringify(await tabs()) === '[["post.md",true]]', 'the typed text is unsaved');

    // Another file of the folder in view; Discard of the post from the source-control panel.
    await (await row('other.md')).click();
    await waitUntil(async () => (await editorText()).startsWith('# Other'), 'other.md is shown');
    await sideView('Source control');
    (await driver.wait(until.elementLocated(By.css('button[title="Compare post.md with the last commit"]')), 15000)).click();
    (await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Discard changes"]')), 15000)).click();
    await waitUntil(() => readFileSync(post, 'utf8') === COMMITTED, 'git wrote the committed text');
    // The diff's own tab goes once the discard is done.
    await waitUntil(async () => JSON.stringify(await tabs()) === '[["post.md",true],["other.md",false]]', 'the tab is still unsaved');
    await tab('post.md').click();
    await waitUntil(async () => (await editorText()).includes('Mine, never saved.'), 'the tab shows the unsaved text');
    assert.ok((await editorText()).includes('then changed'), 'the whole text as the writer left it');
    assert.equal(
      await statusLine(),
      'post.md keeps your unsaved changes; its file holds the other version until you save',
      'the status line says the tab kept them',
    );
    app.screenshot('unsaved-kept-after-discard');

    // Deleted in the explorer: the tab stays open as an untitled document with that text.
    await sideView('Explorer');
    await driver.executeScript('document.querySelector(\'[aria-label="Delete post.md"]\').click()');
    await driver.findElement(By.css('[role="tree"] .question button.danger')).click();
    await waitUntil(
      async () =>
        (await statusLine()) ===
        'Moved post.md to .trash/ in this folder. post.md had unsaved changes, which stay open in an untitled tab',
      'the status line says where the file went and what stayed',
    );
    assert.ok(!existsSync(post));
    assert.deepEqual(await tabs(), [['untitled', true], ['other.md', false]]);
    assert.ok((await editorText()).includes('Mine, never saved.'));
    const drafts = await driver.executeScript(`return localStorage.getItem('sorvane:autosave')`);
    assert.match(JSON.parse(drafts).drafts[0].content, /Mine, never saved\./);
    app.screenshot('unsaved-kept-after-delete');
  } finally {
    await app.stop();
  }
});
