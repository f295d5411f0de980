// A grammar check end to end in the real program: the model is downloaded from a loopback
// release (the real ONNX Runtime library, the tests' tokenizer and a tiny copying
// encoder-decoder written here by python3-onnx), then the page's grammar_correct runs it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSorvane, waitFor } from './harness.mjs';
import { startRelease } from './model_release.mjs';

const here = dirname(fileURLToPath(import.meta.url));

test('a downloaded model corrects sentences through the page bridge', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-e2e-check-'));
  const models = join(folder, 'models');
  // The copying decoder passes nothing over, so each answer is the prompt the engine built.
  execFileSync('/usr/bin/python3', [resolve(here, '../grammar/make_grammar_models.py'), models, '--vocab', '32100', '--skip', '0']);
  const files = {
    'encoder_model.onnx': readFileSync(join(models, 'encoder_model.onnx')),
    'decoder_model.onnx': readFileSync(join(models, 'decoder_model.onnx')),
    'tokenizer.json': readFileSync(join(process.env.SORVANE_TOKENIZER_FIXTURES, 't5_unigram.json')),
    'onnxruntime-linux-x86_64.so': readFileSync(process.env.SORVANE_ONNX_RUNTIME_LIBRARY),
  };
  const release = await startRelease(folder, files);
  const app = await startSorvane({ env: { SORVANE_GRAMMAR_RELEASE: release.description } });
  try {
    // Fetching and checking the runtime library takes a while on a loaded machine.
    await app.driver.manage().setTimeouts({ script: 240000 });
    const before = await app.invoke('grammar_correct', { sentences: ['She go home.'] });
    assert.deepEqual(before, { ok: false, value: 'grammar checker: the grammar model is not downloaded' });

    const downloaded = await app.invoke('grammar_download');
    assert.equal(downloaded.ok, true, JSON.stringify(downloaded.value));
    assert.equal(downloaded.value.installed, true);

    const checked = await app.invoke('grammar_correct', { sentences: ['She go home.', '   ', 'x'.repeat(1001)] });
    assert.equal(checked.ok, true, JSON.stringify(checked.value));
    assert.equal(checked.value.length, 3);
    assert.match(checked.value[0], /^Fix the grammar: ?She go home\.$/);
    assert.equal(checked.value[1], '   ');
    assert.equal(checked.value[2], 'x'.repeat(1001));

    // The removal waits for the engine, then a check is refused again.
    const removed = await app.invoke('grammar_remove');
    assert.equal(removed.ok, true, JSON.stringify(removed.value));
    assert.ok(await waitFor(async () => (await app.invoke('grammar_status')).value.installed === false));
    const after = await app.invoke('grammar_correct', { sentences: ['She go home.'] });
    assert.equal(after.value, 'grammar checker: the grammar model is not downloaded');
  } finally {
    await app.stop();
    release.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
