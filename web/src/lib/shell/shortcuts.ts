// The window-wide keyboard shortcuts. The editor's own bindings prevent their events first, so
// they never reach this table (Ctrl+B stays bold); keys not in the table pass through untouched.

export interface ShortcutActions {
  /** Closes the first open menu (preview context menu, mode menu, settings popover); answers whether one was open. */
  closeOpenMenu(): boolean;
  inStatisticsView(): boolean;
  checkGrammar(): void;
  openStatisticsView(): void;
  closeStatisticsView(): void;
  newDocument(): void;
  closeActiveTab(): void;
  showSourceControl(): void;
  pickFolder(): void;
  openMarkdownFile(): void;
  saveDocument(): void;
  exportPdf(): void;
  toggleTheme(): void;
}

export type KeyEventLike = Pick<
  KeyboardEvent,
  'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'defaultPrevented' | 'preventDefault'
>;

interface Row {
  key: string;
  mod: boolean;
  /** true: Shift must be held; false: must not; null: either. */
  shift: boolean | null;
  when?: (actions: ShortcutActions, isMac: boolean) => boolean;
  run: (actions: ShortcutActions) => void;
}

// Tested in this order; the first match runs.
const rows: Row[] = [
  { key: 'g', mod: true, shift: true, run: (a) => a.checkGrammar() },
  {
    key: 's',
    mod: true,
    shift: true,
    run: (a) => (a.inStatisticsView() ? a.closeStatisticsView() : a.openStatisticsView()),
  },
  { key: 'escape', mod: false, shift: null, when: (a) => a.inStatisticsView(), run: (a) => a.closeStatisticsView() },
  { key: 'n', mod: true, shift: null, run: (a) => a.newDocument() },
  { key: 'w', mod: true, shift: null, when: (_, isMac) => !isMac, run: (a) => a.closeActiveTab() },
  { key: 'm', mod: true, shift: true, run: (a) => a.showSourceControl() },
  { key: 'o', mod: true, shift: true, run: (a) => a.pickFolder() },
  { key: 'o', mod: true, shift: false, run: (a) => a.openMarkdownFile() },
  { key: 's', mod: true, shift: false, run: (a) => a.saveDocument() },
  { key: 'e', mod: true, shift: null, run: (a) => a.exportPdf() },
  { key: 't', mod: true, shift: null, run: (a) => a.toggleTheme() },
];

/** The table's keys, in its order (the README lists them). */
export const SHORTCUT_KEYS: readonly Pick<Row, 'key' | 'mod' | 'shift'>[] = rows;

/** Runs the shortcut of a keydown event; answers whether it handled the event. */
export function handleKeydown(event: KeyEventLike, actions: ShortcutActions, isMac: boolean): boolean {
  if (event.defaultPrevented) return false;
  const key = event.key.toLowerCase();
  if (key === 'escape' && actions.closeOpenMenu()) {
    event.preventDefault();
    return true;
  }
  // Either modifier counts on every system; the Alt key is not looked at.
  const mod = event.ctrlKey || event.metaKey;
  const row = rows.find(
    (r) =>
      r.key === key &&
      (!r.mod || mod) &&
      (r.shift === null || r.shift === event.shiftKey) &&
      (!r.when || r.when(actions, isMac)),
  );
  if (!row) return false;
  event.preventDefault();
  row.run(actions);
  return true;
}

/** The start page's hint for opening a folder. */
export const openFolderHint = (isMac: boolean) => (isMac ? '⌘⇧O' : 'Ctrl+Shift+O');
