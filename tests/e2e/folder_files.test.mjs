// A document saved through the save dialog into a folder that is a repository, and the folder
// opened afterwards, in the real window against a loopback SSH server: the document is one of
// the folder's files from then on. A pull brings a change into its tab, each save refreshes the
// change count, a sync conflict resolved shows the merged text in its tab (and the next save
// asks nothing), and "Keep mine" keeps the other program's version in the folder's own trash,
// which git never lists. The git CLI reads every result back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, insertText, textOf, until, waitUntil } from './harness.mjs';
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
    const keys = (key, shift = false) =>
      driver.executeScript(
        `window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, shiftKey: arguments[1], bubbles: true }))`,
        key,
        shift,
      );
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
    await waitUntil(async () => (await textOf(driver, '.preview-body')).includes('edited elsewhere'), 'the preview follows');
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
