// The grammar panel end to end in the real program: a tiny copying model (written here by
// python3-onnx, with one word's token swapped for another) is downloaded from a loopback release,
// Ctrl+Shift+G checks the open document through the real ONNX Runtime, and the suggestions are
// dismissed, accepted into the editor and hidden by ignoring their word.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, insertText, openUntitledDocument, startSorvane, textOf, waitFor } from './harness.mjs';
import { setTheme } from './layout_fixture.mjs';
import { startRelease } from './model_release.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { Tokenizer } = createRequire(resolve(here, '../../web/package.json'))('tokenizers');

const INSTRUCTION = 'Fix the grammar: ';
const DOCUMENT = 'She go home now.\n\nWe walk home today.\n\nAll is fine here.';

// The model: the decoder copies the sentence after the instruction's tokens, with the token of
// " home" replaced by a made-up word of the tokenizer's own vocabulary.
async function writeModel(models, tokenizerFile) {
  const tokenizer = Tokenizer.fromFile(tokenizerFile);
  const encode = async (text) => (await tokenizer.encode(text, null, { addSpecialTokens: false })).getIds();
  const skip = (await encode(INSTRUCTION)).length;
  const sentence = await encode('She go home now.');
  assert.deepEqual(await encode(INSTRUCTION + 'She go home now.'), [...(await encode(INSTRUCTION)), ...sentence]);
  const home = (await encode('home'))[0];
  const vocab = JSON.parse(readFileSync(tokenizerFile, 'utf8')).model.vocab;
  const word = vocab.findIndex(([piece]) => /^▁[a-z]{5,}$/.test(piece) && piece !== '▁home');
  execFileSync('/usr/bin/python3', [
    resolve(here, '../grammar/make_grammar_models.py'), models, '--vocab', String(vocab.length), '--skip', String(skip), '--map', `${home}:${word}`,
  ]);
  return vocab[word][0].slice(1);
}

const chordCtrlShift = (driver, key) =>
  driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(key).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();

test('Ctrl+Shift+G checks the document; suggestions are dismissed, accepted and ignored', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-e2e-panel-'));
  const models = join(folder, 'models');
  const tokenizerFile = join(process.env.SORVANE_TOKENIZER_FIXTURES, 't5_unigram.json');
  const made = await writeModel(models, tokenizerFile);
  const release = await startRelease(folder, {
    'encoder_model.onnx': readFileSync(join(models, 'encoder_model.onnx')),
    'decoder_model.onnx': readFileSync(join(models, 'decoder_model.onnx')),
    'tokenizer.json': readFileSync(tokenizerFile),
    'onnxruntime-linux-x86_64.so': readFileSync(process.env.SORVANE_ONNX_RUNTIME_LIBRARY),
  });
  const app = await startSorvane({ env: { SORVANE_GRAMMAR_RELEASE: release.description } });
  try {
    const { driver } = app;
    const head = await driver.findElement(By.css('button[aria-controls="publish-group-grammar"]'));
    const bodyText = () => textOf(driver, '#publish-group-grammar');
    const editorText = () => textOf(driver, '.cm-content');
    assert.ok(await waitFor(async () => (await head.getText()).includes('Not installed'), 20000), await head.getText());
    await head.click();
    await (await driver.findElement(By.css('#publish-group-grammar .grammar-download'))).click();
    assert.ok(await waitFor(async () => (await bodyText()).includes('Ready. From now on'), 120000), await bodyText());

    await openUntitledDocument(driver);
    await insertText(driver, DOCUMENT);
    assert.ok(await waitFor(async () => (await editorText()).includes('All is fine here.')));

    // Ctrl+Shift+G runs the check: the first sentences load the engine, then every answer comes back.
    await chordCtrlShift(driver, 'g');
    assert.ok(await waitFor(async () => (await bodyText()).includes('2 suggestions to review.'), 180000), await bodyText());
    assert.ok(await waitFor(async () => (await head.getText()).includes('2 suggestions')));
    const items = () => driver.findElements(By.css('#publish-group-grammar .suggestions > li'));
    assert.equal((await items()).length, 2);
    const first = await textOf(driver, '#publish-group-grammar .suggestions > li .suggestion-text');
    assert.equal(first.replace(/\s+/g, ' ').trim(), `She go home${made} now.`);
    assert.equal(await textOf(driver, '#publish-group-grammar .suggestions > li del'), 'home');
    assert.equal(await textOf(driver, '#publish-group-grammar .suggestions > li ins'), made);
    for (const light of [false, true]) {
      await setTheme(driver, light);
      assert.ok(await waitFor(async () => (await driver.executeScript('return document.body.classList.contains("light")')) === light));
      // The screenshot reads the X screen: let the web view paint the new theme first.
      await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
      app.screenshot(`grammar-panel-${light ? 'light' : 'dark'}`);
    }
    await setTheme(driver, false);

    // Dismiss the second, accept the first: the editor's text changes and the list empties.
    await (await items())[1].findElement(By.xpath('.//button[text()="Dismiss"]')).click();
    assert.ok(await waitFor(async () => (await items()).length === 1));
    await (await items())[0].findElement(By.xpath('.//button[text()="Accept"]')).click();
    assert.ok(await waitFor(async () => (await editorText()).includes(`She go ${made} now.`)), await editorText());
    assert.match(await editorText(), /We walk home today\./);
    assert.ok(await waitFor(async () => (await items()).length === 0));

    // A second check sends only the changed sentence; ignoring "home" hides its suggestion at once.
    await driver.findElement(By.css('#publish-group-grammar button.check')).click();
    assert.ok(await waitFor(async () => (await bodyText()).includes('1 suggestion to review.'), 60000), await bodyText());
    await driver.findElement(By.xpath('//*[@id="publish-group-grammar"]//button[text()="Ignore “home”"]')).click();
    assert.ok(await waitFor(async () => (await items()).length === 0));
    assert.ok(await waitFor(async () => (await bodyText()).includes('Ignored words (1)')));
    await driver.findElement(By.css('#publish-group-grammar .ignored-words summary')).click();
    await driver.findElement(By.css('#publish-group-grammar .grammar-option input')).click();
    assert.ok(await waitFor(async () => (await driver.findElement(By.css('#publish-group-grammar .ignored-chip')).isDisplayed())));
    app.screenshot('grammar-panel-ignored');
    const stored = await driver.executeScript('return localStorage.getItem("sorvane:grammar")');
    assert.deepEqual(JSON.parse(stored), { ignored: ['home'], punctuationOnly: true });
    assert.match(await editorText(), /We walk home today\./);
  } finally {
    try {
      await app.stop();
    } finally {
      release.stop();
      rmSync(folder, { recursive: true, force: true });
    }
  }
});

