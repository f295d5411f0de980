// Measures the real program end to end under WebKitWebDriver: the start bundle's size, page boot
// to first paint, the save command on a 1 MB document and the page's longest frame while it
// autosaves, a 20 MB Base64 answer (read_local_image of a 15 MB file), and a small command's round trip.
//
//   xvfb-run -a node bench/app/run.mjs            (scripts/bench runs it)
// SORVANE_EXE picks the executable (default build-release, else build).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { brotliCompressSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
const { By, Key, startSorvane, textOf, waitFor } = await import('../../tests/e2e/harness.mjs');

const BOOTS = Number(process.env.BOOTS || 8);
const SAVES = 60;
const ROUND_TRIPS = 500;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}
function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return `p50 ${quantile(sorted, 0.5).toFixed(1)} ms, p95 ${quantile(sorted, 0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms, mean ${mean.toFixed(1)} ms (n=${values.length})`;
}

/** The program's start as a wall-clock time in ms, from /proc (10 ms resolution). */
function processStartEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[19]);
  // The boot's wall-clock time from the uptime (10 ms steps), not /proc/stat's btime: that one is
  // cut to whole seconds, which would shift every figure by up to a second.
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const bootEpochMs = Date.now() - uptimeSeconds * 1000;
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
  return bootEpochMs + (ticks / hz) * 1000;
}

/** Runs an async page function and answers what it resolves to. */
function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
    ...args,
  );
}

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`program: ${process.env.SORVANE_EXE}`);

