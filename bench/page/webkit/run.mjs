// Runs the page benchmarks inside the real web view engine (WebKitGTK's MiniBrowser through
// WebKitWebDriver): builds the benchmark page, serves it and MathJax on loopback, and prints
// the figures. Needs a display: scripts/bench runs it under xvfb-run.
//
//   xvfb-run -a node bench/page/webkit/run.mjs          (the editor and the preview)
//   xvfb-run -a node bench/page/webkit/run.mjs parts    (the lexer and the sanitizer alone)
//   xvfb-run -a node bench/page/webkit/run.mjs latex    (the LaTeX importer, typing in LaTeX mode)
//   xvfb-run -a node bench/page/webkit/run.mjs tags     (tag suggestions on a 20,000-word post)
//   xvfb-run -a node bench/page/webkit/run.mjs tree     (the folder tree, tree.html)
//   xvfb-run -a node bench/page/webkit/run.mjs cabinet  (the trophy cabinet, cabinet.html)
//   BASELINE=<git revision> ... cabinet   (the cabinet of that revision beside this tree's, mounts
//                                          alternating, for a ratio on a busy machine; RUNS=<n>
//                                          mounts of each page at each place, 12 by default)
import { spawn, spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');
const require = createRequire(join(root, 'web', 'package.json'));
const { build } = await import(pathToFileURL(require.resolve('vite')).href);
const { svelte } = await import(pathToFileURL(require.resolve('@sveltejs/vite-plugin-svelte')).href);
const { Builder } = require('selenium-webdriver');
const mathJaxRoot = dirname(require.resolve('mathjax/es5/tex-svg.js'));
const browser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

/** The web process whose main thread's processor time the page may ask for, once known. */
let pageProcess = null;

function serve(dist) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (path === '/processor-time') {
      // The page's own main thread's processor time, asked between two measured pieces of work.
      if (pageProcess === null) return void response.writeHead(404).end();
      response.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
      return void response.end(JSON.stringify(mainThreadNs(pageProcess) / 1e6));
    }
    const [base, rest] = path.startsWith('/mathjax/') ? [mathJaxRoot, path.slice(9)] : [dist, path.slice(1) || 'index.html'];
    const file = normalize(join(base, rest));
    if (!file.startsWith(base) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

async function waitForDriver(url, child) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      if ((await fetch(`${url}/status`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

/** The web process under the driver (driver, browser, web process), by its name. */
function webProcessOf(driverPid) {
  const children = (pid) =>
    (spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.trim() || '').split('\n').filter(Boolean).map(Number);
  const queue = [driverPid];
  while (queue.length) {
    const pid = queue.shift();
    if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) return pid;
    queue.push(...children(pid));
  }
  throw new Error('no web process under the driver');
}

/**
 * The processor time so far (user and system) of a process's main thread, where the page's
 * script, style, layout and painting run, in milliseconds (the collector's and compilers'
 * threads left out).
 */
function processorMs(pid) {
  const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/** The processor time so far of a process's main thread, in nanoseconds (the scheduler's account). */
function mainThreadNs(pid) {
  return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
}

const dist = mkdtempSync(join(tmpdir(), 'sorvane-page-bench-'));

/**
 * The statistics page the cabinet benchmark sets beside this tree's: the page of the revision
 * BASELINE names, unpacked with the page's sources it reads (its own packages are this tree's),
 * or none.
 */
function baselinePage() {
  const revision = process.env.BASELINE;
  if (!revision) return null;
  const tree = mkdtempSync(join(tmpdir(), 'sorvane-cabinet-baseline-'));
  const archive = spawnSync('git', ['-C', root, 'archive', revision, 'web/src', 'src/trophies'], { maxBuffer: 1 << 30 });
  if (archive.status !== 0) throw new Error(`git archive ${revision}: ${archive.stderr}`);
  const unpack = spawnSync('tar', ['-x', '-C', tree], { input: archive.stdout });
  if (unpack.status !== 0) throw new Error(`unpacking ${revision}: ${unpack.stderr}`);
  symlinkSync(join(root, 'web', 'node_modules'), join(tree, 'web', 'node_modules'));
  return { revision, tree, page: join(tree, 'web/src/lib/statistics/StatisticsPage.svelte') };
}
let server;
let driverProcess;
let driver;
let baseline = null;
try {
  baseline = process.argv[2] === 'cabinet' ? baselinePage() : null;
  const page = { tree: 'tree.html', cabinet: 'cabinet.html' }[process.argv[2]] ?? 'index.html';
  const hash = page === 'index.html' && process.argv[2] ? `#${process.argv[2]}` : '';
  await build({
    root: here,
    configFile: false,
    logLevel: 'error',
    plugins: [
      svelte({ configFile: false }),
      // The page's own packages live in web/node_modules: resolve them as the page does.
      {
        name: 'page-packages',
        resolveId(id) {
          return /^svelte(\/|$)/.test(id) ? this.resolve(id, join(root, 'web', 'index.html'), { skipSelf: true }) : null;
        },
      },
      // The cabinet's baseline: BASELINE's statistics page, else none (the module answers null).
      {
        name: 'cabinet-baseline',
        resolveId: (id) => (id === 'cabinet-baseline' ? (baseline?.page ?? '\0cabinet-baseline') : null),
        load: (id) => (id === '\0cabinet-baseline' ? 'export default null;' : null),
      },
    ],
    define: {
      __CABINET_BASELINE__: JSON.stringify(baseline?.revision ?? null),
      __CABINET_RUNS__: JSON.stringify(Number(process.env.RUNS) || 12),
    },
    resolve: { alias: { marked: require.resolve('marked') } },
    build: { outDir: dist, emptyOutDir: true, target: 'es2022', rollupOptions: { input: join(here, page) } },
  });
  server = await serve(dist);
  const port = 20000 + Math.floor(Math.random() * 20000);
  // The web view composites as the program's does, unless COMPOSITING=0 asks for the end-to-end
  // tests' setting.
  const env = { ...process.env };
  if (process.env.COMPOSITING === '0') env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
  else delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
  driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore', env });
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url, driverProcess);
  driver = await new Builder()
    .usingServer(url)
    .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] } })
    .build();
  await driver.manage().setTimeouts({ script: 600_000 });
  await driver.get(`http://127.0.0.1:${server.address().port}/${page}${hash}`);
  await driver.wait(() => driver.executeScript('return typeof window.runPageBenchmarks === "function"'), 30_000);
  pageProcess = webProcessOf(driverProcess.pid);
  const parts = await driver.executeScript('return window.pageBenchmarkParts ?? null');
  const run = (part) =>
    driver.executeAsyncScript(
      'const [part, done] = arguments; window.runPageBenchmarks(part ?? undefined).then(done, (e) => done({ error: String(e) }));',
      part ?? null,
    );
  console.log(`page benchmarks in WebKitGTK (${cpus().length} CPUs, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}), times in ms:`);
  if (!parts) {
    console.log(JSON.stringify(await run(), null, 2));
  } else {
    // Part by part, with the web process's processor time around each: on a busy machine the
    // wall-clock figures stretch with the wait for a core, the processor time much less.
    const webProcess = pageProcess;
    for (const part of parts) {
      const before = processorMs(webProcess);
      const figures = await run(part);
      const spent = processorMs(webProcess) - before;
      figures['web process main thread processor time per run'] = +(spent / figures.runs).toFixed(1);
      console.log(JSON.stringify(figures, null, 2));
    }
  }
} finally {
  await driver?.quit().catch(() => {});
  driverProcess?.kill();
  server?.close();
  rmSync(dist, { recursive: true, force: true });
  if (baseline) rmSync(baseline.tree, { recursive: true, force: true });
}
