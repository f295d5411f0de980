// The page's own side of a keystroke, read through WebKit's remote inspector while the program
// runs without a driver (bench/app/peer_idle.py --page-clock starts it with
// WEBKIT_INSPECTOR_HTTP_SERVER): `install PORT` puts a recorder in the page that notes, per
// keydown, when it arrived and when the frame that shows it had been painted; `read PORT` prints
// those as JSON, in milliseconds of the wall clock (performance.timeOrigin + performance.now()),
// which the benchmark's own clock shares; each record also holds the page's last change before
// the frame (workEnd: where the keystroke's own work ended). `steps PORT` prints the page's own
// step timings (lib/timings.ts); `profile PORT SECONDS` samples the page's script (WebKit's
// sampling profiler; PROFILE_RAW keeps every stack) and prints the functions most often on it.
// PAGE_EVAL runs a script in the page with `install`: a variant to compare beside the build.
import { writeFileSync } from 'node:fs';
import { connectInspector } from './inspector.mjs';

const RECORDER = `(() => {
  if (window.__keyClock) return true;
  const records = (window.__keyClock = []);
  const wall = () => performance.timeOrigin + performance.now();
  const channel = new MessageChannel();
  let waiting = [];
  channel.port1.onmessage = () => {
    const at = wall();
    for (const record of waiting.splice(0)) record.painted = at;
  };
  // The page's last change before the frame: where the keystroke's own work ended.
  let open = null;
  new MutationObserver(() => {
    if (open && open.frame === null) open.workEnd = wall();
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener('keydown', () => {
    const record = { keydown: wall(), workEnd: null, frame: null, painted: null };
    open = record;
    records.push(record);
    // The frame after the keystroke's work; the message after it comes once that frame is painted.
    requestAnimationFrame(() => {
      record.frame = wall();
      waiting.push(record);
      channel.port2.postMessage(null);
    });
  }, true);
  return true;
})()`;

const [verb, port, seconds] = process.argv.slice(2);
const inspector = connectInspector(Number(port));
try {
  if (verb === 'timeline') {
    // WebKit's own timeline of the page over `seconds`: per kind of record, how many and their
    // time, nested as WebKit nests them (a rendering frame holds its layout and paint).
    const totals = {};
    const visit = (record, path) => {
      const key = path ? `${path} > ${record.type}` : record.type;
      const entry = (totals[key] ??= { count: 0, ms: 0 });
      entry.count += 1;
      entry.ms += ((record.endTime ?? record.startTime) - record.startTime) * 1000;
      for (const child of record.children ?? []) visit(child, key);
    };
    const frames = [];
    inspector.listen((event) => {
      if (event.method !== 'Timeline.eventRecorded') return;
      const record = event.params.record;
      visit(record, '');
      if (process.env.PAGE_TIMELINE_RAW && frames.length < 400) frames.push(record);
    });
    await inspector.send('Timeline.enable').catch(() => {});
    await inspector.send('Timeline.start', {});
    await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
    await inspector.send('Timeline.stop');
    await new Promise((r) => setTimeout(r, 500));
    if (process.env.PAGE_TIMELINE_RAW) writeFileSync(process.env.PAGE_TIMELINE_RAW, JSON.stringify(frames));
    console.log(JSON.stringify(totals));
    process.exit(0);
  }
  if (verb === 'profile') {
    // The page's script, sampled over `seconds`: per function, the samples at the top of the
    // stack (self) and anywhere in it (total), in stacks that hold FILTER when it is set.
    let samples = null;
    inspector.listen((event) => {
      if (event.method === 'ScriptProfiler.trackingComplete') samples = event.params.samples;
    });
    await inspector.send('ScriptProfiler.startTracking', { includeSamples: true });
    await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
    await inspector.send('ScriptProfiler.stopTracking');
    for (let i = 0; i < 100 && !samples; i++) await new Promise((r) => setTimeout(r, 100));
    const self = {};
    const total = {};
    const name = (f) => `${f.name || '(anonymous)'} ${String(f.url).split('/').pop()}:${f.line}:${f.column}`;
    let kept = 0;
    for (const trace of samples?.stackTraces ?? []) {
      const frames = trace.stackFrames.map(name);
      if (process.env.FILTER && !frames.some((f) => f.includes(process.env.FILTER))) continue;
      kept++;
      if (frames[0]) self[frames[0]] = (self[frames[0]] ?? 0) + 1;
      for (const f of new Set(frames)) total[f] = (total[f] ?? 0) + 1;
    }
    if (process.env.PROFILE_RAW) writeFileSync(process.env.PROFILE_RAW, JSON.stringify(samples));
    const top = (table) => Object.entries(table).sort((a, b) => b[1] - a[1]).slice(0, 45);
    console.log(JSON.stringify({ samples: samples?.stackTraces?.length ?? 0, kept, self: top(self), total: top(total) }));
    process.exit(0);
  }
  // PAGE_EVAL: a script run in the page with the recorder (a variant to compare beside the program as built).
  const expression =
    verb === 'install' ? RECORDER + (process.env.PAGE_EVAL ? `;(() => { ${process.env.PAGE_EVAL} })()` : '') : verb === 'steps' ? 'JSON.stringify(window.__sorvaneTimings || {})' : 'JSON.stringify(window.__keyClock || [])';
  const answer = await inspector.send('Runtime.evaluate', { expression, returnByValue: true });
  if (answer.wasThrown) throw new Error(JSON.stringify(answer.result));
  if (verb === 'read' || verb === 'steps') console.log(answer.result.value);
} finally {
  inspector.close();
}
