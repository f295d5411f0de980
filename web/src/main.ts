import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { loadAreas } from './lib/shell/areas';

// index.html draws the window's frame; the live frame takes its place once that has painted, so
// building it (and laying it out) never holds up the first paint. A hidden window, which gets
// no animation frames, goes on by the timers.
let frameMounted = false;
const mountFrame = () => {
  if (frameMounted) return;
  frameMounted = true;
  document.querySelector('.boot-frame')?.remove();
  mount(App, { target: document.getElementById('app')! });
  performance.mark('sorvane:frame-mounted');
  requestAnimationFrame(() => setTimeout(loadAfterPaint));
  setTimeout(loadAfterPaint, 100);
};

// The areas (areas.ts) are a chunk of their own that the main component's start-up waits for.
// They load once the live frame has painted, so parsing them never holds it up.
let loading = false;
const loadAfterPaint = () => {
  if (loading) return;
  loading = true;
  loadAreas(import('./areas'));
};

requestAnimationFrame(() => setTimeout(mountFrame));
setTimeout(mountFrame, 100);
