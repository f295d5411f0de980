// Keys pressed right after a click on a tab, as a hand presses them (the X server's own pointer
// and keys, on a display of the test's own): they reach the document that comes into view, at
// its cursor and in order, while the document left is still being written to its file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { startSorvane, waitFor } from './harness.mjs';

/** The window's upper-left corner on the screen. */
function windowCorner(display) {
  const info = execFileSync('xwininfo', ['-name', 'Sorvane'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
  return [Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1])];
}

/**
 * Screen points of the page's elements and what the page saw of the pointer and the keys, for
 * the pointer and keys of the display.
 */
async function pointing(app) {
  const { driver } = app;
  const [x0, y0] = windowCorner(app.display);
  /** The screen point at the middle of the element `selector` picks, the `index`th. */
  const at = async (selector, index = 0) => {
    const [x, y] = await driver.executeScript(
      `const box = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();
       return [box.left + box.width / 2, box.top + box.height / 2];`,
      selector,
      index,
    );
    return [Math.round(x0 + x), Math.round(y0 + y)];
  };
  const tab = async (name) => {
    const names = await driver.executeScript("return [...document.querySelectorAll('.tabbar .tab .name')].map((n) => n.textContent)");
    return at('.tabbar .tab .tab-main', names.indexOf(name));
  };
  const shown = (text) => driver.executeScript("return document.querySelector('.cm-content').innerText.includes(arguments[0])", text);
  // Where the page last saw the pointer, in screen pixels, and how many keys it was given.
  await driver.executeScript(`window.__keys = 0;
    addEventListener('mousemove', (event) => (window.__pointer = [event.screenX, event.screenY]), true);
    addEventListener('keydown', () => window.__keys++, true);`);
  const keysGiven = () => driver.executeScript('return window.__keys');
  const pointerAt = async ([x, y]) => {
    const [px, py] = (await driver.executeScript('return window.__pointer ?? [-1, -1]')) ?? [-1, -1];
    return Math.abs(px - x) <= 1 && Math.abs(py - y) <= 1;
  };
  return { at, tab, shown, keysGiven, pointerAt };
}

/** The program's web processes (the page's), as process ids. */
function webProcesses(app) {
  const program = app.programPid();
  const found = program ? spawnSync('pgrep', ['-P', String(program)], { encoding: 'utf8' }).stdout.trim() : '';
  return found
    .split('\n')
    .filter(Boolean)
    .map(Number)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
      } catch {
        return false;
      }
    });
}

/** Waits until the library holds `expected` ({name: text}) and asserts it. */
async function expectOnDisk(app, expected, message) {
  const onDisk = () => Object.fromEntries(Object.keys(expected).map((name) => [name, readFileSync(join(app.home, 'Sorvane', name), 'utf8')]));
  await waitFor(() => JSON.stringify(onDisk()) === JSON.stringify(expected), 15000);
  assert.deepEqual(onDisk(), expected, message);
}

/**
 * Alpha and Beta open in tabs, Alpha in view and " one" typed at its end with the pointer and
 * keys of the display; answers the tools of `pointing`.
 */
async function alphaTypedInto(app) {
  const { driver } = app;
  const documents = { 'Alpha.md': '# Alpha\n\nalpha body\n', 'Beta.md': '# Beta\n\nbeta body\n' };
  await app.reopenLibraryDocuments(documents, 'Alpha.md');
  assert.ok(
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.tabbar .tab').length")) === 2, 60000),
    'the two documents are open',
  );
  const tools = await pointing(app);
  app.pointer('move', ...(await tools.at('.cm-content')), 'down', 'up', 'wait', 500, 'key', 'ctrl+End', 'type', ' one');
  assert.ok(await waitFor(() => tools.shown('\n one'), 10000), 'Alpha took the first keys');
  return tools;
}

/** Runs `act` while the page's web process is held still, and lets it go on 150 ms later. */
async function withPageHeld(app, act) {
  const paused = webProcesses(app);
  assert.ok(paused.length > 0, 'the page has a web process');
  for (const pid of paused) process.kill(pid, 'SIGSTOP');
  try {
    act();
    await new Promise((resolve) => setTimeout(resolve, 150));
  } finally {
    for (const pid of paused) process.kill(pid, 'SIGCONT');
  }
}

test('keys pressed right after a click on a tab reach the document that comes into view, at its cursor, in order', async () => {
  const app = await startSorvane({ windowManager: true });
  const { driver } = app;
  try {
    const documents = {
      'Alpha.md': '# Alpha\n\nalpha body\n',
      'Beta.md': '# Beta\n\nbeta body\n',
      'Gamma.md': '# Gamma\n\ngamma body\n',
    };
    await app.reopenLibraryDocuments(documents, 'Alpha.md');
    assert.ok(
      await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('.tabbar .tab').length")) === 3, 60000),
      'the three documents are open',
    );
    const { at, tab, shown, keysGiven, pointerAt } = await pointing(app);
    /**
     * Rests the pointer on a tab, as a hand does before it clicks, then clicks and presses the keys
     * at once; answers once the page was given every key.
     */
    const clickAndType = async (name, keys) => {
      const point = await tab(name);
      app.pointer('move', ...point);
      assert.ok(await waitFor(() => pointerAt(point), 10000), `the pointer rests on ${name}`);
      const before = await keysGiven();
      const count = keys.reduce((sum, step, i) => sum + (keys[i - 1] === 'key' ? step.split('+').length : keys[i - 1] === 'type' ? step.length : 0), 0);
      app.pointer('down', 'up', ...keys);
      assert.ok(await waitFor(async () => (await keysGiven()) === before + count, 10000), `the page was given the keys after the click on ${name}`);
    };

    // Alpha is written to and left unsaved: each switch below writes the document it leaves. The
    // first click also gives the window the focus, which the window manager does in its own time.
    app.pointer('move', ...(await at('.cm-content')), 'down', 'up', 'wait', 500, 'key', 'ctrl+End', 'type', ' one');
    assert.ok(await waitFor(() => shown('\n one'), 10000), 'Alpha took the first keys');
    await clickAndType('Beta', ['key', 'ctrl+End', 'type', ' two']);
    await clickAndType('Alpha', ['type', ' three']);
    await clickAndType('Gamma', ['key', 'ctrl+End', 'type', ' four']);

    await expectOnDisk(
      app,
      {
        'Alpha.md': '# Alpha\n\nalpha body\n one three',
        'Beta.md': '# Beta\n\nbeta body\n two',
        'Gamma.md': '# Gamma\n\ngamma body\n four',
      },
      'each document holds the keys typed after its tab was clicked, at its cursor, in order',
    );
  } finally {
    await app.stop();
  }
});

