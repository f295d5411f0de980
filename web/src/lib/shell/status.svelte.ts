// The page's one status line. Every flow reports its outcome here; the text stays until the
// next status replaces it.

export type StatusKind = 'ok' | 'err' | '';

class StatusLine {
  kind = $state<StatusKind>('');
  text = $state('');

  show(kind: StatusKind, text: string): void {
    this.kind = kind;
    this.text = text;
  }
}

/** The status line shown in the publish panel. */
export const statusLine = new StatusLine();

/** Sets the status line: "ok" for success, "err" for failure, "" for a neutral note. */
export function showStatus(kind: StatusKind, text: string): void {
  statusLine.show(kind, text);
}
