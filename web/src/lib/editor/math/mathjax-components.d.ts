// MathJax's component scripts, served by the page beneath /mathjax/ (vite/mathjax-assets.ts) and
// imported by the typesetting worker for what they do: each registers itself with the global
// MathJax object.
declare module '/mathjax/*';
