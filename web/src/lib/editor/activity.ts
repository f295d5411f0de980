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

let detectorFactory: WritingActivityDetectorFactory | null = null;

/**
 * Installs the statistics area's detector factory; answers a function that removes it again.
 * Views created earlier pick it up at their next event.
 */
export function provideWritingActivityDetector(factory: WritingActivityDetectorFactory): () => void {
  detectorFactory = factory;
  return () => {
    if (detectorFactory === factory) detectorFactory = null;
  };
}

/**
 * The detector of one editor view: it forwards to a detector made by the provided factory, made
 * on the first event after a factory is there, and ignores events until then.
 */
export function createWritingActivityDetector(options: WritingActivityOptions): WritingActivityDetector {
  let inner: WritingActivityDetector | null = null;
  const current = (): WritingActivityDetector | null => {
    if (!inner && detectorFactory) inner = detectorFactory(options);
    return inner;
  };
  return {
    notifyBeforeInput: (event, state) => current()?.notifyBeforeInput(event, state),
    notifyCompositionStart: (event, state) => current()?.notifyCompositionStart(event, state),
    notifyCompositionEnd: (event) => current()?.notifyCompositionEnd(event),
    inspectUpdate: (update) => current()?.inspectUpdate(update),
  };
}
