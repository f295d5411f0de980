import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { mathJaxAssets } from './vite/mathjax-assets.ts';

// The page is served from assets embedded in the executable, by URL path, on our own scheme.
export default defineConfig({
  plugins: [svelte(), mathJaxAssets()],
  base: '/',
  server: {
    fs: { allow: ['..'] },
  },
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
    benchmark: {
      include: ['bench/page/**/*.bench.ts'],
    },
  },
});
