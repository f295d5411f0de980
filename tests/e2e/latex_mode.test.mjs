// A LaTeX document in the real window: the switch puts writing under the introduction of the
// template, the preview shows the document's Markdown (a theorem, a numbered equation and its
// reference), the notes above the editor name what was left out, "Convert" turns the document
// into that Markdown, and "Undo" brings the LaTeX back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, PREVIEW, insertText, openUntitledDocument, startSorvane, textOf, until, waitFor } from './harness.mjs';

const WRITTEN = [
  'We prove Theorem~\\ref{t:main} with \\textbf{care}, using~\\eqref{e:energy}.',
  '\\begin{equation}',
  '  E(u) = \\int |\\nabla u|^2 \\label{e:energy}',
  '\\end{equation}',
  '\\begin{theorem}[Energy]\\label{t:main}',
  'The energy $E$ is finite. \\foo{bar}',
  '\\end{theorem}',
  '\\input{chapters/results}',
  '',
].join('\n');

const editorText = async (driver) => (await textOf(driver, '.cm-content')).replace(/\n$/, '');
const statusText = (driver) => driver.executeScript('return document.querySelector(".publish-panel .status")?.firstChild?.textContent ?? ""');

async function chooseMode(driver, name) {
  await driver.findElement(By.css('.column-head .mode-btn')).click();
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//div[contains(@class,'mode-menu')]/button[@role='menuitemradio'][contains(., '${name}')]`)),
    5000,
  );
  await item.click();
}

async function confirmMode(driver, label) {
  const button = await driver.wait(
    until.elementLocated(By.xpath(`//div[contains(@class,'mode-confirm-actions')]/button[normalize-space()='${label}']`)),
    5000,
  );
  await button.click();
  assert.ok(await waitFor(async () => (await driver.findElements(By.css('.mode-menu'))).length === 0), 'the menu closed');
}

// Opens a blank document and switches it to LaTeX: the template comes in, writing goes on under
// its introduction.
async function openLatexDocument(driver) {
  const editor = await openUntitledDocument(driver);
  await editor.click();
  await chooseMode(driver, 'LaTeX');
  assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('\\documentclass{article}')), 'the template is in');
}

// Runs `script` on the page until `ready(state)` holds (at most 90 s); fails with `what` and the
// last state otherwise, and answers that state.
async function settledPreview(driver, script, ready, what) {
  let state;
  const settled = await waitFor(async () => {
    state = await driver.executeScript(script);
    return ready(state);
  }, 90000);
  assert.ok(settled, `${what}: ${JSON.stringify(state)}`);
  return state;
}

const previewState = `
  const body = ${PREVIEW};
  const notes = document.querySelector('details.latex-notes');
  return {
    title: body.querySelector('h1')?.textContent ?? '',
    headings: [...body.querySelectorAll('h2')].map((h) => h.textContent),
    theorem: body.querySelector('.theorem[data-kind="theorem"]')?.id ?? '',
    theoremHead: body.querySelector('.theorem .thm-head')?.textContent ?? '',
    citation: body.querySelector('a.cite')?.textContent ?? '',
    equations: body.querySelectorAll('[data-tex]').length,
    typeset: body.querySelectorAll('[data-tex] svg').length,
    bold: [...body.querySelectorAll('p > strong')].map((b) => b.textContent),
    summary: notes?.querySelector('summary')?.textContent ?? null,
    notes: notes ? [...notes.querySelectorAll('li')].map((li) => li.textContent) : [],
  };`;

