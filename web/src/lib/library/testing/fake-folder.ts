// An open folder held in memory that answers the folder commands as the core does (sorting,
// expanded folders, trash names, the texts of its usual refusals), for page tests of the explorer.

import type { FakeBridge } from '../../shell/testing/fake-bridge';
import type { TreeEntry, WorkspaceInfo } from '../../shell/records';

/** Entries in the core's depth-first order from "path/" (folder) and "path" (file) texts. */
export function treeEntries(...paths: string[]): TreeEntry[] {
  return paths.map((text) => {
    const dir = text.endsWith('/');
    const path = dir ? text.slice(0, -1) : text;
    const name = path.split('/').pop()!;
    return { path, name, dir, editable: !dir && isEditableName(name), depth: path.split('/').length - 1 };
  });
}

const isEditableName = (name: string) => /\.(md|markdown|tex|txt|bib)$/i.test(name);

export class FakeFolder {
  /** Relative path to file text, or null for a folder. */
  readonly items = new Map<string, string | null>();
  recent: string[] = [];
  open: WorkspaceInfo | null = null;
  private clock = 1_700_000_000_000;

  constructor(readonly root: string) {}

  get info(): WorkspaceInfo {
    return { root: this.root, name: this.root.split(/[/\\]/).filter(Boolean).pop() ?? this.root, isRepo: false };
  }

  /** Adds "dir/" folders and "file" texts (with their parent folders). */
  add(...paths: string[]): this {
    for (const text of paths) {
      const dir = text.endsWith('/');
      const path = dir ? text.slice(0, -1) : text;
      const parts = path.split('/');
      for (let i = 1; i < parts.length; i++) this.items.set(parts.slice(0, i).join('/'), null);
      this.items.set(path, dir ? null : (this.items.get(path) ?? ''));
    }
    return this;
  }

  fullPath(rel: string): string {
    return `${this.root}/${rel}`;
  }

  tree(expanded: Set<string>, prefix = ''): TreeEntry[] {
    const depth = prefix ? prefix.split('/').length : 0;
    const children = [...this.items.keys()].filter(
      (path) => !path.startsWith('.') && (prefix ? path.startsWith(`${prefix}/`) : true) && path.split('/').length === depth + 1,
    );
    children.sort((a, b) => {
      const dirs = Number(this.items.get(b) === null) - Number(this.items.get(a) === null);
      const an = a.toLowerCase();
      const bn = b.toLowerCase();
      return dirs || (an < bn ? -1 : an > bn ? 1 : a < b ? -1 : a > b ? 1 : 0);
    });
    return children.flatMap((path) => {
      const dir = this.items.get(path) === null;
      const name = path.split('/').pop()!;
      const entry = { path, name, dir, editable: !dir && isEditableName(name), depth };
      return dir && expanded.has(path) ? [entry, ...this.tree(expanded, path)] : [entry];
    });
  }

  private move(from: string, to: string): void {
    for (const [path, value] of [...this.items]) {
      if (path !== from && !path.startsWith(`${from}/`)) continue;
      this.items.delete(path);
      this.items.set(to + path.slice(from.length), value);
    }
  }

  /** Answers the folder commands and saving on the bridge. */
  serve(bridge: FakeBridge): FakeBridge {
    const requireOpen = () => {
      if (!this.open) throw 'No folder is open';
    };
    return bridge
      .on('workspace_pick', () => {
        this.open = this.info;
        this.recent = [this.root, ...this.recent.filter((p) => p !== this.root)];
        return this.info;
      })
      .on('workspace_open', ({ path }) => {
        if (path !== this.root) throw 'Open this folder with Open folder… first';
        this.open = this.info;
        return this.info;
      })
      .on('workspace_close', () => void (this.open = null))
      .on('workspace_recent', () => this.recent.map((path) => ({ path, name: path.split('/').pop(), exists: true })))
      .on('workspace_forget', ({ path }) => void (this.recent = this.recent.filter((p) => p !== path)))
      .on('workspace_tree', ({ expanded }) => {
        requireOpen();
        return { entries: this.tree(new Set(expanded as string[])), truncated: false };
      })
      .on('workspace_read', ({ path }) => {
        requireOpen();
        const rel = path as string;
        const content = this.items.get(rel);
        if (typeof content !== 'string') throw `Could not open "${rel}": No such file or directory`;
        return { path: this.fullPath(rel), relPath: rel, content };
      })
      .on('workspace_create', ({ parent, name, folder }) => {
        requireOpen();
        const rel = parent ? `${parent}/${name}` : (name as string);
        if (this.items.has(rel)) throw `"${name}" already exists`;
        if (!folder && !isEditableName(name as string)) throw `"${name}" needs a .md, .tex or .txt extension`;
        this.items.set(rel, folder ? null : '');
        return rel;
      })
      .on('workspace_rename', ({ path, newName }) => {
        requireOpen();
        const from = path as string;
        const cut = from.lastIndexOf('/');
        const to = cut < 0 ? (newName as string) : `${from.slice(0, cut)}/${newName}`;
        if (to !== from && this.items.has(to)) throw `"${newName}" already exists`;
        this.move(from, to);
        return to;
      })
      .on('workspace_delete', ({ path }) => {
        requireOpen();
        const from = path as string;
        const trashed = `.trash/${this.clock++}-${from.split('/').pop()}`;
        this.move(from, trashed);
        return trashed;
      })
      .on('workspace_locate', ({ paths }) => ({
        root: this.open?.root ?? null,
        files: (paths as string[]).map((path) => {
          const rel = this.open ? this.relOf(path) : null;
          return rel !== null && typeof this.items.get(rel) === 'string' ? { path: this.fullPath(rel), relPath: rel } : null;
        }),
      }))
      .on('save_markdown_to', ({ path, content }) => this.saveFile(path as string, content as string))
      .on('check_document_file', ({ path }) => this.checkFile(path as string));
  }

  /**
   * The relative path of a full path inside the folder, or null. Other spellings of the root
   * (`aliases`, as a link above the folder gives) name the same place.
   */
  relOf(path: string): string | null {
    for (const root of [this.root, ...this.aliases]) {
      if (path.startsWith(`${root}/`)) return path.slice(root.length + 1);
    }
    return null;
  }

  /** Other spellings of the root that reach the same folder. */
  aliases: string[] = [];

  /** Compares a file with what the page last read or wrote; nothing but the page changes this folder. */
  checkFile(path: string): { state: 'same' | 'missing'; content: null } {
    const rel = this.relOf(path);
    return { state: rel !== null && typeof this.items.get(rel) === 'string' ? 'same' : 'missing', content: null };
  }

  /** Writes a file of the folder by its full path, as saving does. */
  saveFile(path: string, content: string): void {
    const rel = this.relOf(path);
    if (rel === null || typeof this.items.get(rel) !== 'string') throw 'This file was not opened through Sorvane';
    this.items.set(rel, content);
  }
}
