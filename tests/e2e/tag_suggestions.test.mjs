// Tag suggestions in the real window: "Suggest" in the publish panel fills the tags field from
// the document and shows a chip per suggestion, a new tag marked; chips take a tag out and put it
// back within the platform's limit; the suggestions stay with their document across tabs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, insertText, openUntitledDocument, previewTextOf, startSorvane, textOf, waitFor } from './harness.mjs';

const DOCUMENT = [
  '# Tide tables with Sveltekit',
  '',
  'Tide tables for the harbour, served by Sveltekit.',
  'Read the tide tables at dawn; Sveltekit renders them.',
  '',
  '## Routes',
  '',
  'Sveltekit routes and tide tables again.',
  '',
].join('\n');

const TAGS_FIELD = "//label[contains(@class, 'field')][span[starts-with(normalize-space(.), 'Tags (comma separated')]]//input";

/** The chips as [label text, classes without Svelte's, pressed]. */
function chips(driver) {
  return driver.executeScript(`return [...document.querySelectorAll('#publish-panel .tag-chip')].map((chip) =>
    [chip.textContent.trim(), chip.className.split(/\\s+/).filter((c) => !c.startsWith('svelte-')).join(' '),
     chip.getAttribute('aria-pressed')])`);
}

const tagsValue = (driver) => driver.executeScript('return arguments[0].value', driver.findElement(By.xpath(TAGS_FIELD)));

async function chipNamed(driver, label) {
  return driver.findElement(By.xpath(`//*[@id='publish-panel']//button[contains(@class, 'tag-chip')][starts-with(normalize-space(.), '${label}')]`));
}

test('Suggest fills the tags and shows chips that toggle them within the platform limit', async () => {
  const app = await startSorvane();
  try {
    const { driver } = app;
    await openUntitledDocument(driver);
    await insertText(driver, DOCUMENT);
    await driver.wait(async () => (await previewTextOf(driver)).includes('Sveltekit routes'), 60000);

    const suggest = await driver.wait(until(driver, "//*[@id='publish-panel']//button[normalize-space(.)='Suggest']"), 30000);
    assert.equal(await suggest.getAttribute('title'), 'Suggest SEO tags');
    assert.deepEqual(await chips(driver), [], 'no chips before suggesting');
    await suggest.click();
    assert.ok(await waitFor(async () => (await chips(driver)).length === 5, 10000), `five chips: ${JSON.stringify(await chips(driver))}`);

    const shown = await chips(driver);
    const labels = shown.map(([label]) => label.replace(/\*$/, ''));
    assert.equal(await tagsValue(driver), labels.join(', '), 'the tags field holds every suggested label');
    assert.ok(shown.every(([, , pressed]) => pressed === 'true'), 'every chip is lit');
    const byLabel = Object.fromEntries(shown.map(([label, classes]) => [label, classes]));
    assert.equal(byLabel['Tide Tables*'], 'tag-chip tier-niche on');
    assert.equal(byLabel.Sveltekit, 'tag-chip tier-niche on');
    assert.equal(byLabel.Programming, 'tag-chip tier-broad on');
    const mark = await (await chipNamed(driver, 'Tide Tables')).findElement(By.css('.new-mark'));
    assert.equal(await mark.getAttribute('title'), 'Not in the tag index yet');
    assert.equal(
      await (await chipNamed(driver, 'Programming')).getAttribute('title'),
      'Broad category — maximum reach\n≈400k followers, ≈520k stories\nMatched "JavaScript" · score 0.24',
    );
    app.screenshot('tag-suggestions');

    // A chip takes its tag out, and puts it back at the end.
    await (await chipNamed(driver, 'Programming')).click();
    assert.ok(await waitFor(async () => !(await tagsValue(driver)).includes('Programming')), await tagsValue(driver));
    assert.ok(await waitFor(async () => (await (await chipNamed(driver, 'Programming')).getAttribute('aria-pressed')) === 'false'));
    await (await chipNamed(driver, 'Programming')).click();
    assert.ok(await waitFor(async () => (await tagsValue(driver)).endsWith(', Programming')), await tagsValue(driver));

    // Medium takes five tags: with five typed, a chip adds nothing; WordPress has no limit.
    const field = await driver.findElement(By.xpath(TAGS_FIELD));
    await field.clear();
    await field.sendKeys('one, two, three, four, five');
    assert.ok(await waitFor(async () => (await tagsValue(driver)) === 'one, two, three, four, five'), await tagsValue(driver));
    assert.ok(await waitFor(async () => (await chips(driver)).every(([, , pressed]) => pressed === 'false')), 'no chip is lit');
    await (await chipNamed(driver, 'Sveltekit')).click();
    assert.equal(await tagsValue(driver), 'one, two, three, four, five', 'a sixth tag is refused on Medium');
    assert.equal(await (await chipNamed(driver, 'Sveltekit')).getAttribute('aria-pressed'), 'false');

    await driver.findElement(By.css("#publish-panel [data-group='platform'] .group-head")).click();
    const wordpress = await driver.wait(until(driver, "//*[@id='publish-panel']//button[contains(@class, 'seg') and normalize-space(.)='WordPress']"), 10000);
    await wordpress.click();
    assert.ok(await waitFor(async () => (await textOf(driver, '#publish-panel')).includes('Tags (comma separated)')), 'the WordPress label names no limit');
    await (await chipNamed(driver, 'Sveltekit')).click();
    assert.ok(await waitFor(async () => (await tagsValue(driver)) === 'one, two, three, four, five, Sveltekit'), await tagsValue(driver));

    // The suggestions belong to their document: a new one has none, and they come back with it.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('n').keyUp(Key.CONTROL).perform();
    assert.ok(await waitFor(async () => (await driver.findElements(By.css('.tab'))).length === 2, 10000), 'a second tab');
    assert.ok(await waitFor(async () => (await chips(driver)).length === 0), 'no chips on the new document');
    assert.equal(await tagsValue(driver), '');
    await (await driver.findElements(By.css('.tab .tab-main')))[0].click();
    assert.ok(await waitFor(async () => (await chips(driver)).length === 5, 10000), 'the chips are back with their document');
    assert.equal(await tagsValue(driver), 'one, two, three, four, five, Sveltekit');
  } finally {
    await app.stop();
  }
});

/** A condition for driver.wait: the first element at an XPath, once it is shown. */
function until(driver, xpath) {
  return async () => {
    const found = await driver.findElements(By.xpath(xpath));
    return found.length > 0 && (await found[0].isDisplayed()) ? found[0] : null;
  };
}
