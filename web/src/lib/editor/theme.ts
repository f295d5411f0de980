// How the editor looks in each theme, and the colours of LaTeX source.

import { HighlightStyle } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import type { Extension } from '@codemirror/state';

const EDITOR_FONT = 'ui-monospace, "SFMono-Regular", Menlo, Consolas, monospace';

function buildTheme(dark: boolean): Extension {
  const text = dark ? '#EEF2F6' : '#2B2722';
  const caret = dark ? '#FFB03A' : '#B3630A';
  return EditorView.theme(
    {
      '&': { height: '100%', fontSize: '13.5px', backgroundColor: 'transparent', color: text },
      '.cm-scroller': { fontFamily: EDITOR_FONT, lineHeight: '1.7', overflowY: 'auto', overflowX: 'hidden' },
      '&.cm-focused': { outline: 'none' },
      '.cm-gutters': { backgroundColor: 'transparent', border: 'none', color: 'rgba(134,149,164,.6)' },
      '.cm-content': { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere', caretColor: caret },
      '.cm-line': { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere', padding: '0 4px' },
      '&.cm-focused .cm-cursor': { borderLeftColor: caret },
    },
    { dark },
  );
}

const THEMES = { dark: buildTheme(true), light: buildTheme(false) };

/** The editor theme for the dark or light page. */
export function editorTheme(dark: boolean): Extension {
  return dark ? THEMES.dark : THEMES.light;
}

/** Colours of LaTeX source, the same in both themes. */
export const latexHighlightStyle = HighlightStyle.define([
  { tag: [tags.tagName, tags.keyword], color: '#FFB03A' },
  { tag: tags.comment, color: '#8695A4', fontStyle: 'italic' },
  { tag: [tags.bracket, tags.atom], color: '#8695A4' },
  { tag: [tags.string, tags.number], color: '#4C89AE' },
]);