// The program as built here has no digests for the published model, so it has no source to
// download from and never runs a model it could not check.
test('a build without a model source: Ctrl+Shift+G opens the group, which says why once; a model placed by hand is offered for removal', async () => {
  const home = mkdtempSync(join(tmpdir(), 'sorvane-e2e-no-source-'));
  const models = join(home, '.local', 'share', 'com.ashgrove.sorvane', 'grammar');
  mkdirSync(models, { recursive: true });
  for (const name of ['encoder_model.onnx', 'decoder_model.onnx', 'tokenizer.json', 'onnxruntime-linux-x86_64.so']) {
    writeFileSync(join(models, name), 'placed by hand');
  }
  writeFileSync(join(models, 'version.txt'), 'coedit-small-int8+ort-1.30.0');
  const app = await startSorvane({ home });
  try {
    const { driver } = app;
    const head = await driver.findElement(By.css('button[aria-controls="publish-group-grammar"]'));
    const noSource = 'This copy of Sorvane was built without a source for the grammar model';
    // What the writer sees of the group: its text as drawn, and whether it lies inside the window.
    const seen = () =>
      driver.executeScript(`const body = document.getElementById('publish-group-grammar');
        const box = body.getBoundingClientRect();
        return { text: body.innerText, inWindow: box.height > 0 && box.top >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
                 expanded: document.querySelector('[aria-controls="publish-group-grammar"]').getAttribute('aria-expanded') };`);
    assert.ok(await waitFor(async () => (await head.getText()).includes('Not installed'), 20000), await head.getText());
    assert.equal((await seen()).expanded, 'false');

    // With the publish panel hidden and the group closed, the shortcut shows the group and its sentence.
    await driver.findElement(By.css('button[aria-label="Hide publish panel"]')).click();
    await openUntitledDocument(driver);
    await insertText(driver, 'She go home now.');
    await chordCtrlShift(driver, 'g');
    assert.ok(await waitFor(async () => (await seen()).expanded === 'true'), JSON.stringify(await seen()));
    assert.ok(await waitFor(async () => (await seen()).inWindow, 10000), JSON.stringify(await seen()));
    const shown = await seen();
    assert.equal(shown.text.split(noSource).length - 1, 1, shown.text);
    assert.doesNotMatch(shown.text, /no checksums/);
    app.screenshot('grammar-no-source');

    // The files placed by hand are not a model this build runs: it offers to remove them.
    await driver.findElement(By.xpath('//*[@id="publish-group-grammar"]//button[normalize-space()="Remove the model"]')).click();
    assert.ok(await waitFor(async () => (await seen()).text.includes('The grammar model was removed from this computer.')));
    assert.ok(!existsSync(models), 'the folder is gone');
    assert.equal((await driver.findElements(By.xpath('//*[@id="publish-group-grammar"]//button[normalize-space()="Remove the model"]'))).length, 0);
    await chordCtrlShift(driver, 'g');
    assert.equal((await seen()).text.split(noSource).length - 1, 1);
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
