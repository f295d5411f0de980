import { describe, expect, it, vi } from 'vitest';
import { ChangeGutterFlow, type GutterDocument, type GutterHost } from './change-gutter';
import type { LineChangeMarker } from './diff';

const ROOT = '/home/ada/notes';

function makeGutter(committed: Record<string, string | null>) {
  const state = {
    editor: true,
    tracked: ROOT as string | null,
    unborn: false,
    active: { id: 1, path: `${ROOT}/a.md`, root: ROOT, rel: 'a.md' } as GutterDocument | null,
    text: '',
    markers: [] as readonly LineChangeMarker[],
  };
  const fileAt = vi.fn(async (_rev: string, path: string) => {
    if (!(path in committed)) throw new Error('not found');
    return committed[path];
  });
  const host: GutterHost = {
    hasEditor: () => state.editor,
    trackedRoot: () => state.tracked,
    unborn: () => state.unborn,
    active: () => state.active,
    editorText: () => state.text,
    // The editor holds a Markdown document's body: here, what follows a "---" block.
    editorPart: (_path, text) => text.replace(/^---\n[\s\S]*?\n---\n/, ''),
    fileAt,
    setMarkers: (markers) => (state.markers = markers),
  };
  return { flow: new ChangeGutterFlow(host), state, fileAt };
}

describe('the change gutter', () => {
  it('marks the edited lines against the committed body and follows later edits', async () => {
    const { flow, state, fileAt } = makeGutter({ 'a.md': '---\ntitle: A\n---\none\ntwo\nthree' });
    state.text = 'one\ntwo\nthree';
    await flow.loadGutterBase();
    expect(state.markers).toEqual([]);
    state.text = 'one\nTWO\nthree\nfour';
    flow.refreshGutter();
    expect(state.markers).toEqual([
      { line: 2, kind: 'modified' },
      { line: 4, kind: 'added' },
    ]);
    expect(fileAt).toHaveBeenCalledTimes(1);
  });

  it('compares a file of an unborn branch with the empty text without asking for it', async () => {
    const { flow, state, fileAt } = makeGutter({});
    state.unborn = true;
    state.text = 'one\ntwo';
    await flow.loadGutterBase();
    expect(fileAt).not.toHaveBeenCalled();
    expect(state.markers).toEqual([
      { line: 1, kind: 'modified' },
      { line: 2, kind: 'added' },
    ]);
  });

  it('clears the markers where the gutter does not apply', async () => {
    const { flow, state } = makeGutter({ 'a.md': 'one' });
    state.text = 'changed';
    await flow.loadGutterBase();
    expect(state.markers).toHaveLength(1);
    state.tracked = null; // no repository, or a merge in progress
    await flow.loadGutterBase();
    expect(state.markers).toEqual([]);
    state.tracked = ROOT;
    state.active = { id: 2, path: '/elsewhere/b.md', root: '/elsewhere', rel: 'b.md' };
    await flow.loadGutterBase();
    expect(state.markers).toEqual([]);
  });

  it('drops an answer that comes after another tab became active', async () => {
    const { flow, state, fileAt } = makeGutter({ 'a.md': 'one' });
    let answer: (text: string) => void = () => {};
    fileAt.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    state.text = 'changed';
    const loading = flow.loadGutterBase();
    state.active = { id: 2, path: `${ROOT}/b.md`, root: ROOT, rel: 'b.md' };
    answer('one');
    await loading;
    flow.refreshGutter();
    expect(state.markers).toEqual([]);
  });

  it('forgets the base when reading it fails, so the next refresh clears the markers', async () => {
    const { flow, state, fileAt } = makeGutter({ 'a.md': 'one' });
    state.text = 'changed';
    await flow.loadGutterBase();
    fileAt.mockRejectedValueOnce('bad object');
    await flow.loadGutterBase();
    flow.refreshGutter();
    expect(state.markers).toEqual([]);
  });
});
