import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { installImageRegistryHooks } from './lib/images/hooks';

installImageRegistryHooks();

const app = mount(App, { target: document.getElementById('app')! });

export default app;
