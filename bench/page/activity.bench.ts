// The writing-activity detector's cost per keystroke: the trusted beforeinput, then the typing
// transaction inspected and measured, in the middle of a 1 KB and of a 5 MB document. The cost
// must not grow with the document: the detector reads only the runs around the change.
import { EditorSelection, EditorState } from '@codemirror/state';
import type { ViewUpdate } from '@codemirror/view';
import { bench, describe } from 'vitest';
import { WritingActivityDetector } from '../../web/src/lib/statistics/activity-detector';

const paragraph = 'The quick brown fox jumps over the lazy dog, then writes a sentence or two. '.repeat(6) + '\n\n';

function documentOf(bytes: number): EditorState {
  const doc = paragraph.repeat(Math.ceil(bytes / paragraph.length));
  const middle = doc.indexOf(' ', doc.length >> 1) + 1;
  return EditorState.create({ doc, selection: EditorSelection.cursor(middle) });
}

const keystroke = { isTrusted: true, isComposing: false, inputType: 'insertText', data: 'a' } as unknown as InputEvent;

for (const [label, bytes] of [
  ['1 KB', 1 << 10],
  ['5 MB', 5 << 20],
] as const) {
  const start = documentOf(bytes);
  describe(`one keystroke in a ${label} document`, () => {
    let counted = 0;
    const detector = new WritingActivityDetector({ onActivity: (delta) => (counted += delta.authoredGraphemes) });
    let state = start;
    let typed = 0;
    bench('beforeinput, typing transaction, measure', () => {
      // Start again now and then, so the word being typed stays a word, not a growing run.
      if (++typed % 50 === 0) state = start;
      detector.notifyBeforeInput(keystroke, state);
      const transaction = state.update({ ...state.replaceSelection('a'), userEvent: 'input.type' });
      detector.inspectUpdate({ transactions: [transaction] } as unknown as ViewUpdate);
      state = transaction.state;
      if (counted < 0) throw new Error('unreachable');
    }, { time: 2000, warmupIterations: 500 });
  });
}
