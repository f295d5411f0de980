import { EditorState, type ChangeSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { DocumentText } from './document-text';

const start = 'First line\nsecond line\n\nA paragraph with $x$ in it.\nLast';

describe('DocumentText', () => {
  // Each case: the edits (a transaction each), and after which of them the text is read.
  it.each<[string, ChangeSpec[], number[]]>([
    ['a letter typed in the middle', [{ from: 14, insert: 'x' }], [0]],
    ['letters typed one by one, each read', [{ from: 14, insert: 'x' }, { from: 15, insert: 'y' }, { from: 16, insert: '\n' }], [0, 1, 2]],
    ['letters typed and read only after the last', [{ from: 14, insert: 'x' }, { from: 15, insert: 'y' }, { from: 0, insert: '# ' }], [2]],
    ['a deletion across lines', [{ from: 5, to: 30 }], [0]],
    ['a replacement at both ends in one transaction', [[{ from: 0, to: 5, insert: 'Top' }, { from: start.length - 4, to: start.length, insert: 'End\r\nmore' }]], [0]],
    ['a paste of many lines at the start', [{ from: 0, insert: 'one\ntwo\n\nthree\n'.repeat(50) }], [0]],
    ['everything removed, then typed again', [{ from: 0, to: start.length }, { from: 0, insert: 'new' }], [0, 1]],
  ])('answers what the document answers after %s', (_what, edits, reads) => {
    const texts = new DocumentText();
    let state = EditorState.create({ doc: start });
    expect(texts.textOf(state.doc)).toBe(start);
    edits.forEach((changes, i) => {
      const tr = state.update({ changes });
      texts.follow(state.doc, tr.state.doc, tr.changes);
      state = tr.state;
      if (reads.includes(i)) expect(texts.textOf(state.doc)).toBe(state.doc.toString());
    });
  });

  it('answers an earlier document, and one it did not follow, as the document does', () => {
    const texts = new DocumentText();
    const first = EditorState.create({ doc: start });
    texts.textOf(first.doc);
    const typed = first.update({ changes: { from: 3, insert: 'abc' } });
    texts.follow(first.doc, typed.state.doc, typed.changes);
    const more = typed.state.update({ changes: { from: 0, to: 2 } });
    texts.follow(typed.state.doc, more.state.doc, more.changes);
    expect(texts.textOf(typed.state.doc)).toBe(typed.state.doc.toString());
    expect(texts.textOf(more.state.doc)).toBe(more.state.doc.toString());
    // Another state (a tab switched to) and a change of it that was followed.
    const other = EditorState.create({ doc: 'Other\ntext' });
    const edited = other.update({ changes: { from: 5, insert: '!' } });
    texts.follow(other.doc, edited.state.doc, edited.changes);
    expect(texts.textOf(edited.state.doc)).toBe('Other!\ntext');
  });
});
