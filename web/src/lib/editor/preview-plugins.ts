// The plugins of the preview's parser: math, and the scientific constructs numbered inside the
// math plugin's equation scope. Every parser gets a set of its own, since the plugins keep the
// scopes of that parser's renders.

import type { MarkdownPlugins } from './markdown';
import { mathPlugin } from './math/plugin';
import { scientificPlugin } from './science/plugin';

/** A fresh set of the preview's plugins, for one parser. */
export function previewPlugins(): MarkdownPlugins {
  const math = mathPlugin();
  return { math, scientific: scientificPlugin(math.scope) };
}