// The start bundle as built in web/dist: the entry script, the scripts it imports statically and
// the stylesheets index.html links. The areas, diagrams, equations and PDF export are chunks
// loaded later and are not counted.
{
  const dist = join(root, 'web', 'dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script[^>]*src="\/([^"]+)"/g)].map((m) => m[1]);
  const styles = [...html.matchAll(/<link[^>]*rel="stylesheet"[^>]*href="\/([^"]+)"/g)].map((m) => m[1]);
  const seen = new Set();
  const queue = [...scripts];
  while (queue.length > 0) {
    const file = queue.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    const code = readFileSync(join(dist, file), 'utf8');
    // Static imports only: `import ... from "./x.js"` and `import "./x.js"`, never import("./x.js").
    for (const m of code.matchAll(/(?:\bfrom|\bimport)\s*"\.\/([^"]+\.js)"/g)) queue.push(join(dirname(file), m[1]));
  }
  const sizeOf = (files) => {
    const bytes = files.map((file) => readFileSync(join(dist, file)));
    const raw = bytes.reduce((sum, b) => sum + b.length, 0);
    const brotli = bytes.reduce((sum, b) => sum + brotliCompressSync(b).length, 0);
    return `${(raw / 1024).toFixed(1)} KiB (${(brotli / 1024).toFixed(1)} KiB Brotli) in ${files.length} file(s)`;
  };
  console.log(`start bundle, JavaScript: ${sizeOf([...seen])}`);
  console.log(`start bundle, CSS:        ${sizeOf(styles)}`);
}

// Page boot: navigation start to the first contentful paint, and the process's start to it; the
// steps on the way (from the navigation timing and the page's own marks), and the editor ready.
{
  const fromNavigation = [];
  const fromProcess = [];
  const steps = {};
  for (let i = 0; i < BOOTS; i++) {
    const app = await startSorvane();
    try {
      const paint = await inPage(
        app.driver,
        `await new Promise((r) => requestAnimationFrame(() => r()));
         const entry = performance.getEntriesByName('first-contentful-paint')[0];
         const navigation = performance.getEntriesByType('navigation')[0];
         const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
         return { fcp: entry ? entry.startTime : null, origin: performance.timeOrigin,
                  steps: { 'page received (responseEnd)': navigation.responseEnd,
                           'frame mounted': mark('sorvane:frame-mounted'),
                           'DOMContentLoaded': navigation.domContentLoadedEventStart,
                           'first contentful paint': entry ? entry.startTime : null,
                           'areas loaded': mark('sorvane:areas-loaded'),
                           'editor ready': mark('sorvane:editor-ready') },
                  mounted: document.querySelector('.window') !== null };`,
      );
      if (paint.fcp === null) throw new Error('the web view reports no first contentful paint');
      fromNavigation.push(paint.fcp);
      fromProcess.push(paint.origin + paint.fcp - processStartEpochMs(app.programPid()));
      for (const [step, at] of Object.entries(paint.steps)) if (at !== null) (steps[step] ??= []).push(at);
    } finally {
      await app.stop();
    }
  }
  console.log(`boot, navigation start to first contentful paint: ${summary(fromNavigation)}`);
  console.log(`boot, process start to first contentful paint:    ${summary(fromProcess)}`);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  for (const [step, values] of Object.entries(steps).sort((a, b) => median(a[1]) - median(b[1]))) {
    console.log(`boot, navigation start to ${step}: ${summary(values)}`);
  }
}

const app = await startSorvane();
try {
  const { driver, home } = app;
  const folder = join(home, 'bench');
  mkdirSync(folder);

  // A 1 MB document, opened through the open dialog so that its folder is authorised.
  const paragraph = 'Words of a long document, written one after another to fill a megabyte. ';
  const megabyte = `# Big\n\n${paragraph.repeat(Math.ceil((1 << 20) / paragraph.length))}\n`;
  const documentPath = join(folder, 'big.md');
  writeFileSync(documentPath, megabyte);
  app.answerDialogs(documentPath);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
  if (!(await waitFor(async () => app.dialogAnswersTaken(), 10000))) throw new Error('the document did not open');
  await new Promise((r) => setTimeout(r, 1000));

  const saves = await inPage(
    driver,
    `const [path, text, count] = args;
     const times = [];
     for (let i = 0; i < count; i++) {
       const start = performance.now();
       await window.__SORVANE__.invoke('save_markdown_to', { path, content: text + i });
       times.push(performance.now() - start);
     }
     return times;`,
    documentPath,
    megabyte,
    SAVES,
  );
  console.log(`save_markdown_to of 1 MB from the page (end to end): ${summary(saves)}`);

  // Files outside the library are saved only on request; autosave is measured on a library copy.
  const libraryPath = join(home, 'Sorvane', 'big.md');
  await app.reopenLibraryDocuments({ 'big.md': megabyte });
  await waitFor(async () => (await textOf(driver, '.tabbar .tab.active')).includes('big'), 20000);
  await new Promise((r) => setTimeout(r, 1000));
  // Frames are watched in two windows: the keystroke's own handling (before autosave starts)
  // and the autosave 1,200 ms later, up to the file being written.
  const startWatching = () =>
    inPage(driver, `window.__gap = 0; let last = performance.now();
      const loop = (now) => { window.__gap = Math.max(window.__gap, now - last); last = now; if (!window.__stop) requestAnimationFrame(loop); };
      window.__stop = false; requestAnimationFrame(loop); return true;`);
  const stopWatching = () => driver.executeScript('window.__stop = true; return window.__gap');
  const typingFrames = [];
  const savingFrames = [];
  const keyToSaved = [];
  for (let i = 0; i < 10; i++) {
    const before = readFileSync(libraryPath, 'utf8');
    await driver.findElement(By.css('.cm-content')).click();
    await new Promise((r) => setTimeout(r, 1500));
    await startWatching();
    const typed = Date.now();
    await driver.actions().sendKeys('x').perform();
    await new Promise((r) => setTimeout(r, 900));
    typingFrames.push(await stopWatching());
    await startWatching();
    await waitFor(() => readFileSync(libraryPath, 'utf8') !== before, 5000);
    keyToSaved.push(Date.now() - typed);
    await new Promise((r) => setTimeout(r, 200));
    savingFrames.push(await stopWatching());
  }
  console.log(`1 MB document, keystroke to autosaved file (includes the 1,200 ms delay): ${summary(keyToSaved)}`);
  console.log(`1 MB document, the page's longest frame after a keystroke: ${summary(typingFrames)}`);
  console.log(`1 MB document, the page's longest frame while it autosaves: ${summary(savingFrames)}`);

  // 15 MB read back as 20 MB of Base64.
  const big = Buffer.alloc(15 * 1024 * 1024);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7919) & 0xff;
  writeFileSync(join(folder, 'big.png'), big);
  const reads = await inPage(
    driver,
    `const [baseDir] = args;
     const times = [];
     let length = 0;
     for (let i = 0; i < 5; i++) {
       const start = performance.now();
       length = (await window.__SORVANE__.invoke('read_local_image', { path: 'big.png', baseDir })).length;
       times.push(performance.now() - start);
     }
     return { times, length };`,
    folder,
  );
  if (reads.error) throw new Error(reads.error);
  console.log(`read_local_image of 15 MB (${(reads.length / 1e6).toFixed(1)} MB of Base64 to the page): ${summary(reads.times)}`);

  for (const [cmd, label] of [
    ['no_such_command', 'bridge round trip (an unknown command, rejected by the dispatcher)'],
    ['list_docs', 'list_docs round trip (empty library)'],
  ]) {
    const trips = await inPage(
      driver,
      `const times = [];
       for (let i = 0; i < ${ROUND_TRIPS}; i++) {
         const start = performance.now();
         await window.__SORVANE__.invoke(args[0], {}).catch(() => {});
         times.push(performance.now() - start);
       }
       return times;`,
      cmd,
    );
    console.log(`${label}: ${summary(trips)}`);
  }
} finally {
  await app.stop();
}
