// A writer's hour with many math documents, for memory: 20 library documents of 20 to 200 KB,
// each with inline and display equations of its own, open in tabs; then OPS actions (default
// 2,000) as a writer makes them, through real key and mouse events: switching tabs, typing into
// documents here and there, saving, opening listed documents and closing tabs. The pointer and
// the keys are the X server's own (tests/support/x_pointer.cpp), as a writer's hand makes them,
// and the page is read through the web view's inspector, as the soak reads it. Under a web
// driver session the web process's JavaScript heap grew without bound with these same actions
// (0.2 to 2.7 million live objects in ten minutes, 1.2 million of them arrays, 48 to 200 MB)
// while through the X server it stays between 40 and 60 MB: that benchmark measured the driver.
// Every REPORT_EVERY (250) actions the PSS of each of the program's processes (the program, its
// web process, its network process) is printed; at the end each process's figures and slope
// (least squares, MB per 1,000 actions, over all samples and over the second half, where a leak
// keeps climbing and a warm cache has levelled off), how long the window took to show a typed
// key in the preview (the slowest and the median; each key goes alone and its time runs until
// the editor shows it), and whether every word typed is on disk where it was typed: at the end of
// its document, after the words typed there before it. A key's time is measured
// twice: from the X event until a look through the inspector finds it in the editor (which waits
// its turn on the page's thread as the key did, so it reads a busy page a little slow), and by
// the page itself, from the key's time stamp (when the window got it) to the start of the first
// frame after the page handled it.
//
// Now and then the writer types into another document: clicks its tab and, a hand's move later
// (CLICK_TO_KEYS_MS, default 100), presses Ctrl+End and types, without waiting to see the tab come
// up. The keys belong to that document wherever the page is in the switch when they arrive.
// And now and then the writer types a burst (1 to 9 letters, BURST_KEY_MS apart, default 20) and
// clicks, at once, another tab or a row of the library list: the burst belongs to the document it
// was typed into, however long the page takes over it. After a tab the writer presses Ctrl+End
// and types the next burst there at once; after a row, once the document is in view. At the end
// it says how many of those bursts are where they were typed, and whether any document has two
// tabs or is named twice in the stored tab list. BURST_SHARE (default 1/3) is the share of the
// typing that goes in bursts. Run it on a loaded machine (LOAD=n starts n busy loops for the run
// and stops them at its end).
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/app/writer_hour.mjs      (OPS=300 for a short run)
// SORVANE_EXE picks the executable (default build-release, else build); SORVANE_X_POINTER the X
// helper (default the one of the same build). SMAPS=1 adds where the web process's memory lies by
// kind of mapping at every report.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { family, median, read, slope } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (!process.env.SORVANE_EXE) {
  const release = join(root, 'build-release', 'src', 'shell', 'sorvane');
  process.env.SORVANE_EXE = existsSync(release) ? release : join(root, 'build', 'src', 'shell', 'sorvane');
}
process.env.SORVANE_X_POINTER ??= join(dirname(process.env.SORVANE_EXE), '..', '..', 'tests', 'support', 'sorvane-x-pointer');
const { PREVIEW, freePort, waitFor } = await import('../../tests/e2e/harness.mjs');
const { startSorvaneUnderInspector } = await import('./inspector.mjs');

const OPS = Number(process.env.OPS || 2_000);
const REPORT_EVERY = Number(process.env.REPORT_EVERY || 250);
const DOCUMENTS = 20;
// From the click on a tab to the first key, when the writer types into another document.
const CLICK_TO_KEYS_MS = Number(process.env.CLICK_TO_KEYS_MS ?? 100);
// How long the window may take to show a typed key in the preview.
const ANSWER_LIMIT_MS = 1_000;

