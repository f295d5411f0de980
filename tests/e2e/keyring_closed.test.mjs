// Saving a token with no keyring to save it into (run inside a private session whose keyring is
// missing and whose prompt to create one is dismissed, as when the writer cancels it): the
// settings popover says so in plain words under the form that was used.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, startSorvane, until, waitFor } from './harness.mjs';

test('a token not saved because the keyring is locked or missing is said under its form', async () => {
  assert.equal(process.env.SORVANE_KEYRING_STATE, 'missing', 'runs inside tests/support/keyring-session with no keyring');
  const app = await startSorvane();
  try {
    const { driver } = app;
    await driver.findElement(By.css('.gear')).click();
    const head = await driver.wait(
      until.elementLocated(By.xpath('//*[@id="settings-popover"]//button[.//span[normalize-space()="Medium"]]')),
      20000,
    );
    if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
    const form = await driver.wait(until.elementLocated(By.css('#settings-popover [data-account="medium"] form')), 10000);
    await form.findElement(By.css('input')).sendKeys('2a8c1f-integration-token');
    await form.findElement(By.css('button[type="submit"]')).click();
    const message = () =>
      driver.executeScript(`return document.querySelector('#settings-popover [data-account="medium"] [role="alert"]')?.innerText ?? ''`);
    assert.ok(await waitFor(async () => (await message()) !== '', 30000), 'the form says how the save went');
    assert.equal(
      await message(),
      'Could not save token: your system keyring is locked or missing, so nothing was saved; ' +
        'unlock it (or let your desktop create one) when it asks, and try again',
    );
    assert.ok(await driver.findElement(By.css('#settings-popover')).isDisplayed(), 'the popover stays open');
    assert.equal(
      await driver.executeScript(`return document.querySelector('.status')?.innerText ?? ''`),
      '',
      'nothing is said behind the popover',
    );
    app.screenshot('keyring-closed-token');
  } finally {
    await app.stop();
  }
});