// The web view hands the page a press only once the page has taken the pointer's last move, and
// keys at once: a page busy with that move (here its process held still) would take the keys
// pressed after the click before the click itself.
test('keys pressed right after a click on a tab wait for the click while the page is busy with the pointer', async () => {
  const app = await startSorvane({ windowManager: true });
  try {
    const { tab, keysGiven, pointerAt } = await alphaTypedInto(app);
    const [x, y] = await tab('Beta');
    app.pointer('move', x - 4, y);
    assert.ok(await waitFor(() => pointerAt([x - 4, y]), 10000), 'the pointer rests beside Beta');
    const before = await keysGiven();
    await withPageHeld(app, () => app.pointer('move', x, y, 'down', 'up', 'key', 'ctrl+End', 'type', ' two'));
    assert.ok(await waitFor(async () => (await keysGiven()) === before + 6, 10000), 'the page was given the keys');
    await expectOnDisk(
      app,
      { 'Alpha.md': '# Alpha\n\nalpha body\n one', 'Beta.md': '# Beta\n\nbeta body\n two' },
      'the keys typed after the click reached Beta, in order',
    );
  } finally {
    await app.stop();
  }
});

// The keys typed just before a click on another tab belong to the document they were typed
// into, however busy the page is when the click comes (here its process held still while the
// keys are typed, a key every 20 ms, and the tab is clicked at once): the view had them still in
// hand when the press came, and the press must not overtake them.
test('keys typed right before a click on another tab stay in the document they were typed into', async () => {
  const app = await startSorvane({ windowManager: true });
  try {
    const { tab, keysGiven, pointerAt } = await alphaTypedInto(app);
    const point = await tab('Beta');
    const before = await keysGiven();
    const burst = [...' two'].flatMap((key) => ['type', key, 'wait', 5]);
    await withPageHeld(app, () => app.pointer(...burst, 'move', ...point, 'down', 'up', 'key', 'ctrl+End', 'type', ' three'));
    assert.ok(await waitFor(async () => (await keysGiven()) === before + 12, 10000), 'the page was given the keys');
    assert.ok(await waitFor(() => pointerAt(point), 10000), 'the page saw the pointer on Beta');
    await expectOnDisk(
      app,
      { 'Alpha.md': '# Alpha\n\nalpha body\n one two', 'Beta.md': '# Beta\n\nbeta body\n three' },
      'the keys typed before the click stayed in Alpha, those after it went to Beta',
    );
  } finally {
    await app.stop();
  }
});

// The same on a machine busy with twice as many busy loops as it has cores, the page running:
// a burst typed a key every 20 ms and at once a click on another tab, Ctrl+End and a burst
// there, and at once a click on the library row of a document not open yet. Each burst stays
// in the document it was typed into, and the document the row opens gets none of it.
test('on a loaded machine keys typed right before a click on a tab or a library row stay where they were typed', async () => {
  const app = await startSorvane({ windowManager: true });
  const loops = [];
  const stopLoops = () => loops.splice(0).forEach((loop) => loop.kill('SIGKILL'));
  try {
    mkdirSync(join(app.home, 'Sorvane'), { recursive: true });
    writeFileSync(join(app.home, 'Sorvane', 'Gamma.md'), '# Gamma\n\ngamma body\n');
    const { at, tab, keysGiven } = await alphaTypedInto(app);
    const { driver } = app;
    const rows = await driver.executeScript("return [...document.querySelectorAll('.doc-list .open-doc')].map((row) => row.title)");
    assert.ok(rows.includes('Gamma.md'), 'the library lists Gamma');
    const beta = await tab('Beta');
    const gammaRow = await at('.doc-list .open-doc', rows.indexOf('Gamma.md'));
    const burst = (text) => [...text].flatMap((key) => ['type', key, 'wait', 5]);
    const before = await keysGiven();
    for (let i = 0; i < 2 * cpus().length; i++) loops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
    app.pointer(...burst(' two'), 'move', ...beta, 'down', 'up', 'key', 'ctrl+End', ...burst(' three'), 'move', ...gammaRow, 'down', 'up');
    assert.ok(await waitFor(async () => (await keysGiven()) === before + 12, 60000), 'the page was given the keys');
    const activeName = "return document.querySelector('.tabbar .tab.active .name')?.textContent";
    assert.ok(await waitFor(async () => (await driver.executeScript(activeName)) === 'Gamma', 60000), 'the row brought Gamma up');
    stopLoops();
    await expectOnDisk(
      app,
      {
        'Alpha.md': '# Alpha\n\nalpha body\n one two',
        'Beta.md': '# Beta\n\nbeta body\n three',
        'Gamma.md': '# Gamma\n\ngamma body\n',
      },
      'each burst stayed in the document it was typed into',
    );
  } finally {
    stopLoops();
    await app.stop();
  }
});
