// Open documents against a hostile disk and a dying page, in the real window: another program
// writes or deletes an open document, the web process is killed, the program is killed in the
// middle of steady typing, and the disk fills up and is freed again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, startSorvane, textOf, waitFor } from './harness.mjs';

/** Puts the caret at the end of the editor and types. */
async function typeAtEnd(driver, text) {
  await driver.findElement(By.css('.cm-content')).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(text).perform();
}

const editorText = (driver) => textOf(driver, '.cm-content');
const statusText = (driver) => textOf(driver, '.publish-body .status');
const badge = (driver) => textOf(driver, '.win-title .badge');
/** The window got the focus back, as after working in another program. */
const focusWindow = (driver) => driver.executeScript("window.dispatchEvent(new Event('focus')); return true;");

/** The processes whose parent is `pid`, as {pid, name}. */
function childrenOf(pid) {
  const found = spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.trim();
  if (!found) return [];
  // A child can end between the listing and the read of its name (the killed web process does).
  return found.split('\n').flatMap((child) => {
    try {
      return [{ pid: Number(child), name: readFileSync(`/proc/${child}/comm`, 'utf8').trim() }];
    } catch (error) {
      if (error.code === 'ENOENT' || error.code === 'ESRCH') return [];
      throw error;
    }
  });
}

test('another program changes an open document: a clean tab reloads, unsaved edits are never written over', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  const file = join(home, 'Sorvane', 'Notes.md');
  try {
    await app.reopenLibraryDocuments({ 'Notes.md': '# Notes\n' });
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('# Notes'), 60000));

    // Clean: the window gets the focus back after git changed the file.
    writeFileSync(file, '# Notes\nfrom git\n');
    await focusWindow(driver);
    assert.ok(await waitFor(async () => (await editorText(driver)).includes('from git')), 'the clean tab shows the new text');
    assert.ok(await waitFor(async () => (await statusText(driver)) === 'Notes was changed by another program and has been reloaded'));

    // Dirty: the writer types, another program writes before the autosave.
    await typeAtEnd(driver, 'mine one');
    writeFileSync(file, '# Notes\ntheirs one\n');
    assert.ok(await waitFor(async () => (await textOf(driver, '.disk-change')) !== '', 10000), 'the writer is asked');
    assert.equal(readFileSync(file, 'utf8'), '# Notes\ntheirs one\n', 'the outside change was not written over');
    assert.equal(await badge(driver), '● not saved');
    app.screenshot('disk-change-bar');
    await driver.findElement(By.css('.disk-change .keep-mine')).click();
    assert.ok(await waitFor(() => readFileSync(file, 'utf8') === '# Notes\nfrom git\nmine one'), 'Keep mine wrote the writer\'s text');
    const trash = join(home, 'Sorvane', '.trash');
    const trashed = readdirSync(trash).map((name) => readFileSync(join(trash, name), 'utf8'));
    assert.deepEqual(trashed, ['# Notes\ntheirs one\n'], 'the other version is in the trash beside the file');
    const movedTo = join(trash, readdirSync(trash)[0]);
    assert.ok(
      await waitFor(async () => (await statusText(driver)) === `Saved your version of Notes; the other version was moved to ${movedTo}`),
      await statusText(driver),
    );
    assert.ok(await waitFor(async () => (await badge(driver)) === '● autosaved'));

    // Dirty again, and this time the file's version is taken; the writer's is one undo away.
    await typeAtEnd(driver, ' two');
    writeFileSync(file, '# Notes\ntheirs two\n');
    assert.ok(await waitFor(async () => (await textOf(driver, '.disk-change')) !== '', 10000));
    await driver.findElement(By.css('.disk-change .take-file')).click();
    assert.ok(await waitFor(async () => {
      const text = await editorText(driver);
      return text.includes('theirs two') && !text.includes('mine');
    }));
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await editorText(driver)).trimEnd().endsWith('mine one two')), 'undo brings the writer\'s text back');
    assert.ok(await waitFor(() => readFileSync(file, 'utf8').endsWith('mine one two')), 'and it saves as usual, no question asked');
  } finally {
    await app.stop();
  }
});

test('a document deleted from outside is written again with a note, and the library lists it', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  const file = join(home, 'Sorvane', 'Gone.md');
  try {
    await app.reopenLibraryDocuments({ 'Gone.md': '# Gone\n' });
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('# Gone'), 60000));
    rmSync(file);
    await focusWindow(driver);
    await typeAtEnd(driver, 'still here');
    assert.ok(await waitFor(() => existsSync(file) && readFileSync(file, 'utf8') === '# Gone\nstill here', 10000));
    assert.ok(await waitFor(async () => (await statusText(driver)) === 'Gone was missing on disk and has been written again'));
    assert.ok(await waitFor(async () => (await textOf(driver, '.doc-list')).includes('Gone')), 'the library lists it again');
  } finally {
    await app.stop();
  }
});

