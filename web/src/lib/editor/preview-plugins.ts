// The plugins of the preview's parser: math, and the scientific constructs numbered inside the
// math plugin's equation scope. Every parser gets a set of its own, since the plugins keep the
// scopes of that parser's renders.

import type { MarkdownPlugins } from '../document/markdown';
import { scientificPlugin } from '../document/science/plugin';
import { previewMathPlugin } from './math/preview-plugin';

/** A fresh set of the preview's plugins, for one parser. */
export function previewPlugins(): MarkdownPlugins {
  const math = previewMathPlugin();
  return { math, scientific: scientificPlugin(math.scope) };
}
