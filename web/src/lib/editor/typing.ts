// The one correction of typing in Markdown that the editor's own continuation makes necessary.
//
// Enter inside a fenced code block keeps the indentation of the code line above, so a closing
// fence typed there starts with four or more spaces and is code rather than the end of the
// block. When the backticks typed on a line of only white space inside an open block are enough
// to close it, the line takes the opening fence's indentation. Everything else stays exactly as
// typed: a list marker typed after the one Enter wrote is the writer's own ("- - -" is a
// thematic break, "2. 3." a number the writer chose to keep).

import type { EditorState } from '@codemirror/state';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

const FENCE_LINE = /^( {0,3})(`{3,}|~{3,})(.*)$/;

/** The open fenced block that a line lies in: its fence's indentation, character and length. */
function openFenceAt(state: EditorState, lineNumber: number): { indent: string; char: string; length: number } | null {
  let open: { indent: string; char: string; length: number } | null = null;
  for (let n = 1; n < lineNumber; n++) {
    const text = state.doc.line(n).text;
    const fence = FENCE_LINE.exec(text);
    if (!fence) continue;
    const [, indent, marks, rest] = fence;
    if (open === null) {
      // A backtick fence's info string holds no backtick.
      if (marks[0] === '`' && rest.includes('`')) continue;
      open = { indent, char: marks[0], length: marks.length };
    } else if (marks[0] === open.char && marks.length >= open.length && rest.trim() === '') {
      open = null;
    }
  }
  return open;
}

function closingFence(view: EditorView, from: number, to: number, text: string): boolean {
  if (!/^[`~]+$/.test(text)) return false;
  const { state } = view;
  const line = state.doc.lineAt(from);
  const before = line.text.slice(0, from - line.from);
  const after = line.text.slice(to - line.from);
  const typed = /^([ \t]+)([`~]*)$/.exec(before + text);
  if (!typed || after.trim() !== '') return false;
  const marks = typed[2];
  if (marks.length < 3 || new Set(marks).size !== 1) return false;
  // Up to three spaces still close the block; the fix is for the indentation Enter carried over.
  if (typed[1].replace(/\t/g, '    ').length <= 3) return false;
  const open = openFenceAt(state, line.number);
  if (!open || open.char !== marks[0] || marks.length < open.length) return false;
  const insert = open.indent + marks;
  view.dispatch({
    changes: { from: line.from, to, insert },
    selection: EditorSelection.cursor(line.from + insert.length),
    userEvent: 'input.type',
    scrollIntoView: true,
  });
  return true;
}

/** The typing correction of Markdown mode. */
export const markdownTyping = EditorView.inputHandler.of((view, from, to, text) => closingFence(view, from, to, text));