test('a killed web process: the program keeps running and a new web process shows the page again', async () => {
  const app = await startSorvane();
  const { driver } = app;
  try {
    await app.reopenLibraryDocuments({ 'Kept.md': '# Kept\n' });
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('# Kept'), 60000));
    const program = app.programPid();
    const web = childrenOf(program).find((child) => child.name.startsWith('WebKitWebProces'));
    assert.ok(web, 'the web process runs as a child of the program');
    process.kill(web.pid, 'SIGKILL');
    // WebDriver ends its session with the crashed page, so the program is watched from outside.
    assert.ok(
      await waitFor(() => childrenOf(program).some((child) => child.name.startsWith('WebKitWebProces') && child.pid !== web.pid), 30000),
      'a new web process serves the window',
    );
    assert.ok(await waitFor(() => readFileSync(`/proc/${program}/stat`, 'utf8').split(' ')[2] !== 'Z'), 'the program runs on');
    await new Promise((r) => setTimeout(r, 3000));
    app.screenshot('web-process-recovered');
    assert.equal(app.programPid(), program);
  } finally {
    await app.stop();
  }
});

test('the page loaded again after its web process ended brings back tabs and drafts and says so once', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  try {
    await app.reopenLibraryDocuments({ 'Kept.md': '# Kept\n' });
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('# Kept'), 60000));
    await typeAtEnd(driver, 'autosaved words');
    const file = join(home, 'Sorvane', 'Kept.md');
    assert.ok(await waitFor(() => readFileSync(file, 'utf8').endsWith('autosaved words'), 10000));
    // An untitled document with a stored draft, as autosave keeps it.
    await driver.executeScript(`localStorage.setItem('sorvane:autosave', JSON.stringify({ drafts: [{ content: 'draft words',
      mode: 'markdown', title: '', titleTouched: false, tags: '' }] })); return true;`);
    // What the shell loads after the web process ended.
    await driver.executeScript("location.href = 'index.html?recovered=1'; return true;");
    assert.ok(
      await waitFor(async () => (await statusText(driver)).startsWith('The page stopped unexpectedly and was reloaded'), 60000),
      'the writer is told what happened',
    );
    const names = await driver.executeScript(
      "return [...document.querySelectorAll('.tabbar .tab-main .name')].map((n) => n.innerText)",
    );
    assert.deepEqual(names, ['untitled', 'Kept']);
    assert.ok((await editorText(driver)).includes('autosaved words'));
    assert.equal(await driver.executeScript('return location.search;'), '', 'a later reload says nothing');
    await driver.findElement(By.xpath('//div[contains(@class,"tabbar")]//*[@role="tab"][contains(., "untitled")]')).click();
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('draft words')));
  } finally {
    await app.stop();
  }
});

test('steady typing is autosaved every 5 s: a kill after 6 s loses at most the last 5 s', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  const file = join(home, 'Sorvane', 'Steady.md');
  try {
    await app.reopenLibraryDocuments({ 'Steady.md': '# Steady\n' });
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('# Steady'), 60000));
    await typeAtEnd(driver, 'a');
    // One key every 150 ms, never the 1.2 s pause; the time of each is noted.
    const typedAt = [Date.now()];
    const start = Date.now();
    while (Date.now() - start < 6500) {
      await driver.actions().sendKeys('a').perform();
      typedAt.push(Date.now());
      await new Promise((r) => setTimeout(r, 150));
    }
    process.kill(app.programPid(), 'SIGKILL');
    const killedAt = Date.now();
    const saved = readFileSync(file, 'utf8').replace('# Steady\n', '');
    const typedBefore = typedAt.filter((at) => at < killedAt - 5000).length;
    assert.ok(saved.length > 0, 'something was saved while typing went on');
    assert.ok(
      saved.length >= typedBefore,
      `at most the last 5 s are lost: ${saved.length} of ${typedAt.length} keys saved, ${typedBefore} typed before`,
    );
    assert.match(saved, /^a+$/);
  } finally {
    await app.stop();
  }
});

test('a full disk: the save fails plainly, is retried, and succeeds once space is freed', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  const library = join(home, 'Sorvane');
  let mounted = false;
  try {
    mkdirSync(library, { recursive: true });
    // A small file system of its own for the library, filled up below.
    mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', library]).status === 0;
    const full = mounted ? 'No space left on device' : 'File too large';
    await app.reopenLibraryDocuments({ 'Full.md': '# Full\n' });
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('# Full'), 60000));
    const filler = join(library, 'filler.bin');
    if (mounted) {
      spawnSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=4k', 'count=1000'], { stdio: 'ignore' });
    } else {
      // Where no file system may be mounted, the program's file-size limit stands in for it.
      execFileSync('prlimit', ['--pid', String(app.programPid()), '--fsize=8:8']);
    }
    await typeAtEnd(driver, 'words that do not fit');
    assert.ok(
      await waitFor(async () => {
        const status = await statusText(driver);
        return status.startsWith('Could not save Full: ') && status.includes(full);
      }, 10000),
      `the status says why: ${await statusText(driver)}`,
    );
    assert.equal(await badge(driver), '● not saved');
    assert.equal(readFileSync(join(library, 'Full.md'), 'utf8'), '# Full\n', 'the old text is whole');

    if (mounted) rmSync(filler);
    else execFileSync('prlimit', ['--pid', String(app.programPid()), '--fsize=unlimited']);
    assert.ok(
      await waitFor(() => readFileSync(join(library, 'Full.md'), 'utf8') === '# Full\nwords that do not fit', 15000),
      'the retry saved the text without a keystroke',
    );
    assert.ok(await waitFor(async () => (await statusText(driver)) === ''), 'the error went with the good save');
    assert.equal(await badge(driver), '● autosaved');
  } finally {
    if (mounted) spawnSync('umount', ['-l', library]);
    await app.stop();
  }
});
