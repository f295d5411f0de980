import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { mathJaxAssets } from './vite/mathjax-assets';

// The page is served from assets embedded in the executable, by URL path, on our own scheme.
export default defineConfig({
  plugins: [svelte(), mathJaxAssets()],
  base: '/',
  // Component tests mount the browser build of Svelte, not its server build.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  server: {
    fs: { allow: ['..'] },
  },
  // The diagram frame's script is built as a module of its own (diagrams.ts), and the library it
  // holds loads each kind of diagram as a chunk on demand.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // Loading MathJax or CodeMirror into jsdom takes seconds when every suite runs at once.
    testTimeout: 20_000,
    benchmark: {
      include: ['bench/page/**/*.bench.ts'],
    },
  },
});
