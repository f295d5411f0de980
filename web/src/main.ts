import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { reportFramePainted } from './frame-sketch';
import { installIdleCallbacks } from './lib/idle-callbacks';
import { loadAreas } from './area-loading';

// Before the areas' chunk, whose editor looks for idle callbacks when it loads.
installIdleCallbacks();

const target = document.getElementById('app')!;
const app = mount(App, { target });
performance.mark('sorvane:frame-mounted');
// The program paints the frame until this one is on the screen, and keeps its sketch for the
// next start.
reportFramePainted(target);

// The areas (areas.ts) are a chunk of their own that the main component's start-up waits for.
// They load once the frame has painted, so parsing them never holds up the first paint; a
// hidden window, which gets no animation frames, loads them on the timer.
let loading = false;
const loadAfterPaint = () => {
  if (loading) return;
  loading = true;
  loadAreas(import('./areas'));
};
requestAnimationFrame(() => setTimeout(loadAfterPaint));
setTimeout(loadAfterPaint, 100);

export default app;