// A document of about `bytes` bytes: sections of prose with inline formulas and display
// equations, every formula its own (the document's number and a running count are in it), as a
// writer's notes on a subject have them.
function mathDocument(n, bytes) {
  const parts = [`# Notes ${n}\n`];
  let length = parts[0].length;
  let k = 0;
  while (length < bytes) {
    k++;
    const a = `a_{${n}}`;
    const section = [
      k % 8 === 1 ? `## Part ${k}\n` : '',
      `The quantity $x_{${k}} = ${a} + ${k}\\beta$ grows as the notes go on, while the rest stays bounded; ` +
        `the writer checks each step by hand and keeps the notation of the earlier chapters so that a reader ` +
        `can follow from one page to the next. ${'A sentence of plain prose that carries the argument along. '.repeat(8)}\n`,
      `$$\n\\int_0^{${k}} e^{-${n}t} \\, \\frac{t^{${k % 7 + 1}}}{1 + ${a} t} \\, dt \\le \\frac{${k}!}{${n}^{${k % 5 + 2}}}\n$$\n`,
      `Then for $\\lambda_{${k}} \\in \\mathbb{R}$ the series converges and the bound above follows. ` +
        `${'More prose between the equations, as a chapter has it. '.repeat(6)}\n`,
      k % 4 === 0
        ? `$$\n\\begin{aligned} u_{${k}} &= \\frac{\\partial^2 \\phi}{\\partial x^2} + ${n} \\\\ v_{${k}} &= \\nabla \\cdot \\mathbf{F}_{${k}} \\end{aligned}\n$$\n`
        : '',
    ].join('\n');
    parts.push(section);
    length += section.length;
  }
  return parts.join('\n');
}

const names = Array.from({ length: DOCUMENTS }, (_, i) => `Notes ${String(i + 1).padStart(2, '0')}.md`);
const sizes = names.map((_, i) => Math.round(20_000 + (i * 180_000) / (DOCUMENTS - 1)));
const texts = Object.fromEntries(names.map((name, i) => [name, mathDocument(i + 1, sizes[i])]));

const kbField = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
const pssMb = (pid) => kbField(read(`/proc/${pid}/smaps_rollup`), 'Pss') / 1024;

/** The program and its WebKit helpers by name, from the program's process id. */
function processesOf(programPid) {
  const found = { program: programPid };
  for (const pid of family(programPid).slice(1)) {
    const comm = read(`/proc/${pid}/comm`).trim();
    if (comm.startsWith('WebKitWebProces')) found.web = pid;
    if (comm.startsWith('WebKitNetworkPr')) found.network = pid;
  }
  return found;
}

/** Resident memory of a process by kind of mapping, in MB (as the soak reads it). */
function residentByMapping(pid) {
  const kinds = {};
  let kind = null;
  for (const line of read(`/proc/${pid}/smaps`).split('\n')) {
    const header = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      const name = header[3];
      if (name === '[heap]') kind = 'heap';
      else if (name === '') kind = 'anon';
      else if (name.startsWith('/memfd:') || name.startsWith('/dev/shm') || name.includes('(deleted)')) kind = 'shared';
      else if (name.startsWith('[')) kind = 'other';
      else kind = 'files';
    } else if (kind && line.startsWith('Pss:')) {
      kinds[kind] = (kinds[kind] ?? 0) + Number(line.split(/\s+/)[1]) / 1024;
    }
  }
  return kinds;
}

// A number below n, drawn the same way in every run so that runs compare (from the generator's
// high bits: its low bits repeat with a short period).
let seed = 62;
const draw = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return Math.floor((seed / 2147483648) * n);
};

console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`program: ${process.env.SORVANE_EXE}; ${OPS} actions`);
console.log(`documents: ${DOCUMENTS}, ${(sizes[0] / 1000).toFixed(0)} to ${(sizes.at(-1) / 1000).toFixed(0)} KB, ` +
  `${Object.values(texts).reduce((s, t) => s + (t.match(/\$/g)?.length ?? 0), 0) / 2} formulas in all`);

