// The editor's side of the writing statistics: every view feeds one writing-activity detector
// with its input events and updates. The detector itself belongs to the statistics area, which
// provides its factory here; until it does, the editor feeds a detector that counts nothing.

import type { EditorState } from '@codemirror/state';
import type { ViewUpdate } from '@codemirror/view';

/** Words and graphemes that typed text added. */
export interface WritingActivityDelta {
  authoredWords: number;
  authoredGraphemes: number;
}

/** What the editor calls on the detector of its view; none of the calls consumes the event. */
export interface WritingActivityDetector {
  notifyBeforeInput(event: InputEvent, state: EditorState): void;
  notifyCompositionStart(event: CompositionEvent, state: EditorState): void;
  notifyCompositionEnd(event: CompositionEvent): unknown;
  inspectUpdate(update: ViewUpdate): unknown;
}

export interface WritingActivityOptions {
  onActivity: (delta: WritingActivityDelta) => void;
}

export type WritingActivityDetectorFactory = (options: WritingActivityOptions) => WritingActivityDetector;

/**
 * The detector of one editor view: it forwards to a detector made by the factory that
 * `factory` answers (the statistics area's, once it is provided), made on the first event after
 * there is one, and ignores events until then.
 */
export function createWritingActivityDetector(
  options: WritingActivityOptions,
  factory: () => WritingActivityDetectorFactory | null = () => null,
): WritingActivityDetector {
  let inner: WritingActivityDetector | null = null;
  const current = (): WritingActivityDetector | null => {
    if (!inner) inner = factory()?.(options) ?? null;
    return inner;
  };
  return {
    notifyBeforeInput: (event, state) => current()?.notifyBeforeInput(event, state),
    notifyCompositionStart: (event, state) => current()?.notifyCompositionStart(event, state),
    notifyCompositionEnd: (event) => current()?.notifyCompositionEnd(event),
    inspectUpdate: (update) => current()?.inspectUpdate(update),
  };
}
