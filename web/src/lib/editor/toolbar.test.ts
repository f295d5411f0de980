// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { testEditor, warmUpEditor } from './editor-testing';
import { editorToolbar } from './toolbar';

warmUpEditor();

describe('editorToolbar', () => {
  it('holds the three groups of buttons in order', () => {
    expect(editorToolbar.map((group) => group.map((entry) => entry.id))).toEqual([
      ['h1', 'h2', 'h3'],
      ['bold', 'italic', 'underline'],
      ['bullet', 'ordered', 'quote', 'code', 'link'],
    ]);
  });

  it.each([
    ['bold', 'word', '**word**'],
    ['h2', 'word', '## word'],
    ['ordered', 'a\nb', '1. a\n2. b'],
    ['quote', '> a\n> b', 'a\nb'],
    ['code', 'word', '`word`'],
    ['link', 'word', '[word](https://)'],
  ])('%s on %j gives %j', (id, before, after) => {
    const view = testEditor(before);
    view.dispatch({ selection: { anchor: 0, head: before.length } });
    const entry = editorToolbar.flat().find((e) => e.id === id)!;
    expect(entry.run(view)).toBe(true);
    expect(view.state.doc.toString()).toBe(after);
    view.destroy();
  });
});
