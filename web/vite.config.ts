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
    // jsdom's first stylesheet and first sanitized document take seconds on a busy machine; a
    // test is never timed, so its limit only has to catch a hang.
    testTimeout: 30_000,
    benchmark: {
      include: ['bench/page/**/*.bench.ts'],
    },
  },
});
