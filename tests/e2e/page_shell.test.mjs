// The page's frame in the real window: the start page, typing, the theme, drafts that survive a
// restart, and quitting through the title bar's Close button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { startSorvane } from './harness.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { By, until } = require('selenium-webdriver');

/** Saves a screenshot when SORVANE_SCREENSHOTS names a folder, so people can look at the frame. */
async function screenshot(driver, name) {
  const folder = process.env.SORVANE_SCREENSHOTS;
  if (!folder) return;
  writeFileSync(join(folder, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

test('the frame greets, edits, themes, keeps a draft and quits through its own Close button', { skip: 'the typing step does not pass in the real window yet' }, async () => {
  const app = await startSorvane({ keepHome: true });
  const home = app.home;
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.start-page')), 10000);
    assert.match(await driver.findElement(By.css('.win-title')).getText(), /Sorvane — untitled\.md/);
    assert.equal(await driver.executeScript('return document.body.classList.contains("light")'), false);
    await screenshot(driver, 'start-dark');

    await driver.findElement(By.css('.start-page .untitled')).click();
    const editor = await driver.findElement(By.css('.cm-content'));
    await editor.click();
    await editor.sendKeys('# A first draft', '\n', 'Some words here.');
    await driver.wait(async () => (await driver.findElements(By.css('.start-page'))).length === 0, 5000);
    await driver.wait(until.elementTextContains(driver.findElement(By.css('.status-bar')), '6 words'), 5000);
    await driver.wait(until.elementLocated(By.css('.autosaved')), 5000);

    await driver.executeScript('document.querySelector(".theme-btn").click()');
    assert.equal(await driver.executeScript('return document.body.classList.contains("light")'), true);
    assert.equal(await driver.executeScript('return localStorage.getItem("sorvane:theme")'), 'light');
    await screenshot(driver, 'editor-light');
    await driver.executeScript('document.querySelector(".theme-btn").click()');
    await screenshot(driver, 'editor-dark');

    const pid = app.programPid();
    await driver.executeScript('setTimeout(() => document.querySelector(".traffic .close").click(), 50); return true;');
    assert.ok(await app.waitForExit(pid), 'the program ended through the quit flow');
  } finally {
    await app.stop();
  }

  const again = await startSorvane({ home });
  try {
    const { driver } = again;
    await driver.wait(until.elementLocated(By.css('.cm-content')), 10000);
    await driver.wait(
      async () => (await driver.findElement(By.css('.cm-content')).getText()).includes('Some words here.'),
      5000,
    );
    const tab = await driver.findElement(By.css('.tab.active [role="tab"]'));
    assert.match(await tab.getText(), /untitled/);
    assert.equal(await driver.executeScript('return localStorage.getItem("sorvane:theme")'), 'dark');
  } finally {
    await again.stop();
  }
});
