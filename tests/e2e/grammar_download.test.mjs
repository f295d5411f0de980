// The grammar group of the publish panel downloads the model from a local release: a loopback
// HTTPS server started here serves four small files, and the real program, pointed at that
// release, shows the download's progress bar and then the installed model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, startSorvane, waitFor } from './harness.mjs';
import { startRelease } from './model_release.mjs';

test('the grammar group downloads the model with a progress bar', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-e2e-release-'));
  const files = {
    'encoder_model.onnx': randomBytes(3_000_000),
    'decoder_model.onnx': randomBytes(400_000),
    'tokenizer.json': randomBytes(20_000),
    'onnxruntime-linux-x86_64.so': randomBytes(60_000),
  };
  const release = await startRelease(folder, files);
  // The encoder stops after a third until the test has seen the bar move.
  await release.command('behave encoder_model.onnx {"hold_after": 1200000}');
  const app = await startSorvane({ env: { SORVANE_GRAMMAR_RELEASE: release.description } });
  try {
    const { driver } = app;
    const head = await driver.findElement(By.css('button[aria-controls="publish-group-grammar"]'));
    assert.ok(await waitFor(async () => (await head.getText()).includes('Not installed'), 20000), await head.getText());
    assert.equal(await head.getAttribute('aria-expanded'), 'false');
    await head.click();
    assert.ok(await waitFor(async () => (await head.getAttribute('aria-expanded')) === 'true'));
    const button = await driver.findElement(By.css('#publish-group-grammar .grammar-download'));
    assert.equal(await button.getText(), 'Download (3 MB)');
    await button.click();

    const fraction = () =>
      driver.executeScript(
        'const bar = document.querySelector("#publish-group-grammar progress"); return bar ? bar.value : null;',
      );
    assert.ok(await waitFor(async () => (await fraction()) > 0.25, 30000), 'the bar shows the held third');
    const body = await driver.findElement(By.id('publish-group-grammar'));
    assert.match(await body.getText(), /Downloading the grammar model…/);
    app.screenshot('grammar-download-progress');

    await release.command('release');
    assert.ok(
      await waitFor(async () => (await body.getText()).includes('Ready. From now on, grammar checks run entirely on this computer.'), 60000),
      await body.getText(),
    );
    assert.ok(await waitFor(async () => (await head.getText()).includes('Ready')));
    app.screenshot('grammar-download-done');
    const status = await app.invoke('grammar_status');
    assert.equal(status.value.installed, true);

    // Removing it returns the group to the offer.
    await driver.findElement(By.xpath('//*[@id="publish-group-grammar"]//button[text()="Remove the model"]')).click();
    assert.ok(
      await waitFor(async () => (await body.getText()).includes('The grammar model was removed from this computer.'), 20000),
    );
    assert.ok(await waitFor(async () => (await head.getText()).includes('Not installed')));
  } finally {
    await app.stop();
    release.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
