// The areas that fill the frame: the editor and its live preview (with the math and scientific
// extensions), the explorer, the clone dialog, the image registry, the exports, the writing
// statistics and their backups, the grammar model, git and publishing. They hold the page's heavy libraries
// (CodeMirror, highlight.js, marked, DOMPurify), so the frame paints without them; main.ts loads
// this module as its own chunk, and the main component assembles the
// page with it before the first start-up step.
//
// A new area plugs in here: it is made on the page, handed the ports it needs, and provides its
// own port in place of its stand-in (lib/shell/page-ports.svelte.ts).

import './lib/editor/editor.css';
import { assembleBackups } from './lib/backups/area';
import { assembleClone } from './lib/clone/area';
import { assembleEditor, type EditorArea } from './lib/editor/area';
import { assembleExports } from './lib/export/area';
import { assembleGit } from './lib/git/area';
import { assembleGrammar } from './lib/grammar/area';
import { latexToMarkdown } from './lib/latex/importer';
import { imagesPort } from './lib/images/area';
import { assembleExplorer } from './lib/library/area';
import { assemblePublish } from './lib/publish/area';
import type { Page } from './lib/shell/page.svelte';
import { assembleStatistics } from './lib/statistics/area';

/** Assembles the areas of this chunk on the page; answers what the main component lays out. */
export function assembleAreas(page: Page): EditorArea {
  page.ports.provide('images', imagesPort());
  assembleExplorer(page);
  assembleExports(page);
  assembleStatistics(page);
  assembleBackups(page);
  assembleGrammar(page);
  assembleClone(page);
  assembleGit(page);
  assemblePublish(page);
  return assembleEditor(page, latexToMarkdown);
}
