// Statistics files in the real window: a backup folder chosen through the folder dialog and
// automatic backups switched on write a backup at once; the export and import buttons write
// and read a file; a file that is no export is refused with the place of its fault. Then a year
// of activity, written through the real commands with the core's clock moved day by day, shown
// in both themes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { mkdtempSync } from 'node:fs';
import { By, startSorvane, textOf, waitFor } from './harness.mjs';

/** Waits until the page's statistics client has loaded its first snapshot. */
const statisticsLoaded = (driver) =>
  waitFor(() => driver.executeScript(`return performance.getEntriesByName('sorvane:statistics-loaded').length > 0`), 60000);

const button = (driver, label) => driver.findElement(By.xpath(`//button[normalize-space()="${label}"]`));

/** Opens the statistics view with tracking on, where the Backup section shows. */
async function openStatisticsWithTracking(app) {
  const { driver } = app;
  assert.ok(await statisticsLoaded(driver), 'the statistics loaded');
  await driver.findElement(By.css('button[aria-label="Open statistics and trophies"]')).click();
  const pageText = () => textOf(driver, '.statistics-page');
  assert.ok(await waitFor(async () => (await pageText()).includes('Statistics'), 30000));
  if ((await pageText()).includes('Turn on trophies & notices')) {
    await button(driver, 'Turn on trophies & notices').click();
  }
  assert.ok(await waitFor(async () => (await pageText()).includes('Statistics backups'), 30000), 'the backup block shows');
  return pageText;
}

