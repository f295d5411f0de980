// The areas that fill the frame: the editor and its live preview (with the math and scientific
// extensions and the preview's hooks), the explorer and the image registry. They hold the page's
// heavy libraries (CodeMirror, highlight.js, marked, DOMPurify), so the frame paints without
// them; main.ts loads this module as its own chunk and the main component's start-up waits for
// it before its first step, so every hook and renderer it calls is registered by then.
//
// An area that registers hooks or fills frame slots is imported here, not from main.ts, unless
// the frame cannot paint without it.

import './lib/editor/editor.css';
import './lib/editor/math/plugin';
import './lib/editor/science/plugin';
import './lib/editor/page-hooks';
import './lib/library/page_explorer';
import { installImageRegistryHooks } from './lib/images/hooks';

installImageRegistryHooks();

export { codeHighlightCss } from './lib/editor/highlight';
export { coalescePerFrame } from './lib/editor/hydration';
export { renderPreviewHtml } from './lib/editor/preview';
export { showPreviewHtml } from './lib/editor/preview-body';
export { goToSource, handlePreviewLinkClick, linkScrolling, sourceWordAt } from './lib/editor/preview-links';
export { default as EditorToolbar } from './lib/editor/EditorToolbar.svelte';
export { applyEditorTheme, editorView, mountEditor, remeasureEditor } from './lib/shell/editor_host';
