// The grammar group of the publish panel downloads the model from a local release: a loopback
// HTTPS server started here serves four small files, and the real program, pointed at that
// release, shows the download's progress bar and then the installed model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { By, startSorvane, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// Starts tests/peers/model_release.py; answers its ports, a command sender and a stop.
async function startRelease(folder, files) {
  mkdirSync(join(folder, 'files'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, 'files', name), bytes);
  const peer = spawn('/usr/bin/python3', [resolve(here, '../peers/model_release.py'), '--dir', folder, '--files', join(folder, 'files')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: peer.stdout });
  const next = () => new Promise((r) => lines.once('line', r));
  const ready = JSON.parse(await next());
  return {
    ...ready,
    async command(line) {
      peer.stdin.write(`${line}\n`);
      return JSON.parse(await next());
    },
    stop() {
      peer.stdin.end();
      peer.kill();
    },
  };
}

test('the grammar group downloads the model with a progress bar', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'sorvane-e2e-release-'));
  const files = {
    'encoder_model.onnx': randomBytes(3_000_000),
    'decoder_model.onnx': randomBytes(400_000),
    'tokenizer.json': randomBytes(20_000),
    'onnxruntime-linux-x86_64.so': randomBytes(60_000),
  };
  const release = await startRelease(folder, files);
  const description = join(folder, 'release.json');
  writeFileSync(
    description,
    JSON.stringify({
      baseUrl: `https://localhost:${release.https}/release`,
      modelTag: 'coedit-e2e+ort-test',
      caBundle: release.ca,
      files: Object.entries(files).map(([name, bytes]) => ({
        name,
        size: bytes.length,
        sha256: createHash('sha256').update(bytes).digest('hex'),
      })),
    }),
  );
  // The encoder stops after a third until the test has seen the bar move.
  await release.command('behave encoder_model.onnx {"hold_after": 1200000}');
  const app = await startSorvane({ env: { SORVANE_GRAMMAR_RELEASE: description } });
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
