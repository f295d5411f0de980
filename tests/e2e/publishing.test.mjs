// Publishing in the real window, against the loopback Ghost peer and a real WordPress: both sites
// are connected in the settings popover, a document with an equation, a code block drawn as a
// picture and a cover is published to each, the sites hold the uploads and the post, and
// publishing the same document again uploads nothing new. Runs inside a private keyring session
// (tests/support/keyring-session), where the connections are stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, startSorvane, textOf, until, waitFor } from './harness.mjs';
import { startGhostPeer, startWordPress } from './publishing_peers.mjs';

const DOCUMENT = `# Tides

The height of the water follows the moon:

$$h(t) = A \\cos(\\omega t + \\varphi)$$

A reading of the gauge:

\`\`\`js
const tide = gauge.read();
console.log(tide.height);
\`\`\`

That is all.
`;

/** The first element matching an XPath, once it is there. */
function byXPath(driver, xpath, timeoutMs = 20000) {
  return driver.wait(until.elementLocated(By.xpath(xpath)), timeoutMs);
}

/** A button inside an element with the given id, by its text. */
function buttonIn(driver, id, text) {
  return byXPath(driver, `//*[@id="${id}"]//button[normalize-space()="${text}"]`);
}

/** Opens a group of the publish panel unless it is open. */
async function openGroup(driver, key) {
  const head = await driver.findElement(By.css(`[aria-controls="publish-group-${key}"]`));
  if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
  assert.ok(await waitFor(async () => (await head.getAttribute('aria-expanded')) === 'true'));
}

/** Pastes a PNG drawn by the page's canvas into the cover's drop zone. */
function pasteCover(driver, name) {
  return driver.executeAsyncScript(
    `const [name, done] = arguments;
     const canvas = document.createElement('canvas');
     canvas.width = 64;
     canvas.height = 40;
     const paint = canvas.getContext('2d');
     paint.fillStyle = '#4c89ae';
     paint.fillRect(0, 0, 64, 40);
     canvas.toBlob((blob) => {
       const data = new DataTransfer();
       data.items.add(new File([blob], name, { type: 'image/png' }));
       document.querySelector('.drop-zone').dispatchEvent(
         new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
       done(blob.size);
     }, 'image/png');`,
    name,
  );
}

/** Records every label the publish button shows from now on (a stage may last less than a poll). */
function recordButtonLabels(driver) {
  return driver.executeScript(`
    const button = document.querySelector('.publish-btn');
    window.__publishLabels = [button.textContent];
    window.__publishObserver?.disconnect();
    window.__publishObserver = new MutationObserver(() => {
      const label = button.textContent;
      if (window.__publishLabels.at(-1) !== label) window.__publishLabels.push(label);
    });
    window.__publishObserver.observe(button, { childList: true, characterData: true, subtree: true });`);
}

/** Screenshots of the window with the publish panel scrolled to its top and to its bottom. */
async function shootPanel(app, theme) {
  for (const end of ['top', 'bottom']) {
    await app.driver.executeScript(
      `const body = document.querySelector('.publish-body'); body.scrollTop = arguments[0] === 'top' ? 0 : body.scrollHeight;`,
      end,
    );
    await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
    app.screenshot(`publish-panel-${theme}-${end}`);
  }
}

const recordedLabels = (driver) => driver.executeScript('return window.__publishLabels');
const statusText = (driver) => textOf(driver, '.publish-body .status');

/** Publishes with the panel's button and waits for the success line; answers the labels shown. */
async function publish(driver, platformName) {
  const button = await driver.findElement(By.css('.publish-btn'));
  assert.ok(await waitFor(async () => (await button.getText()) === `▲ Publish to ${platformName}`, 10000),
    'the publish button is idle');
  await recordButtonLabels(driver);
  await button.click();
  const done = `Post created on ${platformName}.`;
  assert.ok(await waitFor(async () => (await statusText(driver)).startsWith(done), 120000),
    `published to ${platformName}: ${await statusText(driver)}`);
  assert.ok(await waitFor(async () => (await recordedLabels(driver)).includes('✓ Published'), 10000));
  return recordedLabels(driver);
}