// Busy loops that load the machine for the run (LOAD of them), stopped when it ends however it ends.
const loops = Array.from({ length: Number(process.env.LOAD || 0) }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
const stopLoops = () => loops.forEach((loop) => loop.kill('SIGKILL'));
process.on('exit', stopLoops);
if (loops.length) console.log(`load: ${loops.length} busy loops on ${cpus().length} cores`);

const app = await startSorvaneUnderInspector(await freePort());
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => app.stop().finally(() => process.exit(130)));
const { driver } = app;
// Steps for the X server's pointer and keyboard ('move', x, y, 'down', 'up', 'key', chord, 'type', text).
const hand = (...steps) => execFileSync(process.env.SORVANE_X_POINTER, steps.map(String));
// A burst of keys, BURST_KEY_MS apart (the helper waits 15 ms after each key it types).
const BURST_KEY_MS = Number(process.env.BURST_KEY_MS ?? 20);
const BURST_SHARE = Number(process.env.BURST_SHARE ?? 1 / 3);
const burst = (word) => [...word].flatMap((key) => ['type', key, 'wait', Math.max(0, BURST_KEY_MS - 15)]);
// The words typed into each document, in order, each with the space before it.
const typed = new Map(names.map((name) => [name, []]));
// How long each key took the window, the last key of a word until the preview showed the word,
// and each typed word from its first key.
const keys = [];
const answers = [];
const wordTimes = [];
const counts = { switch: 0, type: 0, typedAfterSwitch: 0, burstThenTab: 0, burstThenRow: 0, save: 0, open: 0, close: 0 };
// Words typed as a burst that a click followed at once, with the document they were typed into.
const burstWords = [];
try {
  await app.reopenLibraryDocuments(texts);
  const tabCount = () => driver.executeScript("return document.querySelectorAll('.tabbar .tab:not(.view-tab)').length");
  if (!(await waitFor(async () => (await tabCount()) === DOCUMENTS, 120_000))) throw new Error('the documents never opened in their tabs');
  const pids = processesOf(app.programPid());
  const samples = Object.fromEntries(Object.keys(pids).map((name) => [name, []]));
  const report = (done) => {
    for (const [name, pid] of Object.entries(pids)) samples[name].push([done, pssMb(pid)]);
    const row = Object.entries(samples).map(([name, points]) => `${name} ${points.at(-1)[1].toFixed(1)}`);
    console.log(`${String(done).padStart(5)} actions: PSS MB ${row.join(', ')}; load ${loadavg()[0].toFixed(1)}`);
    if (process.env.SMAPS) {
      const kinds = residentByMapping(pids.web);
      console.log(`        web process by mapping (MB): ${Object.entries(kinds).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')}`);
    }
  };
  report(0);
  // Every key the page is given, from its time stamp to the frame after it was handled: the
  // listener runs first, the editor's handlers next, and the frame is the one that shows them.
  await driver.executeScript(`window.__benchKeys = [];
    addEventListener('keydown', (event) => {
      const stamp = event.timeStamp;
      requestAnimationFrame((frame) => window.__benchKeys.push(frame - stamp));
    }, { capture: true });`);
  const pageKeys = [];
  const collectPageKeys = async () => {
    for (const ms of await driver.executeScript('const keys = window.__benchKeys; window.__benchKeys = []; return keys;')) pageKeys.push(ms);
  };

  const tabs = () =>
    driver.executeScript(`return [...document.querySelectorAll('.tabbar .tab:not(.view-tab)')].map((tab) =>
      ({ name: tab.querySelector('.tab-main').title.split('/').at(-1), active: tab.classList.contains('active') }))`);
  const activeName = () =>
    driver.executeScript(`const tab = document.querySelector('.tabbar .tab.active:not(.view-tab) .tab-main'); return tab ? tab.title.split('/').at(-1) : null;`);
  const chord = (key) => hand('key', `ctrl+${key}`);
  const saved = () => driver.executeScript("return !document.querySelector('.tabbar .tab.active .dot.on')");
  const save = async () => {
    chord('s');
    if (!(await waitFor(saved, 30_000))) throw new Error(`${await activeName()} was never saved`);
  };
  // Brings the `index`th element `selector` picks into view (a writer scrolls the tab strip or
  // the list to reach it) and answers its screen point: near its start, or in its middle.
  const pointOf = async (selector, index = 0, middle = false) => {
    const at = await driver.executeScript(
      `const element = document.querySelectorAll(arguments[0])[arguments[1]];
       if (!element) return null;
       element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
       const box = element.getBoundingClientRect();
       const x = box.left + (arguments[2] ? box.width / 2 : Math.min(box.width / 2, 40));
       return [Math.round(window.screenX + x), Math.round(window.screenY + box.top + box.height / 2)];`,
      selector, index, middle);
    if (!at) throw new Error(`nothing to click at ${selector} ${index}`);
    return at;
  };
  // Clicks that element with the pointer.
  const click = async (selector, index = 0, middle = false) => {
    const at = await pointOf(selector, index, middle);
    hand('move', at[0], at[1], 'down', 'up');
  };
  // Clicks the `index`th tab and waits until it is the active one.
  const switchTo = async (index) => {
    const { name } = (await tabs())[index];
    await click('.tabbar .tab:not(.view-tab) .tab-main', index);
    if (!(await waitFor(async () => (await activeName()) === name, 30_000))) throw new Error(`the tab of ${name} never came up`);
    return name;
  };
  // Clicks the `index`th tab and, a hand's move later, goes on with Ctrl+End; answers its name.
  const clickTabAndEnd = async (index) => {
    const { name } = (await tabs())[index];
    await click('.tabbar .tab:not(.view-tab) .tab-main', index);
    hand('wait', CLICK_TO_KEYS_MS, 'key', 'ctrl+End');
    return name;
  };
  // The line the editor's cursor is on ends with `text`.
  const lineEndsWith = (text) => driver.executeScript("return (document.querySelector('.cm-activeLine')?.textContent ?? '').endsWith(arguments[0])", text);

  // A burst at the end of the document in view, and at once a click on another tab or a row of
  // the library list.
  const burstAndClick = async (open, action) => {
    const name = await activeName();
    await click('.cm-editor', 0, true);
    chord('End');
    const letters = 'abcdefghi'.slice(0, 1 + draw(9));
    const first = ` b${action}${letters}`;
    const listed = await driver.executeScript("return [...document.querySelectorAll('.doc-list .open-doc')].map((button) => button.title)");
    const rows = listed.map((row, i) => (row === name ? -1 : i)).filter((i) => i >= 0);
    if (draw(2) === 0 && rows.length > 0) {
      counts.burstThenRow++;
      const row = rows[draw(rows.length)];
      const at = await pointOf('.doc-list .open-doc', row);
      hand(...burst(first), 'move', at[0], at[1], 'down', 'up');
      typed.get(name).push(first);
      burstWords.push({ word: first, name });
      if (!(await waitFor(async () => (await activeName()) === listed[row], 30_000))) throw new Error(`${listed[row]} never came up`);
    } else {
      // After the tab, Ctrl+End and the next burst at once.
      counts.burstThenTab++;
      const others = open.map((tab, i) => (tab.active ? -1 : i)).filter((i) => i >= 0);
      const index = others[draw(others.length)];
      const next = open[index].name;
      const second = ` c${action}${letters}`;
      const at = await pointOf('.tabbar .tab:not(.view-tab) .tab-main', index);
      hand(...burst(first), 'move', at[0], at[1], 'down', 'up', 'key', 'ctrl+End', ...burst(second));
      typed.get(name).push(first);
      typed.get(next).push(second);
      burstWords.push({ word: first, name }, { word: second, name: next });
      const shown = await waitFor(
        () => driver.executeScript(`return (${PREVIEW}?.textContent ?? '').includes(arguments[0])`, second.trim()),
        30_000,
      );
      if (!shown) console.log(`  the preview never showed ${JSON.stringify(second.trim())} typed into ${next}`);
    }
  };

  const started = Date.now();
  for (let action = 1; action <= OPS; action++) {
    const kind = draw(20);
    const open = await tabs();
    if (kind < 8 && open.length > 1) {
      // A tab switch, to any other tab.
      counts.switch++;
      const others = open.map((tab, i) => (tab.active ? -1 : i)).filter((i) => i >= 0);
      await switchTo(others[draw(others.length)]);
    } else if (kind < 15) {
      // A few words at the end of the document in view, or of another one now and then; the
      // window answers once the words are in the preview.
      counts.type++;
      if (open.length > 1 && draw(1000) < BURST_SHARE * 1000) {
        await burstAndClick(open, action);
      } else {
        const word = ` w${action}q`;
        let name;
        let began;
        if (draw(2) === 0 && open.length > 1) {
          // Into another document: its tab, then the keys at once.
          const others = open.map((tab, i) => (tab.active ? -1 : i)).filter((i) => i >= 0);
          began = Date.now();
          name = await clickTabAndEnd(others[draw(others.length)]);
          counts.typedAfterSwitch++;
        } else {
          name = await activeName();
          await click('.cm-editor', 0, true);
          began = Date.now();
          chord('End');
        }
        // Key by key: each key's time runs until the editor shows it, how long the window kept the
        // writer waiting; the last one's runs on until the preview shows the word it completed.
        for (let i = 1; i < word.length; i++) {
          const pressed = Date.now();
          hand('type', word[i - 1]);
          keys.push((await waitFor(() => lineEndsWith(word.slice(0, i)), 30_000)) ? Date.now() - pressed : Infinity);
        }
        const pressed = Date.now();
        hand('type', word.at(-1));
        typed.get(name).push(word);
        const shown = await waitFor(
          () => driver.executeScript(`return (${PREVIEW}?.textContent ?? '').includes(arguments[0])`, word.trim()),
          30_000,
        );
        answers.push(shown ? Date.now() - pressed : Infinity);
        wordTimes.push(shown ? Date.now() - began : Infinity);
      }
    } else if (kind < 17) {
      counts.save++;
      await save();
    } else if (kind < 19 || open.length <= 2) {
      // Opens a listed document that has no tab, when there is one.
      const openNames = new Set(open.map((tab) => tab.name));
      const listed = await driver.executeScript("return [...document.querySelectorAll('.doc-list .open-doc')].map((button) => button.title)");
      const closed = listed.map((name, i) => (openNames.has(name) ? -1 : i)).filter((i) => i >= 0);
      if (closed.length === 0) continue;
      counts.open++;
      const index = closed[draw(closed.length)];
      const name = listed[index];
      await click('.doc-list .open-doc', index);
      if (!(await waitFor(async () => (await activeName()) === name, 30_000))) throw new Error(`${name} never opened`);
    } else {
      // Closes a tab, saved first as a writer would.
      counts.close++;
      await switchTo(draw(open.length));
      await save();
      const before = open.length;
      await chord('w');
      if (!(await waitFor(async () => (await tabCount()) === before - 1, 30_000))) throw new Error('the tab never closed');
    }
    if (action % REPORT_EVERY === 0 || action === OPS) {
      report(action);
      await collectPageKeys();
    } else if (process.env.TRACE && action % 25 === 0) console.log(`  ${action} actions, ${((Date.now() - started) / 1000).toFixed(0)} s`);
  }
  const minutes = (Date.now() - started) / 60_000;
  // What the web process keeps once the writer pauses (the page asks for its release of memory
  // after a second without input).
  await new Promise((r) => setTimeout(r, 6_000));
  console.log(`after a pause of 6 s: PSS MB ${Object.entries(pids).map(([name, pid]) => `${name} ${pssMb(pid).toFixed(1)}`).join(', ')}`);
  const asked = await driver.executeScript("return globalThis.__sorvaneTimings?.['collection asked']?.count ?? 0");
  console.log(`collections the page asked for: ${asked}`);
  console.log(`${OPS} actions in ${minutes.toFixed(1)} min: ${Object.entries(counts).map(([k, v]) => `${v} ${k}`).join(', ')}`);
  for (const [name, points] of Object.entries(samples)) {
    const half = points.slice(Math.floor(points.length / 2));
    console.log(
      `${name}: ${points[0][1].toFixed(1)} -> ${points.at(-1)[1].toFixed(1)} MB PSS (highest ${Math.max(...points.map(([, y]) => y)).toFixed(1)}); slope ` +
        `${(slope(points) * 1000).toFixed(1)} MB per 1,000 actions overall, ${(slope(half) * 1000).toFixed(1)} over the second half`,
    );
  }
  const over = (list) => list.filter((ms) => ms > ANSWER_LIMIT_MS).length;
  console.log(
    `typed key to preview: median ${median(answers).toFixed(0)} ms, slowest ${Math.max(...answers).toFixed(0)} ms, ` +
      `${over(answers)} of ${answers.length} over ${ANSWER_LIMIT_MS} ms`,
  );
  console.log(
    `each key taken: median ${median(keys).toFixed(0)} ms, slowest ${Math.max(...keys).toFixed(0)} ms, ${over(keys)} of ${keys.length} over ${ANSWER_LIMIT_MS} ms; ` +
      `a word from its first key to the preview: median ${median(wordTimes).toFixed(0)} ms, slowest ${Math.max(...wordTimes).toFixed(0)} ms`,
  );
  const sortedKeys = [...pageKeys].sort((a, b) => a - b);
  console.log(
    `each key pressed (${pageKeys.length}), as the page saw it, to the frame after it: median ${median(pageKeys).toFixed(0)} ms, ` +
      `99th percentile ${sortedKeys[Math.floor(sortedKeys.length * 0.99)].toFixed(0)} ms, slowest ${sortedKeys.at(-1).toFixed(0)} ms, ` +
      `${over(pageKeys)} over ${ANSWER_LIMIT_MS} ms`,
  );
  // Everything goes to disk: each open tab saved (found anew each time: the tab bar is drawn
  // again as the active tab changes).
  for (let i = 0; i < (await tabs()).length; i++) {
    await switchTo(i);
    await save();
  }
  const disks = new Map(names.map((name) => [name, readFileSync(join(app.home, 'Sorvane', name), 'utf8')]));
  const { places, strays } = typedWordPlaces(disks);
  const shown = places.filter((place) => place.where !== 'in place').slice(0, 20);
  for (const { word, name, where } of shown) console.log(`  ${JSON.stringify(word.trim())} typed into ${name}: ${where}`);
  for (const { name, where, text } of strays.slice(0, 20)) console.log(`  typed text in ${name} ${where} that is no word typed there: ${JSON.stringify(text.slice(0, 60))}`);
  const count = (where) => places.filter((place) => place.where.startsWith(where)).length;
  const burstPlaces = places.filter((place) => burstWords.some(({ word, name }) => word === place.word && name === place.name));
  console.log(
    `words typed as a burst with a click at once after it (BURST_KEY_MS ${BURST_KEY_MS}): ` +
      `${burstPlaces.filter((place) => place.where === 'in place').length} of ${burstPlaces.length} where they were typed ` +
      `(${counts.burstThenTab} bursts before a tab, with one more after it; ${counts.burstThenRow} before a library row)`,
  );
  const characters = (list) => list.reduce((sum, { word }) => sum + word.length, 0);
  console.log(`characters typed: ${characters(places)}, ${characters(burstPlaces)} of them in bursts`);
  const lost = count('missing');
  const misplaced = places.length - count('in place') - lost;
  console.log(`typed words on disk: ${places.length - lost} of ${places.length}${lost ? ' (SOME LOST)' : ''}`);
  console.log(
    `typed words where they were typed (the end of their document, after the words typed there before): ` +
      `${count('in place')} of ${places.length}${misplaced ? ` (${misplaced} ELSEWHERE)` : ''}; ${counts.typedAfterSwitch} words typed right after a click on a tab`,
  );
  const names2 = (await tabs()).map((tab) => tab.name);
  const twice = names2.filter((name, i) => names2.indexOf(name) !== i);
  const stored = JSON.parse((await driver.executeScript("return localStorage.getItem('sorvane:tabs')")) ?? '{}');
  const storedTwice = (stored.open ?? []).filter((name, i, list) => list.indexOf(name) !== i);
  console.log(`documents with two tabs: ${twice.length ? twice.join(', ') : 'none'}; named twice in the stored tab list: ${storedTwice.length ? storedTwice.join(', ') : 'none'}`);
  let whole = 0;
  for (const [name, list] of typed) if (disks.get(name) === texts[name] + list.join('')) whole++;
  console.log(`documents that are their text and then exactly the words typed into them: ${whole} of ${names.length}`);
  if (lost || misplaced || strays.length || twice.length || storedTwice.length) process.exitCode = 1;
} finally {
  await app.stop();
  stopLoops();
}

