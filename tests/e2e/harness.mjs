// Starts the real sorvane under WebKitWebDriver and hands back a selenium driver attached to
// its window. Every end-to-end test starts here:
//
//   import { startSorvane } from './harness.mjs';
//   const app = await startSorvane();            // fresh temporary HOME
//   const title = await app.driver.getTitle();
//   const reply = await app.invoke('window_minimize', {});   // through the page's bridge
//   await app.stop();                             // ends the program, removes the HOME
//
// The file, folder and save dialogs take their answers from app.answerDialogs(...) (a path
// each, "cancel", "yes"/"no" for a question); a dialog with no queued answer is cancelled.
// app.screenshot(name, size) saves the window to $SORVANE_SCREENSHOTS/<name>.png when that is set.
//
// Options: { exe } for another build of the program, { home } to reuse a HOME (a restart keeps
// local storage), { keepHome: true } to leave it for a following start, { env } for more
// environment variables, { windowManager: true } to run on a display of its own with a window
// manager (openbox), which maximising and minimising need.
// The program and the driver come from SORVANE_EXE (default build/src/shell/sorvane) and
// WebKitWebDriver on PATH. Needs a display (scripts/test runs under xvfb-run).
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const require = createRequire(join(root, 'web', 'package.json'));
const webdriver = require('selenium-webdriver');
const { Builder } = webdriver;
/** Selenium's locators, conditions and keys, for the tests. */
export const { By, until, Key } = webdriver;

/**
 * Polls check() until it answers truthy (resolves true) or timeoutMs passes (resolves false).
 * WebKit's driver answers a stale element when the page replaces a node between finding it and
 * handing it over (a render in between); that counts as "not yet".
 */
export async function waitFor(check, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      if (await check()) return true;
    } catch (error) {
      if (error.name !== 'StaleElementReferenceError') throw error;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

// Resolves once the preview has stopped moving (a smooth scroll takes a few frames).
export async function scrollSettled(driver) {
  let last = null;
  return waitFor(async () => {
    const top = await driver.executeScript('return document.querySelector(".preview-body").scrollTop');
    const still = top === last;
    last = top;
    return still;
  }, 5000);
}

/**
 * Waits until check() answers truthy, counting an element not yet (or no longer) on the page as
 * "not yet"; fails the test with `message` after timeoutMs.
 */
export async function waitUntil(check, message, timeoutMs = 15000) {
  const safe = async () => {
    try {
      return Boolean(await check());
    } catch (error) {
      if (error.name === 'NoSuchElementError' || error.name === 'StaleElementReferenceError') return false;
      throw error;
    }
  };
  if (!(await waitFor(safe, timeoutMs))) throw new Error(message);
}

export const exe = process.env.SORVANE_EXE || join(root, 'build', 'src', 'shell', 'sorvane');
/** The real pointer of the tests' X display (tests/support/x_pointer.cpp). */
export const xPointer = process.env.SORVANE_X_POINTER || join(root, 'build', 'tests', 'support', 'sorvane-x-pointer');

function readdirSafe(path) {
  try {
    return readdirSync(path);
  } catch {
    return [];
  }
}

function readFileSafe(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

/** The program the driver started (its child), or null. */
function programOf(driverProcess) {
  for (const task of readdirSafe(`/proc/${driverProcess.pid}/task`)) {
    const children = readFileSafe(`/proc/${driverProcess.pid}/task/${task}/children`).trim();
    if (children) return Number(children.split(/\s+/)[0]);
  }
  return null;
}

/** Every process below `pid` (its children, theirs, ...). */
function descendantsOf(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    for (const task of readdirSafe(`/proc/${parent}/task`)) {
      const children = readFileSafe(`/proc/${parent}/task/${task}/children`).trim();
      if (!children) continue;
      for (const child of children.split(/\s+/).map(Number)) {
        all.push(child);
        queue.push(child);
      }
    }
  }
  return all;
}

/** When a process started (clock ticks since boot), or null once it has gone. */
function startOf(pid) {
  const stat = readFileSafe(`/proc/${pid}/stat`);
  if (!stat) return null;
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
}

function killQuietly(pid) {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // it ended meanwhile
  }
}

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForDriver(url, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// A private X display with openbox on it; resolves to {display, stop}.
async function startDisplayWithWindowManager() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((done, fail) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 300));
  return {
    display,
    async stop() {
      for (const child of [wm, xvfb]) {
        if (child.exitCode === null) {
          child.kill();
          await new Promise((r) => child.once('exit', r));
        }
      }
    },
  };
}

