// The web view's own inspector, reached as a developer would through WebKit's remote inspector
// (the program started with WEBKIT_INSPECTOR_HTTP_SERVER=host:port): scripts run in the page, a
// garbage collection and a summary of the JavaScript heap, for the soak's figures of what the
// page holds.
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const WebSocket = createRequire(join(root, 'web', 'package.json'))('ws');

/** Connects to the page of the program whose inspector listens on `port`; resolves to its verbs. */
export function connectInspector(port) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
  const pending = new Map();
  const listeners = new Set();
  let memoryEnabled = null;
  let nextId = 0;
  let target = null;
  let targetSeen;
  const targetReady = new Promise((resolveTarget) => (targetSeen = resolveTarget));
  socket.on('message', (data) => {
    const message = JSON.parse(String(data));
    if (message.method === 'Target.targetCreated') {
      target = message.params.targetInfo.targetId;
      targetSeen();
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const answer = JSON.parse(message.params.message);
      if (answer.method) {
        for (const listener of [...listeners]) listener(answer);
        return;
      }
      const waiting = pending.get(answer.id);
      if (!waiting) return;
      pending.delete(answer.id);
      if (answer.error) waiting.reject(new Error(answer.error.message));
      else waiting.resolve(answer.result);
    }
  });
  const opened = new Promise((resolveOpen, rejectOpen) => {
    socket.once('open', resolveOpen);
    socket.once('error', rejectOpen);
  });
  async function send(method, params = {}) {
    await opened;
    await targetReady;
    const inner = ++nextId;
    const outer = ++nextId;
    const answer = new Promise((resolveAnswer, reject) => pending.set(inner, { resolve: resolveAnswer, reject }));
    socket.send(JSON.stringify({
      id: outer,
      method: 'Target.sendMessageToTarget',
      params: { targetId: target, message: JSON.stringify({ id: inner, method, params }) },
    }));
    return answer;
  }
  return {
    send,
    /** Calls `listener` with every event the page's inspector sends; answers how to stop. */
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** A full collection of the page's JavaScript heap. */
    gc: () => send('Heap.gc'),
    /**
     * The JavaScript heap after a collection: its live size in MB and, per class of object, how
     * many there are and their bytes ({total, classes: {name: {count, bytes}}}).
     */
    async heapSummary() {
      await send('Heap.gc');
      const { snapshotData } = await send('Heap.snapshot');
      const snapshot = JSON.parse(snapshotData);
      // Each node: id, size, class name index, flags.
      const classes = {};
      let total = 0;
      for (let i = 0; i < snapshot.nodes.length; i += 4) {
        const size = snapshot.nodes[i + 1];
        const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]];
        const entry = (classes[name] ??= { count: 0, bytes: 0 });
        entry.count += 1;
        entry.bytes += size;
        total += size;
      }
      return { total: total / 1024 / 1024, classes };
    },
    /**
     * WebKit's own account of the web process's memory, in MB per category (javascript, jit,
     * images, layers, page, other): the first sample of a short tracking.
     */
    async memoryCategories() {
      memoryEnabled ??= send('Memory.enable');
      await memoryEnabled;
      const sampled = new Promise((resolveSample) => {
        const listener = (event) => {
          if (event.method !== 'Memory.trackingUpdate') return;
          listeners.delete(listener);
          resolveSample(event.params.event.categories);
        };
        listeners.add(listener);
      });
      await send('Memory.startTracking');
      const categories = await sampled;
      await send('Memory.stopTracking');
      return Object.fromEntries(categories.map(({ type, size }) => [type, size / 1024 / 1024]));
    },
    close: () => socket.close(),
  };
}

/**
 * Records the inspector's timeline of the page from now on; resolves to `stop()`, which resolves
 * to every record (with its children) from start to stop.
 */
export async function startTimeline(inspector) {
  const records = [];
  const stopListening = inspector.listen((event) => {
    if (event.method === 'Timeline.eventRecorded') records.push(event.params.record);
  });
  // The inspector's clock runs once its page agent is on (before that every time is 0); a second
  // recording on the same connection finds both agents on already.
  await inspector.send('Page.enable').catch(() => {});
  await inspector.send('Timeline.enable').catch(() => {});
  await inspector.send('Timeline.start', { maxCallStackDepth: 0 });
  return {
    async stop() {
      await inspector.send('Timeline.stop');
      // The last records come after the answer.
      await new Promise((r) => setTimeout(r, 1000));
      stopListening();
      return records;
    },
  };
}

