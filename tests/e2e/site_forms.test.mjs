// The site forms of the settings popover in the real window: an address typed without its scheme
// reaches the core, which adds "https://" itself, rather than being stopped by the web view's own
// check of the field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, textOf, until, waitFor } from './harness.mjs';
import { GHOST_KEY } from './publishing_peers.mjs';

test('a bare host in the WordPress and Ghost address fields is sent to the core', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await driver.findElement(By.css('.gear')).click();
    const head = await driver.wait(
      until.elementLocated(By.xpath('//*[@id="settings-popover"]//button[.//span[normalize-space()="WordPress · Ghost"]]')),
      20000,
    );
    await head.click();
    // Port 1 on the loopback address refuses at once: the answer is the core's, about the
    // address it made of the bare host.
    const sites = [
      ['wordpress', { 'wordpress-site': '127.0.0.1:1', 'wordpress-user': 'ada', 'wordpress-password': 'abcd efgh ijkl' }],
      ['ghost', { 'ghost-site': '127.0.0.1:1', 'ghost-key': GHOST_KEY }],
    ];
    for (const [site, fields] of sites) {
      const form = await driver.wait(until.elementLocated(By.css(`[data-site="${site}"] form`)), 10000);
      for (const [name, value] of Object.entries(fields)) await form.findElement(By.css(`input[name="${name}"]`)).sendKeys(value);
      await form.findElement(By.css('button[type="submit"]')).click();
      const message = () => textOf(driver, `[data-site="${site}"] .message`);
      assert.ok(await waitFor(async () => (await message()) !== '', 30000), `${site}: the core answered the connect`);
      assert.match(await message(), /https:\/\/127\.0\.0\.1:1/, `${site}: ${await message()}`);
    }
    app.screenshot('site-forms-bare-host');
  } finally {
    await app.stop();
  }
});
