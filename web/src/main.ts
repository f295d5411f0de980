import { mount } from 'svelte';
import './app.css';
// The math and scientific areas register their Markdown extensions on load.
import './lib/editor/math/plugin';
import './lib/editor/science/plugin';
import App from './App.svelte';
import { installImageRegistryHooks } from './lib/images/hooks';

installImageRegistryHooks();

const app = mount(App, { target: document.getElementById('app')! });

export default app;