test('a LaTeX document previews as Markdown with its notes, converts, and comes back with Undo', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    // A blank document switches without asking; writing starts under the introduction.
    await openLatexDocument(driver);
    const lineAbove = await driver.executeScript(
      'return document.querySelector(".cm-activeLine")?.previousElementSibling?.textContent ?? ""',
    );
    assert.equal(lineAbove, '\\section{Introduction}');
    await insertText(driver, WRITTEN);

    const state = await settledPreview(
      driver,
      previewState,
      (s) => s.theorem === 'thm-t:main' && s.notes.length === 2 && s.equations > 0 && s.typeset === s.equations,
      'the preview shows the converted document',
    );
    assert.equal(state.title, 'Untitled');
    assert.deepEqual(state.headings, ['Introduction', 'Conclusion']);
    assert.match(state.theoremHead, /^Theorem 1 \(Energy\)\.$/);
    assert.equal(state.citation, 'Theorem 1');
    assert.deepEqual(state.bold, ['Abstract.', 'care']);
    assert.equal(state.summary, "2 things in this document aren't carried over to the preview");
    assert.deepEqual(state.notes, [
      "\\foo isn't supported, so it is shown as LaTeX source.",
      "\\input{chapters/results} can't be followed; paste that file's contents in instead.",
    ]);
    await app.screenshot('latex-mode-preview');

    // "Convert" puts the Markdown the preview showed into the editor.
    await chooseMode(driver, 'Markdown');
    await confirmMode(driver, 'Convert');
    assert.ok(await waitFor(async () => (await statusText(driver)) === 'Converted the LaTeX document to Markdown.'));
    const markdown = await editorText(driver);
    assert.ok(markdown.startsWith('# Untitled\n'), markdown);
    assert.match(markdown, /^## Introduction$/m);
    assert.match(markdown, /^:::theorem Energy \{#t:main\}$/m);
    assert.match(markdown, /We prove \[@t:main\] with \*\*care\*\*, using \$\\eqref\{e:energy\}\$\./);
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('details.latex-notes'))).length === 0), 'no notes in Markdown');
    assert.equal(await textOf(driver, '.column-head .mode-btn'), 'Markdown');
    await app.screenshot('latex-mode-converted');

    // Undo brings the LaTeX back, in LaTeX mode, with its notes.
    const undo = await driver.findElement(By.xpath("//div[contains(@class,'status')]/button[normalize-space()='Undo']"));
    await undo.click();
    assert.ok(await waitFor(async () => (await editorText(driver)).startsWith('\\documentclass{article}')), 'the LaTeX is back');
    assert.ok((await editorText(driver)).includes('\\begin{theorem}[Energy]\\label{t:main}'));
    assert.ok(await waitFor(async () => (await textOf(driver, '.column-head .mode-btn')) === 'LaTeX'));
    assert.ok(await waitFor(async () => (await driver.executeScript(previewState)).notes.length === 2), 'the notes are back');
  } finally {
    await app.stop();
  }
});

// What a LaTeX article does to the preview when it is not all plain: a macro made with \let, an
// equation whose \end is missing, a figure of subfigures. The equation ends at its paragraph and
// typesets with the macro, the next section is a heading, the figure keeps its own caption and
// label, and the notes name the equation left open.
const ARTICLE = [
  '\\let\\bm=\\boldsymbol',
  '\\newcommand{\\vb}[1]{\\bm{#1}}',
  'See Figure~\\ref{f:a} and Equation~\\eqref{e:open}.',
  '\\begin{equation}',
  '\\vb{x} = 1 \\label{e:open}',
  '',
  '\\section{Figures}',
  '\\begin{figure}',
  '\\begin{subfigure}{0.4\\textwidth}\\includegraphics{a.png}\\caption{First}\\label{f:a}\\end{subfigure}',
  '\\begin{subfigure}{0.4\\textwidth}\\includegraphics{b.png}\\caption{Second}\\label{f:b}\\end{subfigure}',
  '\\caption{Both}\\label{f:both}',
  '\\end{figure}',
  '',
].join('\n');

