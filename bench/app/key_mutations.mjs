// What keystrokes change in the page besides the edited line: every DOM mutation from each key's
// keydown until after its frame, by element and phase (the key's own work, its frame, after the
// paint). A diagnosis for the typing benchmark: the frame of a key should change the edited line
// alone, since everything it changes is laid out, painted and sent to the window with it.
//
//   xvfb-run -a node bench/app/key_mutations.mjs      (SORVANE_EXE picks the program)
// PAGE_EVAL runs a script in the page first (a variant to try); KEYS keys are recorded (3).
import { dirname, join, resolve } from 'node:path';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { mathDocument } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { PREVIEW, startSorvane, waitFor, Key } = await import('../../tests/e2e/harness.mjs');
const KEYS = Number(process.env.KEYS || 3);

const RECORD = `
  const path = (node) => {
    const parts = [];
    for (let n = node.nodeType === 1 ? node : node.parentElement; n && n !== document.body && parts.length < 6; n = n.parentElement)
      parts.unshift(n.tagName.toLowerCase() + (n.className && typeof n.className === 'string' ? '.' + n.className.trim().split(/\\s+/).slice(0, 2).join('.') : ''));
    return parts.join(' > ');
  };
  const log = (window.__mutations = []);
  let phase = 'work';
  window.__keyPhase = (p) => (phase = p);
  new MutationObserver((records) => {
    for (const r of records) log.push({ phase, type: r.type, name: r.attributeName, target: path(r.target),
      added: r.addedNodes.length, removed: r.removedNodes.length,
      change: r.type === 'attributes' ? \`\${r.oldValue} -> \${r.target.getAttribute(r.attributeName)}\`.slice(0, 160) : '' });
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeOldValue: true });
  window.addEventListener('keydown', () => {
    phase = 'work';
    requestAnimationFrame(() => { phase = 'frame'; setTimeout(() => (phase = 'after paint')); });
  }, true);
  return true;`;

const app = await startSorvane();
try {
  const { driver } = app;
  await app.reopenLibraryDocuments({ 'Reference.md': mathDocument() });
  await waitFor(async () => {
    const state = await driver
      .executeScript(
        `const body = ${PREVIEW};
         return body && body.querySelectorAll('[data-tex]:not([data-pending])').length > 0 &&
           body.querySelectorAll('[data-tex][data-pending]').length === 0;`,
      )
      .catch(() => false);
    return state;
  }, 300_000);
  const content = await driver.findElement({ css: '.cm-content' });
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  for (let i = 0; i < 3; i++) await driver.actions().sendKeys('x').perform();
  await new Promise((r) => setTimeout(r, 1500));
  if (process.env.PAGE_EVAL) await driver.executeScript(process.env.PAGE_EVAL);
  await driver.executeScript(RECORD);
  for (let i = 0; i < KEYS; i++) {
    await driver.actions().sendKeys('x').perform();
    await new Promise((r) => setTimeout(r, 1500));
  }
  const log = await driver.executeScript('return window.__mutations');
  const counts = new Map();
  for (const m of log) {
    const key = `${m.phase.padEnd(12)} ${m.type.padEnd(13)} ${m.name ?? ''} ${m.target}${m.added || m.removed ? ` (+${m.added} -${m.removed})` : ''}${m.change ? ` [${m.change}]` : ''}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  console.log(`DOM mutations over ${KEYS} keys:`);
  for (const [key, count] of counts) console.log(`${String(count).padStart(4)}  ${key}`);
} finally {
  await app.stop();
}
