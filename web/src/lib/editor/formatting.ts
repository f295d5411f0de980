// The formatting commands of the toolbar and the key bindings. Each works on the main selection,
// answers true (handled), scrolls the result into view and gives the editor focus.

import { EditorSelection, type ChangeSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

/**
 * Applies a format edit: one transaction with the changes, the main selection mapped through them
 * (both ends pushed past text inserted at their position) and other ranges dropped.
 */
export function applyFormatChanges(view: EditorView, changes: readonly ChangeSpec[]): void {
  if (changes.length === 0) return;
  const state = view.state;
  const changeSet = state.changes(changes as ChangeSpec[]);
  const main = state.selection.main;
  view.dispatch({
    changes: changeSet,
    selection: EditorSelection.single(changeSet.mapPos(main.anchor, 1), changeSet.mapPos(main.head, 1)),
    scrollIntoView: true,
  });
  view.focus();
}

/** Wraps the main selection in the markers, or unwraps it when it is already wrapped. */
export function toggleWrap(view: EditorView, open: string, close: string = open): boolean {
  const { from, to } = view.state.selection.main;
  const text = view.state.sliceDoc(from, to);
  if (text.length >= open.length + close.length && text.startsWith(open) && text.endsWith(close)) {
    const inner = text.slice(open.length, text.length - close.length);
    view.dispatch({
      changes: { from, to, insert: inner },
      selection: EditorSelection.single(from, from + inner.length),
      scrollIntoView: true,
    });
  } else {
    const start = from + open.length;
    view.dispatch({
      changes: { from, to, insert: open + text + close },
      selection: text === '' ? EditorSelection.cursor(start) : EditorSelection.single(start, start + text.length),
      scrollIntoView: true,
    });
  }
  view.focus();
  return true;
}

function selectedLines(view: EditorView): { from: number; text: string }[] {
  const { doc, selection } = view.state;
  const first = doc.lineAt(selection.main.from).number;
  const last = doc.lineAt(selection.main.to).number;
  const lines = [];
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    lines.push({ from: line.from, text: line.text });
  }
  return lines;
}

/**
 * Adds the prefix (numbered per processed line from 1) to the selected lines, replacing an existing
 * marker that the pattern matches; removes the markers instead when every non-blank line has one.
 * The pattern must be anchored at the line start.
 */
export function togglePrefix(view: EditorView, prefix: (n: number) => string, pattern: RegExp): boolean {
  const lines = selectedLines(view);
  const processed = lines.length > 1 ? lines.filter((line) => line.text.trim() !== '') : lines;
  const judged = lines.filter((line) => line.text.trim() !== '');
  const removing = judged.length > 0 && judged.every((line) => pattern.test(line.text));
  const changes = processed.map((line, index) => {
    const match = pattern.exec(line.text);
    const markerLength = match && match.index === 0 ? match[0].length : 0;
    return {
      from: line.from,
      to: line.from + markerLength,
      insert: removing ? '' : prefix(index + 1),
    };
  });
  applyFormatChanges(
    view,
    changes.filter((change) => change.to > change.from || change.insert !== ''),
  );
  return true;
}

const HEADING_MARKER = /^(#{1,6})\s+/;

/** Makes every selected line a heading of the level, or plain text when it already is one. */
export function setHeadingLevel(view: EditorView, level: number): boolean {
  const changes = selectedLines(view).map((line) => {
    const match = HEADING_MARKER.exec(line.text);
    const current = match ? match[1].length : 0;
    const markerLength = match ? match[0].length : 0;
    return {
      from: line.from,
      to: line.from + markerLength,
      insert: current === level ? '' : '#'.repeat(level) + ' ',
    };
  });
  applyFormatChanges(view, changes.filter((change) => change.to > change.from || change.insert !== ''));
  return true;
}

const LINK_TARGET = 'https://';

/** Replaces the selection by a link to "https://" with that address selected for typing over. */
export function insertLink(view: EditorView): boolean {
  const { from, to } = view.state.selection.main;
  const label = from === to ? 'link text' : view.state.sliceDoc(from, to);
  const insert = `[${label}](${LINK_TARGET})`;
  const targetStart = from + label.length + 3;
  view.dispatch({
    changes: { from, to, insert },
    selection: EditorSelection.single(targetStart, targetStart + LINK_TARGET.length),
    scrollIntoView: true,
  });
  view.focus();
  return true;
}

/** Line markers of the list and quote buttons, anchored at the line start. */
export const BULLET_PATTERN = /^[ \t]*[-*+][ \t]+/;
export const ORDERED_PATTERN = /^[ \t]*\d+\.[ \t]+/;
export const QUOTE_PATTERN = /^> ?/;
