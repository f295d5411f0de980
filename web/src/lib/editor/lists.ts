// List indentation with Tab and Shift-Tab in Markdown: an item moves with its whole block (its
// continuation lines and sub-items) under the previous sibling's text, or back out one level.

import type { ChangeSpec, EditorState, StateCommand, Text } from '@codemirror/state';

const LIST_ITEM = /^(\s*)([-*+]|(\d+)[.)])(\s+)/;

interface ListItem {
  line: number;
  indent: number;
  /** Column where the item's text starts. */
  content: number;
  ordered: boolean;
  /** Digits of an ordered marker, with their column. */
  digits?: { column: number; text: string };
}

function listItem(doc: Text, lineNumber: number): ListItem | null {
  const match = LIST_ITEM.exec(doc.line(lineNumber).text);
  if (!match) return null;
  const [, indent, marker, digits, gap] = match;
  return {
    line: lineNumber,
    indent: indent.length,
    content: indent.length + marker.length + gap.length,
    ordered: digits !== undefined,
    digits: digits === undefined ? undefined : { column: indent.length, text: digits },
  };
}

function isBlank(text: string): boolean {
  return text.trim() === '';
}

function leadingWhitespace(text: string): number {
  return /^\s*/.exec(text)![0].length;
}

/** The last line of the item's block: the item and every deeper or blank line after it. */
function blockEnd(doc: Text, item: ListItem): number {
  let last = item.line;
  for (let n = item.line + 1; n <= doc.lines; n++) {
    const text = doc.line(n).text;
    if (isBlank(text)) continue;
    if (leadingWhitespace(text) <= item.indent) break;
    last = n;
  }
  return last;
}

/** The nearest item above the line whose indent is at most `maxIndent`, if the list reaches it. */
function itemAbove(doc: Text, lineNumber: number, maxIndent: number): ListItem | null {
  for (let n = lineNumber - 1; n >= 1; n--) {
    const text = doc.line(n).text;
    if (isBlank(text)) continue;
    const item = listItem(doc, n);
    if (item && item.indent <= maxIndent) return item;
    if (!item && leadingWhitespace(text) === 0) return null;
  }
  return null;
}

/** The list items that the selection touches, each once, with the last line of its block. */
function selectedItems(state: EditorState): { item: ListItem; end: number }[] {
  const doc = state.doc;
  const items: { item: ListItem; end: number }[] = [];
  let covered = 0;
  for (const range of state.selection.ranges) {
    const last = doc.lineAt(range.to).number;
    let n = Math.max(doc.lineAt(range.from).number, covered + 1);
    while (n <= last) {
      const item = listItem(doc, n);
      if (item) {
        const end = blockEnd(doc, item);
        items.push({ item, end });
        covered = end;
        n = end + 1;
      } else {
        covered = n;
        n++;
      }
    }
  }
  return items;
}

/** Changes that shift every non-blank line of the block by `shift` columns. */
function shiftBlock(doc: Text, first: number, last: number, shift: number): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  if (shift === 0) return changes;
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    if (isBlank(line.text)) continue;
    if (shift > 0) changes.push({ from: line.from, insert: ' '.repeat(shift) });
    else {
      const removed = Math.min(-shift, leadingWhitespace(line.text));
      if (removed > 0) changes.push({ from: line.from, to: line.from + removed });
    }
  }
  return changes;
}

function hasDeeperItemBetween(doc: Text, sibling: ListItem, item: ListItem): boolean {
  for (let n = sibling.line + 1; n < item.line; n++) {
    const between = listItem(doc, n);
    if (between && between.indent > sibling.indent) return true;
  }
  return false;
}

function listCommand(
  plan: (doc: Text, item: ListItem, end: number) => ChangeSpec[],
  userEvent: string,
): StateCommand {
  return ({ state, dispatch }) => {
    const items = selectedItems(state);
    if (items.length === 0) return false;
    const changes = items.flatMap(({ item, end }) => plan(state.doc, item, end));
    if (changes.length > 0) dispatch(state.update({ changes, scrollIntoView: true, userEvent }));
    return true;
  };
}

/** Tab: moves each selected item under its previous sibling's text (a new sublist starts at 1). */
export const indentListItems: StateCommand = listCommand((doc, item, end) => {
  const sibling = itemAbove(doc, item.line, item.indent);
  if (!sibling || sibling.indent !== item.indent) return [];
  const changes = shiftBlock(doc, item.line, end, sibling.content - item.indent);
  if (item.ordered && item.digits && !hasDeeperItemBetween(doc, sibling, item)) {
    const from = doc.line(item.line).from + item.digits.column;
    changes.push({ from, to: from + item.digits.text.length, insert: '1' });
  }
  return changes;
}, 'input.indent');

/** Shift-Tab: moves each selected item out to the indent of the item it belongs under. */
export const outdentListItems: StateCommand = listCommand((doc, item, end) => {
  if (item.indent === 0) return [];
  const parent = itemAbove(doc, item.line, item.indent - 1);
  return shiftBlock(doc, item.line, end, (parent?.indent ?? 0) - item.indent);
}, 'delete.dedent');