test('a folder chosen in the dialog and backups switched on write a backup at once; export and import go through files', async () => {
  const app = await startSorvane();
  const { driver, home } = app;
  const folder = join(home, 'backups');
  mkdirSync(folder);
  try {
    const pageText = await openStatisticsWithTracking(app);
    assert.match(await pageText(), /Automatic backups\s*Off · No folder chosen/);
    assert.equal(await button(driver, 'Back up now').isEnabled(), false);

    app.answerDialogs(folder);
    await button(driver, 'Choose folder…').click();
    assert.ok(await waitFor(async () => (await pageText()).includes(`Off · ${folder}`), 30000), 'the folder shows');
    // The panel shows the folder as soon as it is chosen; the core stores it a moment later.
    const settingsFile = join(home, '.local/share/com.ashgrove.sorvane/backup-settings.json');
    const storedDirectory = () => (existsSync(settingsFile) ? JSON.parse(readFileSync(settingsFile, 'utf8')).directory : null);
    assert.ok(await waitFor(() => storedDirectory() === folder, 30000), 'the folder is stored');
    assert.deepEqual(readdirSync(folder), [], 'choosing a folder writes no backup');

    await driver.findElement(By.css('button[aria-label="Turn on automatic statistics backups"]')).click();
    assert.ok(await waitFor(async () => (await pageText()).includes(`Backed up to ${folder}/sorvane-statistics-`), 30000));
    const backups = readdirSync(folder);
    assert.equal(backups.length, 1);
    assert.match(backups[0], /^sorvane-statistics-\d{8}-\d{6}\.json$/);
    const backup = JSON.parse(readFileSync(join(folder, backups[0]), 'utf8'));
    assert.equal(backup.schemaVersion, 2);
    assert.equal(backup.preferences.enabled, true);
    assert.match(await pageText(), /Last backup: /);
    const stored = JSON.parse(readFileSync(settingsFile, 'utf8'));
    assert.equal(stored.enabled, true);
    assert.equal(stored.lastBackupPath, join(folder, backups[0]));
    assert.equal(
      await driver.findElement(By.css('button[aria-label="Turn off automatic statistics backups"]')).getAttribute('aria-checked'),
      'true',
    );
    app.screenshot('statistics-backups-on');

    // Export, then import the same file: the statistics stay, under a new tracking epoch.
    const before = (await app.invoke('statistics_get')).value;
    app.answerDialogs(join(folder, 'mine'));
    await button(driver, 'Export to file…').click();
    assert.ok(await waitFor(async () => (await pageText()).includes('Export saved.'), 30000), 'the export is saved');
    const exported = readFileSync(join(folder, 'mine.json'), 'utf8');
    assert.deepEqual(JSON.parse(exported), before);
    assert.match(exported, /^\{\n  "schemaVersion": 2,\n  "trackingEpoch": /);

    await button(driver, 'Import from file…').click();
    assert.ok(await waitFor(async () => (await textOf(driver, 'dialog.confirm-panel[open]')).includes('Replace your current')));
    app.answerDialogs(join(folder, 'mine.json'));
    await button(driver, 'Choose file and replace').click();
    assert.ok(await waitFor(async () => (await pageText()).includes('Import complete.'), 30000), 'the import completed');
    const after = (await app.invoke('statistics_get')).value;
    assert.ok(after.trackingEpoch > before.trackingEpoch);
    assert.deepEqual(after.preferences, before.preferences);

    // A file that is no export: the page says why, with the place of the fault, and the statistics stay.
    writeFileSync(join(folder, 'notes.json'), '{\n  "schemaVersion": 2,\n  "title": "notes"\n}');
    await button(driver, 'Import from file…').click();
    assert.ok(await waitFor(async () => (await textOf(driver, 'dialog.confirm-panel[open]')).includes('Replace your current')));
    app.answerDialogs(join(folder, 'notes.json'));
    await button(driver, 'Choose file and replace').click();
    assert.ok(
      await waitFor(async () => (await pageText()).includes('the selected file is not a valid Sorvane statistics export'), 30000),
      'the refusal is shown',
    );
    const refused = await pageText();
    assert.match(refused, /unknown field `title`, expected one of `schemaVersion`.*at line 3, column 9/);
    assert.doesNotMatch(refused, /importFileInvalid|Statistics are unavailable\./);
    assert.ok(refused.includes('Statistics backups'), 'the page stays');
    assert.deepEqual((await app.invoke('statistics_get')).value.lifetime, after.lifetime);
  } finally {
    await app.stop();
  }
});

const DAY_MS = 86_400_000;
const pad = (n) => String(n).padStart(2, '0');
const dayKey = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

test('a year of activity written day by day through the real commands, shown in both themes', async () => {
  const clockFolder = mkdtempSync(join(tmpdir(), 'sorvane-clock-'));
  const clock = join(clockFolder, 'clock');
  const today = new Date();
  const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 364, 12);
  writeFileSync(clock, `${dayKey(first)} 0\n`);
  const app = await startSorvane({ env: { SORVANE_STATISTICS_CLOCK: clock } });
  const { driver } = app;
  try {
    assert.ok(await statisticsLoaded(driver));
    const enabled = await app.invoke('statistics_set_preferences', { request: { enabled: true, notificationsEnabled: false } });
    assert.ok(enabled.ok, JSON.stringify(enabled.value));
    let epoch = enabled.value.trackingEpoch;
    // A writer's year: most weekdays a session or two, quieter weekends, a two-week break, and
    // a few long days. Every day moves the clock a day on, so each session stands apart.
    for (let n = 0; n < 365; n++) {
      const day = new Date(first.getTime() + n * DAY_MS);
      const weekend = day.getDay() === 0 || day.getDay() === 6;
      if ((n >= 150 && n < 164) || (weekend && n % 3 !== 0)) continue;
      const sessions = n % 5 === 0 ? 2 : 1;
      for (let s = 0; s < sessions; s++) {
        writeFileSync(clock, `${dayKey(day)} ${n * 86400 + s * 7200}\n`);
        const words = 40 + ((n * 37 + s * 11) % 420) + (n % 29 === 0 ? 1800 : 0);
        const reply = await app.invoke('statistics_record', {
          request: {
            batchId: `${pad(Math.floor(n / 100)).padStart(8, '0')}-${String(n % 100).padStart(4, '0')}-4000-8000-${String(s).padStart(12, '0')}`,
            authoredWords: words,
            authoredGraphemes: words * 6,
            trackingEpoch: epoch,
          },
        });
        assert.ok(reply.ok, JSON.stringify(reply.value));
        epoch = reply.value.trackingEpoch;
      }
    }
    const year = (await app.invoke('statistics_get')).value;
    assert.ok(year.lifetime.qualifyingDays > 200, `qualifying days ${year.lifetime.qualifyingDays}`);
    assert.equal(Object.keys(year.recentDays).length <= 90, true);
    const unlocked = year.achievements.filter((a) => a.unlockedOn).length;
    assert.ok(unlocked > 20, `${unlocked} trophies unlocked`);

    // The page reads the year when the view opens; shown at the smallest size it is made for.
    await driver.manage().window().setRect({ x: 0, y: 0, width: 900, height: 600 });
    assert.ok(
      await waitFor(async () => (await driver.executeScript('return [innerWidth, innerHeight]')).join() === '900,600', 20000),
      'the window became 900x600',
    );
    await driver.findElement(By.css('button[aria-label="Open statistics and trophies"]')).click();
    const pageText = () => textOf(driver, '.statistics-page');
    assert.ok(await waitFor(async () => (await pageText()).includes(`${unlocked} / 100 unlocked`), 30000));
    app.screenshot('statistics-year-dark', { width: 900, height: 600 });
    await driver.executeScript(`document.querySelector('.statistics-page').querySelector('.cabinet')?.scrollIntoView()`);
    app.screenshot('statistics-year-cabinet-dark', { width: 900, height: 600 });
    await driver.findElement(By.css('button[aria-label="Switch to light theme"]')).click();
    assert.ok(await waitFor(() => driver.executeScript("return document.body.classList.contains('light')")));
    await driver.executeScript(`document.querySelector('.statistics-page').scrollIntoView()`);
    app.screenshot('statistics-year-light', { width: 900, height: 600 });
    await driver.executeScript(`document.querySelector('.statistics-page .cabinet')?.scrollIntoView()`);
    app.screenshot('statistics-year-cabinet-light', { width: 900, height: 600 });
  } finally {
    await app.stop();
    rmSync(clockFolder, { recursive: true, force: true });
  }
});
