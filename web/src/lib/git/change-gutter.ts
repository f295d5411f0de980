// The page's two flows of the change gutter: fetching the last commit's text of the active
// document of the open folder (the base), and marking the editor's lines against it.

import { lineChangeMarkers, type LineChangeMarker } from './diff';

/** The active document as the gutter sees it. */
export interface GutterDocument {
  readonly id: number;
  readonly path: string;
  readonly root: string | null;
  readonly rel: string | null;
}

export interface GutterHost {
  hasEditor(): boolean;
  /** The open folder's root when it is a repository without a merge in progress, else null. */
  trackedRoot(): string | null;
  unborn(): boolean;
  active(): GutterDocument | null;
  /** What the editor holds: the body of a Markdown document, the whole text of a LaTeX one. */
  editorText(): string;
  /** The part of a committed file the editor would hold (its body for Markdown). */
  editorPart(path: string, text: string): string;
  fileAt(rev: string, path: string): Promise<string | null>;
  setMarkers(markers: readonly LineChangeMarker[]): void;
}

interface GutterBase {
  root: string;
  rel: string;
  /** The committed text as the editor would hold it (the empty text when not committed). */
  body: string;
}

export class ChangeGutterFlow {
  private base: GutterBase | null = null;

  constructor(private readonly host: GutterHost) {}

  /** Fetches the base of the active document, then marks the lines; clears what does not apply. */
  loadGutterBase = async (): Promise<void> => {
    const root = this.host.trackedRoot();
    const active = this.host.active();
    if (!this.host.hasEditor() || root === null || !active?.rel || active.root !== root) {
      this.dropGutterBase();
      return;
    }
    const rel = active.rel;
    let text: string | null;
    try {
      text = this.host.unborn() ? null : await this.host.fileAt('HEAD', rel);
    } catch {
      this.base = null;
      return;
    }
    if (this.host.active()?.id !== active.id) return;
    this.base = { root, rel, body: text === null ? '' : this.host.editorPart(active.path, text) };
    this.refreshGutter();
  };

  /** Marks the editor's lines against the cached base of the active document. */
  refreshGutter = (): void => {
    if (!this.host.hasEditor()) return;
    const active = this.host.active();
    const base = this.base;
    if (!base || !active || active.root !== base.root || active.rel !== base.rel) {
      this.host.setMarkers([]);
      return;
    }
    this.host.setMarkers(lineChangeMarkers(base.body, this.host.editorText()));
  };

  dropGutterBase = (): void => {
    this.base = null;
    if (this.host.hasEditor()) this.host.setMarkers([]);
  };
}
