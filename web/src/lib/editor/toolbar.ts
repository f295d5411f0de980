// The formatting toolbar shown above the editor in Markdown mode: three groups of buttons, each
// running a command on the view.

import type { EditorView } from '@codemirror/view';
import {
  BULLET_PATTERN,
  ORDERED_PATTERN,
  QUOTE_PATTERN,
  insertLink,
  setHeadingLevel,
  toggleWrap,
  togglePrefix,
} from './formatting';

/** One toolbar button: a text label or the inner markup of a 24 x 24 SVG icon. */
export interface ToolbarEntry {
  id: string;
  title: string;
  label?: string;
  icon?: string;
  className?: string;
  run: (view: EditorView) => boolean;
}

const ICONS = {
  bullet:
    '<circle cx="5" cy="6" r="1.5"/><circle cx="5" cy="12" r="1.5"/><circle cx="5" cy="18" r="1.5"/>' +
    '<path d="M10 6h10M10 12h10M10 18h10" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>',
  ordered:
    '<text x="2" y="8" font-size="6" font-family="sans-serif">1</text><text x="2" y="14" font-size="6" font-family="sans-serif">2</text>' +
    '<text x="2" y="20" font-size="6" font-family="sans-serif">3</text>' +
    '<path d="M10 6h10M10 12h10M10 18h10" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>',
  quote:
    '<path d="M6 17c-1.7 0-3-1.3-3-3 0-3.3 2-6.3 5-8l1 1.5C7.3 8.7 6.5 10 6.2 11H7a3 3 0 0 1 0 6H6zm10 0c-1.7 0-3-1.3-3-3 0-3.3 2-6.3 5-8l1 1.5c-1.7 1.2-2.5 2.5-2.8 3.5H17a3 3 0 0 1 0 6h-1z"/>',
  code: '<path d="M9 7l-5 5 5 5M15 7l5 5-5 5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>',
  link:
    '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1.2 1.2M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.2-1.2" ' +
    'fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>',
};

/** The toolbar's three groups, in order. */
export const editorToolbar: ToolbarEntry[][] = [
  [
    { id: 'h1', label: 'H1', title: 'Heading 1', run: (view) => setHeadingLevel(view, 1) },
    { id: 'h2', label: 'H2', title: 'Heading 2', run: (view) => setHeadingLevel(view, 2) },
    { id: 'h3', label: 'H3', title: 'Heading 3', run: (view) => setHeadingLevel(view, 3) },
  ],
  [
    { id: 'bold', label: 'B', className: 'fmt-bold', title: 'Bold · Cmd/Ctrl+B', run: (view) => toggleWrap(view, '**') },
    { id: 'italic', label: 'I', className: 'fmt-italic', title: 'Italic · Cmd/Ctrl+I', run: (view) => toggleWrap(view, '*') },
    {
      id: 'underline',
      label: 'U',
      className: 'fmt-underline',
      title: 'Underline · Cmd/Ctrl+U',
      run: (view) => toggleWrap(view, '<u>', '</u>'),
    },
  ],
  [
    { id: 'bullet', icon: ICONS.bullet, title: 'Bulleted list', run: (view) => togglePrefix(view, () => '- ', BULLET_PATTERN) },
    {
      id: 'ordered',
      icon: ICONS.ordered,
      title: 'Numbered list',
      run: (view) => togglePrefix(view, (n) => `${n}. `, ORDERED_PATTERN),
    },
    { id: 'quote', icon: ICONS.quote, title: 'Blockquote', run: (view) => togglePrefix(view, () => '> ', QUOTE_PATTERN) },
    { id: 'code', icon: ICONS.code, title: 'Inline code', run: (view) => toggleWrap(view, '`') },
    { id: 'link', icon: ICONS.link, title: 'Link · Cmd/Ctrl+K', run: insertLink },
  ],
];