/** Ctrl (and Shift with `shift`) with `key`, as the page's shortcuts take it from the window. */
export function pressShortcut(driver, key, shift = false) {
  return driver.executeScript(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, shiftKey: arguments[1], bubbles: true }))`,
    key,
    shift,
  );
}

/** Puts text into the editor at the cursor as one input, the way a paste or an input method does. */
export function insertText(driver, text) {
  return driver.executeScript(
    `const content = document.querySelector('.cm-content');
     content.focus();
     document.execCommand('insertText', false, arguments[0]);`,
    text,
  );
}

/**
 * The rendered text of the first element matching css ('' when there is none). WebKitWebDriver's
 * own getText drops line breaks between CodeMirror's lines and some text it wrongly thinks hidden.
 */
export function textOf(driver, css) {
  return driver.executeScript('const e = document.querySelector(arguments[0]); return e ? e.innerText : ""', css);
}

/**
 * In a script run in the page: the element that holds the blocks of the preview in view, in the
 * shadow tree of the document's box (`.preview-body` is its host), or null.
 */
export const PREVIEW = "(document.querySelector('.preview-body')?.shadowRoot?.querySelector('.preview-document') ?? null)";

/** The shown text of the preview in view, or of the first element `css` finds in it; "" for none. */
export function previewTextOf(driver, css = null) {
  return driver.executeScript(`const body = ${PREVIEW}; const e = arguments[0] ? body?.querySelector(arguments[0]) : body; return e ? e.innerText : ''`, css);
}

/** The first element `css` finds in the preview in view, or null. */
export function previewElement(driver, css) {
  return driver.executeScript(`return ${PREVIEW}?.querySelector(arguments[0]) ?? null`, css);
}

/** Waits until `css` finds an element in the preview in view; resolves to it. */
export async function previewElementLocated(driver, css, timeoutMs) {
  let element = null;
  if (!(await waitFor(async () => (element = await previewElement(driver, css)) !== null, timeoutMs))) {
    throw new Error(`nothing in the preview matches ${css}`);
  }
  return element;
}

/** The window's box on the X screen of `display`, as the X server knows it: [x, y, width, height]. */
export function windowGeometry(display) {
  const info = execFileSync('xwininfo', ['-name', 'Sorvane'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
  return ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'].map((name) =>
    Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]));
}

/** Starts a new untitled document from the start page; resolves to the editor's content element. */
export async function openUntitledDocument(driver) {
  const untitled = await driver.wait(until.elementLocated(By.css('.start-page .untitled')), 60000);
  await untitled.click();
  return driver.wait(until.elementLocated(By.css('.cm-content')), 60000);
}

/** Starts sorvane with a (temporary) HOME; resolves to {driver, home, invoke, stop}. */
export async function startSorvane(options = {}) {
  const binary = options.exe || exe;
  if (!existsSync(binary)) throw new Error(`no executable at ${binary}; run scripts/build`);
  const home = options.home || mkdtempSync(join(tmpdir(), 'sorvane-e2e-'));
  const screen = options.windowManager ? await startDisplayWithWindowManager() : null;
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: '',
    XDG_CONFIG_HOME: '',
    XDG_CACHE_HOME: '',
    SORVANE_AUTOMATION: '1',
    SORVANE_DIALOG_ANSWERS: join(home, '.dialog-answers'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    ...(screen ? { DISPLAY: screen.display } : {}),
    ...(options.env || {}),
  };
  for (const key of Object.keys(env)) if (env[key] === '') delete env[key];
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const url = `http://127.0.0.1:${port}`;
  let driver;
  try {
    await waitForDriver(url, child, 10000);
    driver = await new Builder()
      .usingServer(url)
      .withCapabilities({ browserName: 'Sorvane', 'webkitgtk:browserOptions': { binary, args: [] } })
      .build();
    // The window's page is loaded by the program itself; wait until its bridge is there and the
    // page has put its editor up and restored the last session (the editor and the other areas
    // load after the frame paints; the session's tabs are written once restored, which would
    // overwrite tabs a test sets up).
    await driver.wait(
      async () =>
        driver.executeScript(`return !!window.__SORVANE__ && document.readyState === "complete" &&
          performance.getEntriesByName('sorvane:statistics-loaded').length > 0`),
      30000,
    );
  } catch (error) {
    // The program shares the driver's stderr: left running, it would keep this process alive.
    const program = programOf(child);
    if (program) killQuietly(program);
    child.kill();
    if (screen) await screen.stop();
    if (!options.home && !options.keepHome) rmSync(home, { recursive: true, force: true });
    throw new Error(`${error.message}\n${stderr}`);
  }

  const app = {
    driver,
    home,
    /** The X display the window is on. */
    display: env.DISPLAY,
    /** The program's process id (the driver's child), or null once it has gone. */
    programPid() {
      return programOf(child);
    },
    /** Resolves once the program has ended (at most timeoutMs). */
    async waitForExit(pid, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        const stat = readFileSafe(`/proc/${pid}/stat`);
        if (!stat || / [ZX] /.test(stat)) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return false;
    },
    /** Calls a command through the page's bridge; resolves {ok, value}. */
    invoke(cmd, args = {}) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__SORVANE__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
        cmd,
        args,
      );
    },
    /**
     * Writes `documents` ({name: text}) into the library and reloads the page as a previous run
     * would have left it: those documents open in tabs, `active` shown.
     */
    async reopenLibraryDocuments(documents, active = Object.keys(documents)[0]) {
      mkdirSync(join(home, 'Sorvane'), { recursive: true });
      for (const [name, text] of Object.entries(documents)) writeFileSync(join(home, 'Sorvane', name), text);
      const tabs = { open: Object.keys(documents), active, files: [], activeFile: null };
      await driver.executeScript(`localStorage.setItem('sorvane:tabs', arguments[0]); location.reload();`, JSON.stringify(tabs));
    },
    /**
     * Moves and presses the display's real pointer (steps as tests/support/x_pointer.cpp reads
     * them: 'move', x, y, 'down', 'up', 'wait', ms), so that the window manager sees it too.
     */
    pointer(...steps) {
      execFileSync(xPointer, steps.map(String), { env: { ...process.env, DISPLAY: env.DISPLAY } });
    },
    /** Queues answers for the next dialogs, replacing any left over. */
    answerDialogs(...answers) {
      writeFileSync(env.SORVANE_DIALOG_ANSWERS, answers.map((a) => `${a}\n`).join(''));
    },
    /** Whether every queued dialog answer has been taken. */
    dialogAnswersTaken() {
      return readFileSafe(env.SORVANE_DIALOG_ANSWERS) === '';
    },
    /**
     * Saves the window's screen to $SORVANE_SCREENSHOTS/<name>.png (when set) and answers the
     * file's path. WebDriver's own screenshot never answers under Xvfb, so the X screen is read:
     * its top left corner, `size` ({width, height}) large.
     */
    screenshot(name, size = { width: 1220, height: 820 }) {
      const folder = process.env.SORVANE_SCREENSHOTS;
      if (!folder) return null;
      const file = join(folder, `${name}.png`);
      execFileSync('import', ['-display', env.DISPLAY, '-window', 'root', '-crop', `${size.width}x${size.height}+0+0`, file]);
      return file;
    },
    /**
     * The window's pixels as the X server shows them, in page pixels (the window's top left is
     * the page's): {width, height, at(x, y) → [red, green, blue]}. Start the program on a display
     * of its own ({ windowManager: true }), where no other test's window can lie over it.
     */
    windowPixels() {
      const [x, y, width, height] = windowGeometry(env.DISPLAY);
      const raw = execFileSync('import', ['-display', env.DISPLAY, '-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'],
        { maxBuffer: width * height * 3 + 4096 });
      return {
        width,
        height,
        at(px, py) {
          const i = (py * width + px) * 3;
          return [raw[i], raw[i + 1], raw[i + 2]];
        },
      };
    },
    /** Ends the session (and with it the program) and removes a temporary HOME. */
    async stop() {
      const program = app.programPid();
      // The web view's helper processes outlive the program for a moment while they write their
      // storage under HOME; they are known only while their parent lives.
      const helpers = (program ? descendantsOf(program) : []).map((pid) => ({ pid, start: startOf(pid) }));
      try {
        await driver.quit();
      } catch {
        // the program may have closed its window already
      }
      child.kill();
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      // The program shares the driver's stderr; one left running would keep this process alive.
      if (program && !(await app.waitForExit(program, 5000))) {
        killQuietly(program);
        await app.waitForExit(program, 5000);
      }
      for (const { pid, start } of helpers) {
        // A number taken by another process since then is not ours to wait for or kill.
        const gone = () => {
          const stat = readFileSafe(`/proc/${pid}/stat`);
          return !stat || / [ZX] /.test(stat) || startOf(pid) !== start;
        };
        const deadline = Date.now() + 10000;
        while (!gone() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        if (!gone()) killQuietly(pid);
        while (!gone() && Date.now() < deadline + 5000) await new Promise((r) => setTimeout(r, 50));
      }
      child.stderr.destroy();
      if (screen) await screen.stop();
      if (!options.home && !options.keepHome) rmSync(home, { recursive: true, force: true, maxRetries: 60, retryDelay: 100 });
    },
  };
  return app;
}
