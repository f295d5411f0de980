// Exports in the real window: Ctrl+E builds the PDF in the page and stores it where the save
// dialog says (the program adds ".pdf"); the LaTeX button stores an article that pdflatex compiles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, insertText, openUntitledDocument, startSorvane, textOf, waitFor } from './harness.mjs';

const DOCUMENT = [
  '# Field notes',
  '',
  'The energy of the beam is $$E = mc^2 \\label{eq:e}$$ and [@eq:e] holds.',
  '',
  '```python',
  'def energy(m):',
  '    return m * 299792458 ** 2',
  '```',
  '',
  '| mass | energy |',
  '|---|---:|',
  '| 1 kg | 9e16 J |',
  '',
].join('\n');

test('Ctrl+E saves a PDF through the save dialog, and the LaTeX button an article that compiles', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await insertText(driver, DOCUMENT);
    await driver.wait(async () => (await textOf(driver, '.preview-body')).includes('9e16 J'), 60000);

    const folder = join(app.home, 'exports');
    mkdirSync(folder);
    const pdf = join(folder, 'notes.pdf');
    app.answerDialogs(join(folder, 'notes'));
    await driver.actions().keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.publish-body .status')) === `PDF saved to ${pdf}`, 120000),
      `the status tells where the PDF went: ${await textOf(driver, '.publish-body .status')}`);
    assert.ok(app.dialogAnswersTaken());
    const bytes = readFileSync(pdf);
    assert.equal(bytes.subarray(0, 5).toString(), '%PDF-');
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    for (const expected of ['Field notes', '(1)', 'holds', 'def energy(m):', '9e16 J']) {
      assert.ok(text.includes(expected), `the PDF shows ${expected}:\n${text}`);
    }
    assert.match(text, /^\s*1\s*\/\s*1\s*$/m, 'the footer numbers the one page');
    assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /^Title:\s+Field notes$/m);
    assert.match(execFileSync('pdffonts', [pdf], { encoding: 'utf8' }), /FiraSans-Regular/);
    app.screenshot('export-pdf');

    const tex = join(folder, 'Field-notes.tex');
    app.answerDialogs(tex);
    const button = await driver.findElement(By.xpath("//button[contains(@class, 'export-btn') and text()='Export as LaTeX']"));
    assert.equal(await button.getAttribute('title'), 'Export the article as a LaTeX document (.tex)');
    await button.click();
    assert.ok(await waitFor(async () => (await textOf(driver, '.publish-body .status')) === `LaTeX saved to ${tex}`, 60000),
      `the status tells where the article went: ${await textOf(driver, '.publish-body .status')}`);
    assert.ok(existsSync(tex));
    const article = readFileSync(tex, 'utf8');
    assert.match(article, /^% Exported from Sorvane\./);
    assert.match(article, /\\eqref\{eq:e\}/);
    for (let run = 0; run < 2; run++) {
      execFileSync('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', 'Field-notes.tex'], { cwd: folder, encoding: 'utf8' });
    }
    assert.match(readFileSync(join(folder, 'Field-notes.aux'), 'utf8'), /\\newlabel\{eq:e\}\{\{1\}/);
  } finally {
    await app.stop();
  }
});