/** Every file under a folder (the program's HOME), as paths. */
function filesUnder(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    const info = statSync(path, { throwIfNoEntry: false });
    if (!info) return [];
    return info.isDirectory() ? filesUnder(path) : info.isFile() ? [path] : [];
  });
}

/** The images an address serves: resolves [status, first bytes]. */
async function fetchImage(url) {
  const reply = await fetch(url);
  return [reply.status, Buffer.from(await reply.arrayBuffer()).subarray(0, 4).toString('hex')];
}

const PNG_START = '89504e47';

test('connects both sites in the settings, publishes a document with its pictures to each, and sends nothing twice', async () => {
  const [ghost, wordpress] = await Promise.all([startGhostPeer(), startWordPress()]);
  const author = wordpress.user('author');
  const app = await startSorvane();
  try {
    const { driver } = app;
    await app.reopenLibraryDocuments({ 'tides.md': DOCUMENT });
    assert.ok(await waitFor(async () => (await textOf(driver, '.cm-content')).startsWith('# Tides'), 30000));

    // The accounts: both sites through the settings popover.
    await driver.findElement(By.css('.gear')).click();
    await byXPath(driver, '//*[@id="settings-popover"]//button[.//span[normalize-space()="WordPress · Ghost"]]').then((head) => head.click());
    const ghostForm = await driver.wait(until.elementLocated(By.css('[data-site="ghost"]')), 10000);
    await ghostForm.findElement(By.css('input[name="ghost-site"]')).sendKeys(ghost.site);
    await ghostForm.findElement(By.css('input[name="ghost-key"]')).sendKeys(ghost.key);
    await ghostForm.findElement(By.css('button[type="submit"]')).click();
    assert.ok(await waitFor(async () => (await textOf(driver, '[data-site="ghost"]')).includes('● Connected to Loopback Ghost'), 30000),
      `Ghost connected: ${await textOf(driver, '[data-site="ghost"]')}`);

    const wordpressForm = await driver.findElement(By.css('[data-site="wordpress"]'));
    await wordpressForm.findElement(By.css('input[name="wordpress-site"]')).sendKeys(wordpress.site);
    await wordpressForm.findElement(By.css('input[name="wordpress-user"]')).sendKeys(author.username);
    await wordpressForm.findElement(By.css('input[name="wordpress-password"]')).sendKeys(author.password);
    await wordpressForm.findElement(By.css('button[type="submit"]')).click();
    assert.ok(await waitFor(async () => (await textOf(driver, '[data-site="wordpress"]')).includes('● Connected as'), 60000),
      `WordPress connected: ${await textOf(driver, '[data-site="wordpress"]')}`);
    assert.match(await textOf(driver, '#settings-popover'), /Both connected/);
    app.screenshot('publish-accounts');

    // The secrets went to the keyring and nowhere else: not the page, not its storage, no file.
    const ghostSecret = ghost.key.split(':')[1];
    const page = await driver.executeScript(
      `return document.documentElement.outerHTML + [...document.querySelectorAll('input')].map((i) => i.value).join('\\n') +
         JSON.stringify({ ...localStorage })`,
    );
    for (const secret of [ghostSecret, author.password]) {
      assert.ok(!page.includes(secret), 'a secret stayed in the page');
      for (const file of filesUnder(app.home)) {
        assert.ok(!readFileSync(file).includes(secret), `a secret was written to ${file}`);
      }
    }
    await driver.findElement(By.css('.popover-backdrop')).click();

    // Ghost: a code picture in the light style, a cover, published for all to see.
    await openGroup(driver, 'platform');
    await (await buttonIn(driver, 'publish-group-platform', 'Ghost')).click();
    await openGroup(driver, 'blocks');
    await (await buttonIn(driver, 'publish-group-blocks', 'Light image')).click();
    await openGroup(driver, 'cover');
    await pasteCover(driver, 'harbour.png');
    await driver.wait(until.elementLocated(By.css('.drop-zone img')), 10000);
    await (await byXPath(driver, '//*[contains(@class,"status-row")]//button[normalize-space()="Publish"]')).click();

    const labels = await publish(driver, 'Ghost');
    for (const stage of ['Uploading images…', 'Rendering equations…', 'Rendering images…', 'Publishing…', '✓ Published']) {
      assert.ok(labels.includes(stage), `the button showed ${stage}: ${JSON.stringify(labels)}`);
    }
    await shootPanel(app, 'dark');

    const ghostRequests = await ghost.requests();
    const ghostUploads = ghostRequests.filter((r) => r.method === 'POST' && r.path.endsWith('/images/upload/'));
    const ghostPosts = ghostRequests.filter((r) => r.method === 'POST' && r.path.endsWith('/posts/'));
    assert.equal(ghostUploads.length, 3, 'the cover, the equation and the code block were uploaded');
    assert.equal(ghostPosts.length, 1);
    const [sent] = JSON.parse(ghostPosts[0].body).posts;
    assert.equal(sent.title, 'Tides');
    assert.equal(sent.status, 'published');
    const shown = [...sent.html.matchAll(/<img [^>]*src="([^"]+)"/g)].map((m) => m[1]);
    assert.equal(shown.length, 2, `the equation and the code block are pictures: ${sent.html}`);
    for (const url of [...shown, sent.feature_image]) {
      assert.ok(url.startsWith(`${ghost.site}/content/images/`), url);
      assert.deepEqual(await fetchImage(url), [200, PNG_START], `the peer serves ${url}`);
    }

    await publish(driver, 'Ghost');
    const again = await ghost.requests();
    assert.equal(again.filter((r) => r.method === 'POST' && r.path.endsWith('/images/upload/')).length, 3, 'nothing was uploaded again');
    assert.equal(again.filter((r) => r.method === 'POST' && r.path.endsWith('/posts/')).length, 2);

    // WordPress: the same document, its own uploads, the cover as the featured image.
    await (await buttonIn(driver, 'publish-group-platform', 'WordPress')).click();
    await publish(driver, 'WordPress');
    const mediaPosts = (requests) => requests.filter((line) => /^POST \S*wp(?:%2F|\/)v2(?:%2F|\/)media\b/.test(line));
    const postPosts = (requests) => requests.filter((line) => /^POST \S*wp(?:%2F|\/)v2(?:%2F|\/)posts\b/.test(line));
    const served = await wordpress.requests();
    assert.equal(mediaPosts(served).length, 3, `three images went to WordPress: ${JSON.stringify(served)}`);
    assert.equal(postPosts(served).length, 1);
    const listed = await (await fetch(`${wordpress.site}/?rest_route=/wp/v2/posts`)).json();
    const published = listed.find((p) => p.title.rendered === 'Tides');
    assert.ok(published, 'WordPress lists the post');
    const kept = await wordpress.post(published.id);
    assert.equal(kept.status, 'publish');
    assert.notEqual(kept.featured_media, 0, 'the cover is the featured image');
    const pictures = [...kept.content.matchAll(/<img [^>]*src="([^"]+)"/g)].map((m) => m[1]);
    assert.equal(pictures.length, 2, kept.content);
    for (const url of pictures) {
      assert.ok(url.startsWith(`${wordpress.site}/wp-content/uploads/`), url);
      assert.deepEqual(await fetchImage(url), [200, PNG_START], `WordPress serves ${url}`);
    }

    await publish(driver, 'WordPress');
    const servedAgain = await wordpress.requests();
    assert.equal(mediaPosts(servedAgain).length, 3, 'nothing was uploaded to WordPress again');
    assert.equal(postPosts(servedAgain).length, 2);

    // The panel in the light theme as well.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => driver.executeScript("return document.body.classList.contains('light')")));
    await openGroup(driver, 'post');
    await shootPanel(app, 'light');
  } finally {
    await app.stop();
    await Promise.all([ghost.stop(), wordpress.stop()]);
  }
});
