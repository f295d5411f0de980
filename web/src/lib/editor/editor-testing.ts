// Shared by the editor's tests: views for tests, and a warm-up for jsdom.

import { beforeAll } from 'vitest';
import { createEditor, type EditorCallbacks, type EditorMode } from './editor';

/** A view on a detached element, with callbacks that do nothing unless given. */
export function testEditor(doc: string, callbacks: Partial<EditorCallbacks> = {}, mode: EditorMode = 'markdown') {
  const parent = document.createElement('div');
  document.body.append(parent);
  return createEditor(parent, doc, { onDocumentChange: () => {}, onWritingActivity: () => {}, ...callbacks }, true, mode);
}

/**
 * The first view mounts CodeMirror's stylesheets, which jsdom parses slowly (most of a second,
 * far more on a busy machine); doing it once before the tests keeps that out of their time limit.
 */
export function warmUpEditor(): void {
  beforeAll(() => testEditor('').destroy(), 60_000);
}
