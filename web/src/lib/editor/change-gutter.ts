// The change gutter: markers beside the lines that differ from the last commit. The git area
// computes the markers and sets them; the editor carries the gutter in every state it builds.

import { RangeSet, StateEffect, StateField, type Extension } from '@codemirror/state';
import { EditorView, GutterMarker, gutter } from '@codemirror/view';

export type ChangeKind = 'added' | 'modified' | 'deleted';

/** One marker: a 1-based line number and what changed there. */
export interface ChangeMarkerSpec {
  line: number;
  kind: ChangeKind;
}

class ChangeMarker extends GutterMarker {
  constructor(readonly kind: ChangeKind) {
    super();
  }

  eq(other: GutterMarker): boolean {
    return other instanceof ChangeMarker && other.kind === this.kind;
  }

  toDOM(): Node {
    const mark = document.createElement('div');
    mark.className = `cm-change cm-change-${this.kind}`;
    return mark;
  }
}

const MARKERS: Record<ChangeKind, ChangeMarker> = {
  added: new ChangeMarker('added'),
  modified: new ChangeMarker('modified'),
  deleted: new ChangeMarker('deleted'),
};

const setMarkersEffect = StateEffect.define<RangeSet<ChangeMarker>>();

const changeMarkerField = StateField.define<RangeSet<ChangeMarker>>({
  create: () => RangeSet.empty,
  update(markers, tr) {
    let next = markers.map(tr.changes);
    for (const effect of tr.effects) if (effect.is(setMarkersEffect)) next = effect.value;
    return next;
  },
});

/** The gutter's state field and the gutter itself (class `cm-change-gutter`). */
export const changeGutter: Extension = [
  changeMarkerField,
  gutter({ class: 'cm-change-gutter', markers: (view) => view.state.field(changeMarkerField) }),
];

/** Replaces all markers of the view; line numbers are clamped to the document, [] clears. */
export function setChangeMarkers(view: EditorView, markers: readonly ChangeMarkerSpec[]): void {
  const doc = view.state.doc;
  const ranges = markers.map((marker) => {
    const line = Math.min(Math.max(1, Math.trunc(marker.line) || 1), doc.lines);
    return MARKERS[marker.kind].range(doc.line(line).from);
  });
  view.dispatch({ effects: setMarkersEffect.of(RangeSet.of(ranges, true)) });
}
