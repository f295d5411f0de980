import { mount } from 'svelte';
import './app.css';
import './lib/editor/editor.css';
// The math and scientific areas register their Markdown extensions on load.
import './lib/editor/math/plugin';
import './lib/editor/science/plugin';
// The editor area fills the live preview's equations and diagrams after each render.
import './lib/editor/page-hooks';
// The explorer fills the side panel and provides the library and folder hooks.
import './lib/library/page_explorer';
import App from './App.svelte';
import { installImageRegistryHooks } from './lib/images/hooks';

installImageRegistryHooks();

const app = mount(App, { target: document.getElementById('app')! });

export default app;
