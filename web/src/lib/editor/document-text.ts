// The editor's document as one string, for each change. CodeMirror builds a document's string
// from its lines anew, a piece per line; a long document's next string is made instead from the
// last one built and the changes made since, so a keystroke costs one copy of the text.

import type { ChangeSet, Text } from '@codemirror/state';

/** The strings of one editor's documents, each spliced from the last one built where it can be. */
export class DocumentText {
  private built: { doc: Text; text: string } | null = null;
  // The document the changes since the built one lead to, and those changes.
  private since: { doc: Text; changes: ChangeSet } | null = null;

  /** Follows a change of the document from `before` to `after` (a transaction's). */
  follow(before: Text, after: Text, changes: ChangeSet): void {
    if (this.since?.doc === before) this.since = { doc: after, changes: this.since.changes.compose(changes) };
    else if (this.built?.doc === before) this.since = { doc: after, changes };
    else this.since = null;
  }

  /** The whole text of `doc`, as `doc.toString()` answers it. */
  textOf(doc: Text): string {
    if (this.built?.doc === doc) return this.built.text;
    const text = this.built && this.since?.doc === doc ? applyChanges(this.built.text, this.since.changes) : doc.toString();
    this.built = { doc, text };
    this.since = null;
    return text;
  }
}

function applyChanges(text: string, changes: ChangeSet): string {
  let result = '';
  let at = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    result += text.slice(at, fromA) + inserted.toString();
    at = toA;
  });
  return result + text.slice(at);
}
