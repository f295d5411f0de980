// The page's own side of a keystroke, read through WebKit's remote inspector while the program
// runs without a driver (bench/app/peer_idle.py --page-clock starts it with
// WEBKIT_INSPECTOR_HTTP_SERVER): `install PORT` puts a recorder in the page that notes, per
// keydown, when it arrived and when the frame that shows it had been painted; `read PORT` prints
// those as JSON, in milliseconds of the wall clock (performance.timeOrigin + performance.now()),
// which the benchmark's own clock shares.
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

const [verb, port] = process.argv.slice(2);
const inspector = connectInspector(Number(port));
try {
  const expression = verb === 'install' ? RECORDER : 'JSON.stringify(window.__keyClock || [])';
  const answer = await inspector.send('Runtime.evaluate', { expression, returnByValue: true });
  if (answer.wasThrown) throw new Error(JSON.stringify(answer.result));
  if (verb === 'read') console.log(answer.result.value);
} finally {
  inspector.close();
}
