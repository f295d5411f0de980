/** The digest of the MathJax files the page serves (set at build time by vite/mathjax-assets.ts). */
declare const __MATHJAX_FILES__: string;