/**
 * A document's text on disk as its own text with typed text around it: what came before it, what
 * came into it at one place (the place), and what follows it; null when its own text is broken up
 * in more places than one.
 */
function aroundOwnText(disk, own) {
  const start = disk.indexOf(own);
  if (start >= 0) return { before: disk.slice(0, start), inside: '', at: 0, tail: disk.slice(start + own.length) };
  let at = 0;
  while (at < own.length && disk[at] === own[at]) at++;
  const rest = own.slice(at);
  const resumed = disk.indexOf(rest, at);
  if (resumed < 0) return null;
  return { before: '', inside: disk.slice(at, resumed), at, tail: disk.slice(resumed + rest.length) };
}

/**
 * Where each typed word is on disk: "in place" when it is in the text after the document's own,
 * after the word typed there before it; otherwise where it went instead. Also answers, for each
 * document, the typed text that none of its words accounts for (keys of words typed for another
 * document, or of a word that went elsewhere), and where it is.
 */
function typedWordPlaces(disks) {
  const places = [];
  const strays = [];
  for (const [name, list] of typed) {
    const disk = disks.get(name);
    const around = aroundOwnText(disk, texts[name]);
    const tail = around?.tail ?? null;
    let after = 0;
    let rest = '';
    for (const word of list) {
      const inTail = tail === null ? -1 : tail.indexOf(word, after);
      let where;
      if (inTail >= 0) {
        where = 'in place';
        rest += tail.slice(after, inTail);
        after = inTail + word.length;
      } else if (tail !== null && tail.includes(word)) {
        where = 'at the end of its document, before a word typed there earlier';
      } else if (disk.includes(word)) {
        where = `inside its document at position ${disk.indexOf(word)} of ${disk.length}`;
      } else {
        const other = [...disks].find(([, text]) => text.includes(word.trim()));
        where = other ? `in ${other[0]} at position ${other[1].indexOf(word.trim())} of ${other[1].length}` : 'missing';
      }
      places.push({ word, name, where });
    }
    if (tail !== null) rest += tail.slice(after);
    if (around === null) strays.push({ name, where: 'its own text broken up in several places', text: '' });
    else {
      if (around.before) strays.push({ name, where: 'at its start', text: around.before });
      if (around.inside) strays.push({ name, where: `inside, at position ${around.at}`, text: around.inside });
      if (rest.trim()) strays.push({ name, where: 'at its end', text: rest });
    }
  }
  return { places, strays };
}
