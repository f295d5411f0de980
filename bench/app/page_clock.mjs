// The page's own side of a keystroke, read through WebKit's remote inspector while the program
// runs without a driver (bench/app/peer_idle.py --page-clock starts it with
// WEBKIT_INSPECTOR_HTTP_SERVER): `install PORT` puts a recorder in the page that notes, per
// keydown, when it arrived and when the frame that shows it had been painted; `read PORT` prints
// those as JSON, in milliseconds of the wall clock (performance.timeOrigin + performance.now()),
// which the benchmark's own clock shares.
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
  window.addEventListener('keydown', () => {
    const record = { keydown: wall(), frame: null, painted: null };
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
  const expression = verb === 'install' ? RECORDER : 'JSON.stringify(window.__keyClock || [])';
  const answer = await inspector.send('Runtime.evaluate', { expression, returnByValue: true });
  if (answer.wasThrown) throw new Error(JSON.stringify(answer.result));
  if (verb === 'read') console.log(answer.result.value);
} finally {
  inspector.close();
}
