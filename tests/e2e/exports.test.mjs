// Exports in the real window: Ctrl+E builds the PDF in the page and stores it where the save
// dialog says (the program adds ".pdf"); the LaTeX button stores an article that pdflatex compiles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, insertText, openUntitledDocument, previewTextOf, startSorvane, textOf, waitFor } from './harness.mjs';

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
    await driver.wait(async () => (await previewTextOf(driver)).includes('9e16 J'), 60000);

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

// The benchmarks' reference document (the peer benchmark's make-doc output, kept beside this test
// so that the run needs nothing outside the project), with a numbered equation and a proof after
// it (the generated text numbers none).
const REFERENCE = join(dirname(fileURLToPath(import.meta.url)), 'reference-document.md');
const CLOSING = ['## Closing', '', '$$', 'E = mc^2 \\label{eq:closing}', '$$', '', ':::proof', 'By [@eq:closing].', ':::', ''].join('\n');

// The grey levels of a PGM picture (binary, 8 bits).
function readPgm(bytes) {
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 64).toString('latin1'));
  const [width, offset] = [Number(header[1]), header[0].length];
  return (x, y) => bytes[offset + y * width + x];
}

test('Ctrl+E exports the reference document with every equation as its source, the Fira faces and a drawn proof mark', async () => {
  const generated = readFileSync(REFERENCE, 'utf8');
  const document = `${generated}\n${CLOSING}`;
  const app = await startSorvane();
  try {
    const { driver } = app;
    await app.reopenLibraryDocuments({ 'reference.md': document });
    await driver.wait(async () => (await previewTextOf(driver)).includes('The end.'), 120000);

    const folder = join(app.home, 'exports');
    mkdirSync(folder);
    const pdf = join(folder, 'reference.pdf');
    app.answerDialogs(join(folder, 'reference'));
    const started = Date.now();
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await textOf(driver, '.publish-body .status')) === `PDF saved to ${pdf}`, 180000),
      `the status tells where the PDF went: ${await textOf(driver, '.publish-body .status')}`);
    console.log(`exported ${document.length} bytes of Markdown in ${Date.now() - started} ms`);

    // Every display equation prints its source; the numbered one its number after it.
    const flat = (text) => text.replace(/\s+/g, ' ');
    const text = flat(execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 }).replace(/^\s*\d+ \/ \d+\s*$/gm, ' '));
    const displays = [...document.matchAll(/^\$\$\n([\s\S]*?)\n\$\$$/gm)].map((m) => m[0]);
    assert.ok(displays.length >= 150, `${displays.length} display equations`);
    for (const display of displays) assert.ok(text.includes(flat(display)), `the PDF prints ${display}`);
    assert.ok(text.includes('$$ E = mc^2 \\label{eq:closing} $$ (1)'), 'the numbered equation is followed by its number');
    assert.ok(text.includes('By Equation (1).'), 'the reference prints its number');
    assert.ok(text.includes('graph LR'), 'a diagram prints its source');

    const fonts = execFileSync('pdffonts', [pdf], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
    assert.ok(fonts.length >= 3, fonts.join('\n'));
    for (const row of fonts) assert.match(row, /^\S+\+Fira(Sans|Mono)-\S+.*\byes\s+yes\b/, `only Fira faces, embedded and subset: ${row}`);
    for (const face of ['FiraSans-Regular', 'FiraSans-Bold', 'FiraSans-Italic', 'FiraMono-Regular']) {
      assert.ok(fonts.some((row) => row.includes(face)), `${face} is embedded`);
    }

    // The proof closes the last page: its mark is a filled block at the right of the text column.
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
    execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', String(pages), '-l', String(pages), pdf, join(folder, 'last')]);
    const picture = readdirSync(folder).find((name) => name.startsWith('last') && name.endsWith('.pgm'));
    const at = readPgm(readFileSync(join(folder, picture)));
    const dark = [];
    for (let y = 0; y < 770; y++) for (let x = 500; x < 540; x++) if (at(x, y) < 128) dark.push([x, y]);
    assert.ok(dark.length > 20, 'a mark at the right');
    const xs = dark.map(([x]) => x);
    const ys = dark.map(([, y]) => y);
    const box = (Math.max(...xs) - Math.min(...xs) + 1) * (Math.max(...ys) - Math.min(...ys) + 1);
    assert.ok(dark.length / box > 0.8, `the mark is filled (${dark.length} of ${box} pixels)`);
    if (process.env.SORVANE_SCREENSHOTS) {
      execFileSync('pdftoppm', ['-r', '110', '-png', '-f', String(pages), '-l', String(pages), pdf, join(process.env.SORVANE_SCREENSHOTS, 'export-proof')]);
    }
  } finally {
    await app.stop();
  }
});
