// The page's one status line. Every flow reports its outcome here; the text stays until the
// next status replaces it. The page (`Page.status`) has one and hands it to what reports there.

export type StatusKind = 'ok' | 'err' | '';

export class StatusLine {
  kind = $state<StatusKind>('');
  text = $state('');

  /** Sets the line: "ok" for success, "err" for failure, "" for a neutral note. */
  showStatus = (kind: StatusKind, text: string): void => {
    this.kind = kind;
    this.text = text;
  };
}
