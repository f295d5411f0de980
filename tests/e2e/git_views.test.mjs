// The git views in the real window, against a loopback SSH server: a document's history, an old
// version compared with now, a changed file's comparison from the source-control panel and its
// discard, then a sync that stops on a conflict, the resolver keeping the other side, and the
// merge finished and listed under "Recent commits". The git CLI reads every result back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, textOf, until, waitUntil } from './harness.mjs';
import { commitAndPush, git, reloadWithGitSettings, seedBare, withSshPeerHome } from './git_peer.mjs';

const BASE = '# Notes\n\nThe opening stays as it was.\n\nThe second paragraph, as first written.\n';
const MINE = '# Notes\n\nThe opening stays as it was.\n\nThe second paragraph, as I rewrote it here.\n';
const THEIRS = '# Notes\n\nThe opening stays as it was.\n\nThe second paragraph, as they rewrote it there.\n';

test('history, versions and diffs of a document; a sync conflict resolved, merged and listed', async () => {
  await withSshPeerHome('sorvane-e2e-gitviews-', 'git-views-failure', async ({ peer, home, launch }) => {
    const folder = join(home, 'notes');
    const bare = peer.bare('notes.git');

    // The shared history: two commits of notes.md and ideas.md, on the server.
    const seed = join(home, 'seed');
    const branch = seedBare(bare, seed, { 'notes.md': '# Notes\n\nThe opening.\n', 'ideas.md': '# Ideas\n\nOne idea.\n' }, 'Start the notes');
    commitAndPush(seed, { 'notes.md': BASE }, 'Write the second paragraph');

    // This computer's copy rewrites the second paragraph one way; the server gets it another.
    git(home, 'clone', '-q', bare, folder);
    git(folder, 'remote', 'set-url', 'origin', peer.url('notes.git'));
    writeFileSync(join(folder, 'notes.md'), MINE);
    git(folder, 'commit', '-q', '-am', 'Rewrite the second paragraph here');
    commitAndPush(seed, { 'notes.md': THEIRS }, 'Rewrite the second paragraph there');

    const app = await launch();
    const { driver } = app;
    const notice = () => textOf(driver, '.scm .notice');
    const sideView = (label) => driver.findElement(By.css(`nav[aria-label="Side views"] button[aria-label^="${label}"]`)).click();
    const button = (name, within = '') => driver.findElement(By.xpath(`${within}//button[normalize-space()="${name}"]`));
    const viewTab = () => textOf(driver, '.view-tab .name');
    const switchTheme = async (light) => {
      await driver.executeScript('document.querySelector(".theme-btn").click()');
      await waitUntil(
        () => driver.executeScript('return document.body.classList.contains("light") === arguments[0]', light),
        'the theme switches',
      );
      // Let the theme's colour transition finish and reach the screen before the picture.
      if (process.env.SORVANE_SCREENSHOTS) await new Promise((r) => setTimeout(r, 1500));
    };
    const bothThemes = async (name) => {
      app.screenshot(`${name}-dark`);
      await switchTheme(true);
      app.screenshot(`${name}-light`);
      await switchTheme(false);
    };

    // Written commits, no pull when the folder opens: the sync below is the one that meets the conflict.
    await reloadWithGitSettings(driver, { authorName: 'Ada', authorEmail: 'ada@example.org', autoCommit: false, pullOnOpen: false, pushAfterCommit: false });
    app.answerDialogs(folder);
    // Ctrl+Shift+O: the folder dialog, answered with the clone.
    await driver.executeScript(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'O', ctrlKey: true, shiftKey: true, bubbles: true }))`,
    );
    const notesRow = await driver.wait(until.elementLocated(By.css('[role="treeitem"] .entry[title="notes.md"]')), 15000);
    await notesRow.click();
    await waitUntil(async () => (await textOf(driver, '.cm-content')).includes('as I rewrote it here'), 'notes.md opens');

    // The document's history, grouped under today, and the first version compared with now.
    await sideView('History');
    await waitUntil(async () => (await textOf(driver, '.history')).includes('Start the notes'), 'the history lists the commits', 20000);
    const history = await textOf(driver, '.history');
    assert.match(history, /History · notes\.md/);
    assert.match(history, /TODAY|Today/);
    assert.match(history, /Rewrite the second paragraph here/);
    assert.match(history, /Other · \d{2}:\d{2}( [AP]M)? · also changed 1 other file/);
    await driver.findElement(By.xpath('//section[@class and contains(@class,"history")]//button[.//span[normalize-space()="Start the notes"]]')).click();
    await waitUntil(async () => (await textOf(driver, '.version')).includes('(read-only)'), 'the old version shows');
    assert.match(await driver.executeScript(`return document.querySelector('.version .rendered > div').shadowRoot.querySelector('.preview-document').innerText`), /The opening\./);
    assert.match(await viewTab(), /^notes\.md · .+/);
    await button('Compare with now').click();
    await waitUntil(async () => (await viewTab()) === 'notes.md · compare', 'the comparison opens');
    assert.equal(await textOf(driver, '.diff .summary'), '1 paragraph changed · 1 added');
    await button('Lines').click();
    await waitUntil(async () => (await textOf(driver, '.diff .lines')).includes('as I rewrote it here'), 'the lines show');
    await button('Words').click();
    await bothThemes('git-diff-view');
    // Choosing the document's tab returns to the editor.
    await driver.findElement(By.css('.tabbar .tab .tab-main')).click();
    await waitUntil(async () => (await driver.findElements(By.css('.view-tab'))).length === 0, 'the view tab goes');

    // A change made outside the program: the panel lists it, its row compares it, discard restores it.
    writeFileSync(join(folder, 'ideas.md'), '# Ideas\n\nOne idea.\n\nA second idea.\n');
    await sideView('Source control');
    await driver.findElement(By.css('.scm button[title="Refresh"]')).click();
    const ideasRow = await driver.wait(until.elementLocated(By.css('.scm button[title="Compare ideas.md with the last commit"]')), 15000);
    await bothThemes('git-source-control');
    await ideasRow.click();
    await waitUntil(async () => (await viewTab()) === 'ideas.md · changes', 'the working diff opens');
    assert.equal(await textOf(driver, '.diff .summary'), '1 added');
    await button('Discard changes').click();
    await waitUntil(async () => (await notice()) === 'Discarded the changes in ideas.md.', 'the discard is reported');
    assert.equal(readFileSync(join(folder, 'ideas.md'), 'utf8'), '# Ideas\n\nOne idea.\n');
    assert.equal(git(folder, 'status', '--porcelain'), '');

    // The sync meets the conflict; the resolver shows it at once.
    await driver.findElement(By.css('.scm button[title="Pull and push"]')).click();
    await waitUntil(
      async () => (await notice()) === 'One file changed in both places. Decide what to keep, then finish the merge.',
      `the sync stops on the conflict (the notice reads "${await notice()}")`,
      60000,
    );
    await driver.wait(until.elementLocated(By.css('.resolver')), 15000);
    assert.equal(await viewTab(), 'notes.md · CONFLICT');
    const resolver = await textOf(driver, '.resolver');
    assert.match(resolver, /This paragraph changed in both places/);
    assert.match(resolver, /as I rewrote it here/);
    assert.match(resolver, /as they rewrote it there/);
    assert.match(resolver, /0 of 1 decided/);
    await bothThemes('git-resolver');

    await button('Keep theirs').click();
    await waitUntil(async () => (await textOf(driver, '.resolver')).includes('1 of 1 decided'), 'the choice is counted');
    await button('Save the result and mark resolved').click();
    await waitUntil(
      async () => (await notice()) === 'Every conflict is resolved. Finish the merge to commit it.',
      'the last conflict is resolved',
    );
    assert.equal((await driver.findElements(By.css('.resolver'))).length, 0);
    assert.equal(readFileSync(join(folder, 'notes.md'), 'utf8'), THEIRS);
    await waitUntil(async () => (await textOf(driver, '.cm-content')).includes('as they rewrote it there'), 'the open tab shows the result');

    await button('Finish merge').click();
    await waitUntil(async () => /^Merge finished \([0-9a-f]{7}\)\.$/.test(await notice()), 'the merge is finished', 30000);
    assert.equal(git(folder, 'rev-list', '--parents', '-n', '1', 'HEAD').split(' ').length, 3);
    assert.equal(git(folder, 'log', '-1', '--format=%s'), `Merge origin/${branch}`);
    assert.equal(git(folder, 'status', '--porcelain'), '');
    await driver.findElement(By.xpath('//*[contains(@class,"scm")]//summary[normalize-space()="Recent commits"]')).click();
    await waitUntil(
      async () => (await textOf(driver, '.scm details:last-of-type li')).startsWith(`Merge origin/${branch}`),
      'the merge commit heads the recent commits',
    );
    app.screenshot('git-merged');
  });
});