const articleState = `
  const body = ${PREVIEW};
  const notes = document.querySelector('details.latex-notes');
  const equation = body.querySelector('[data-tex]');
  return {
    headings: [...body.querySelectorAll('h2')].map((h) => h.textContent),
    typeset: Boolean(equation?.querySelector('svg')),
    failed: Boolean(equation?.getAttribute('data-error')),
    undefinedMacro: Boolean(equation?.querySelector('[fill="red"]')),
    number: equation?.querySelector('.mjx-eq-number')?.textContent ?? '',
    figure: body.querySelector('figure')?.id ?? '',
    caption: body.querySelector('figure figcaption')?.textContent ?? '',
    sentence: [...body.querySelectorAll('p')].find((p) => p.textContent.startsWith('See '))?.textContent ?? '',
    notes: notes ? [...notes.querySelectorAll('li')].map((li) => li.textContent) : [],
  };`;

test('an article with a \\let macro, an equation left open and subfigures previews as LaTeX would print it', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openLatexDocument(driver);
    await insertText(driver, ARTICLE);

    const state = await settledPreview(
      driver,
      articleState,
      (s) => s.typeset && s.figure === 'fig-f:both' && s.notes.length === 2,
      'the preview shows the article',
    );
    assert.deepEqual(state.headings, ['Introduction', 'Figures', 'Conclusion']);
    assert.equal(state.failed, false);
    assert.equal(state.undefinedMacro, false);
    assert.equal(state.number, '(1)');
    assert.equal(state.caption, 'Figure 1: Both. (a) First; (b) Second.');
    assert.equal(state.sentence, 'See Figure 1a and Equation (1).');
    assert.deepEqual(state.notes, [
      '\\begin{equation} is never closed, so the math "\\vb{x} = 1 \\label{e:open}" was ended at the end of its paragraph.',
      "A figure with subfigures became one figure: its images one after another, and the subfigures' captions after its own.",
    ]);
    await app.screenshot('latex-mode-article');
  } finally {
    await app.stop();
  }
});

// Displays whose closing marks stand past a blank line: each ends at its paragraph, as TeX ends
// it, the section after the first is a heading, a later display keeps its own pair, and the
// closing mark that closes nothing is named in the notes with the displays left open.
const PAST_A_BLANK_LINE = ['Before \\[ x + y', '', '\\section{Next}', 'After \\[ z \\] and \\[ w', '', 'Last\\] line.', ''].join('\n');

test('displays whose closing marks stand past a blank line end at their paragraphs', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openLatexDocument(driver);
    await insertText(driver, PAST_A_BLANK_LINE);

    const state = await settledPreview(
      driver,
      `
        const body = ${PREVIEW};
        const notes = document.querySelector('details.latex-notes');
        return {
          headings: [...body.querySelectorAll('h2')].map((h) => h.textContent),
          displays: [...body.querySelectorAll('[data-tex]')].map((math) => math.getAttribute('data-tex')),
          typeset: body.querySelectorAll('[data-tex] svg').length,
          paragraphs: [...body.querySelectorAll('p')].map((p) => p.textContent.trim()),
          notes: notes ? [...notes.querySelectorAll('li')].map((li) => li.textContent) : [],
        };`,
      (s) => s.notes.length === 3 && s.displays.length === 3 && s.typeset === 3,
      'the preview shows each display in its paragraph',
    );
    assert.deepEqual(state.headings, ['Introduction', 'Next', 'Conclusion']);
    assert.deepEqual(state.displays, ['x + y', 'z', 'w']);
    assert.ok(state.paragraphs.includes('Last line.'), JSON.stringify(state.paragraphs));
    assert.ok(!state.paragraphs.some((p) => p.includes('\\section')), JSON.stringify(state.paragraphs));
    assert.deepEqual(state.notes, [
      '\\[ is never closed, so the math "x + y" was ended at the end of its paragraph.',
      '\\[ is never closed, so the math "w" was ended at the end of its paragraph.',
      '\\] has no math to close, so it was left out.',
    ]);
    await app.screenshot('latex-mode-displays-past-a-blank-line');
  } finally {
    await app.stop();
  }
});