/** The classes whose bytes grew most from `before` to `after` (heap summaries), as text. */
export function heapGrowth(before, after, top = 12) {
  return Object.entries(after.classes)
    .map(([name, { count, bytes }]) => [name, count - (before.classes[name]?.count ?? 0), bytes - (before.classes[name]?.bytes ?? 0)])
    .sort((a, b) => b[2] - a[2])
    .slice(0, top)
    .map(([name, count, bytes]) => `${name} ${count >= 0 ? '+' : ''}${count} (${(bytes / 1024).toFixed(0)} KiB)`)
    .join(', ');
}

/**
 * Starts the program (SORVANE_EXE) with its inspector on `port` and no WebDriver session (an
 * automation session and the inspector server cannot share the program), in a fresh HOME.
 * Resolves to what the soak uses of the end-to-end harness's app: a driver whose scripts run
 * through the inspector, the program's id, the library documents reopened, and stop().
 */
export async function startSorvaneUnderInspector(port) {
  const { spawn } = await import('node:child_process');
  const { mkdirSync, mkdtempSync, rmSync, writeFileSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const home = mkdtempSync(join(tmpdir(), 'sorvane-soak-home-'));
  const env = {
    ...process.env,
    HOME: home,
    SORVANE_AUTOMATION: '1',
    SORVANE_DIALOG_ANSWERS: join(home, '.dialog-answers'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
  };
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) delete env[key];
  const child = spawn(process.env.SORVANE_EXE, [], { env, stdio: 'ignore' });
  let inspector = null;
  for (let attempt = 0; attempt < 600 && !inspector; attempt++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/`)).ok) inspector = connectInspector(port);
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  if (!inspector) throw new Error('the program did not open its inspector');
  // WebKit's Runtime.evaluate does not wait for a promise: the answer is made one, and its value
  // is awaited apart. The inspector holds every object it hands out until its group is released.
  let evaluations = 0;
  const evaluate = async (expression) => {
    const group = `soak-${++evaluations}`;
    const made = await inspector.send('Runtime.evaluate', { expression: `Promise.resolve(${expression})`, objectGroup: group });
    try {
      if (made.wasThrown) throw new Error(JSON.stringify(made.result));
      const answer = await inspector.send('Runtime.awaitPromise', { promiseObjectId: made.result.objectId, returnByValue: true });
      if (answer.wasThrown) throw new Error(JSON.stringify(answer.result));
      return answer.result.value;
    } finally {
      await inspector.send('Runtime.releaseObjectGroup', { objectGroup: group });
    }
  };
  const driver = {
    executeScript: (body, ...args) => evaluate(`(function () { ${body} }).apply(null, ${JSON.stringify(args)})`),
    executeAsyncScript: (body, ...args) =>
      evaluate(`new Promise((done) => { (function () { ${body} }).apply(null, [...${JSON.stringify(args)}, done]); })`),
    manage: () => ({ setTimeouts: async () => {} }),
  };
  const ready = async () => {
    for (let attempt = 0; attempt < 1200; attempt++) {
      try {
        const up = await driver.executeScript(`return !!window.__SORVANE__ && document.readyState === 'complete' &&
          performance.getEntriesByName('sorvane:editor-ready').length > 0`);
        if (up) return;
      } catch {
        // the page is between two loads
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('the page did not come up');
  };
  await ready();
  return {
    driver,
    inspector,
    home,
    programPid: () => child.pid,
    async reopenLibraryDocuments(documents, active = Object.keys(documents)[0]) {
      mkdirSync(join(home, 'Sorvane'), { recursive: true });
      for (const [name, text] of Object.entries(documents)) writeFileSync(join(home, 'Sorvane', name), text);
      const tabs = { open: Object.keys(documents), active, files: [], activeFile: null };
      // The answer may be lost with the page it came from.
      await driver
        .executeScript(`localStorage.setItem('sorvane:tabs', arguments[0]); setTimeout(() => location.reload(), 0);`, JSON.stringify(tabs))
        .catch(() => {});
      await new Promise((r) => setTimeout(r, 500));
      await ready();
    },
    async stop() {
      inspector.close();
      child.kill();
      await new Promise((r) => (child.exitCode === null ? child.once('exit', r) : r()));
      rmSync(home, { recursive: true, force: true });
    },
  };
}
