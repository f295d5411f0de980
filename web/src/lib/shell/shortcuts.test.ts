import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { handleKeydown, SHORTCUT_KEYS, type ShortcutActions } from './shortcuts';

function harness(options: { statistics?: boolean; menuOpen?: boolean } = {}) {
  const ran: string[] = [];
  let menuOpen = options.menuOpen ?? false;
  const record = (name: string) => () => void ran.push(name);
  const actions: ShortcutActions = {
    closeOpenMenu: () => {
      if (!menuOpen) return false;
      menuOpen = false;
      ran.push('closeMenu');
      return true;
    },
    inStatisticsView: () => options.statistics ?? false,
    checkGrammar: record('grammar'),
    openStatisticsView: record('openStatistics'),
    closeStatisticsView: record('closeStatistics'),
    newDocument: record('new'),
    closeActiveTab: record('closeTab'),
    showSourceControl: record('scm'),
    pickFolder: record('pickFolder'),
    openMarkdownFile: record('openFile'),
    saveDocument: record('save'),
    exportPdf: record('pdf'),
    toggleTheme: record('theme'),
  };
  return { ran, actions };
}

function press(spec: string, extra: Partial<{ meta: boolean; prevented: boolean }> = {}) {
  const parts = spec.split('+');
  const key = parts.pop()!;
  const event = {
    key,
    ctrlKey: parts.includes('Ctrl'),
    metaKey: extra.meta ?? false,
    shiftKey: parts.includes('Shift'),
    defaultPrevented: extra.prevented ?? false,
    prevented: false,
    preventDefault() {
      this.prevented = true;
    },
  };
  return event;
}

describe('window shortcuts', () => {
  const table: [string, string][] = [
    ['Ctrl+Shift+G', 'grammar'],
    ['Ctrl+Shift+S', 'openStatistics'],
    ['Ctrl+n', 'new'],
    ['Ctrl+Shift+N', 'new'],
    ['Ctrl+w', 'closeTab'],
    ['Ctrl+Shift+W', 'closeTab'],
    ['Ctrl+Shift+M', 'scm'],
    ['Ctrl+Shift+O', 'pickFolder'],
    ['Ctrl+o', 'openFile'],
    ['Ctrl+s', 'save'],
    ['Ctrl+e', 'pdf'],
    ['Ctrl+Shift+E', 'pdf'],
    ['Ctrl+t', 'theme'],
  ];
  it.each(table)('%s runs %s and prevents the default', (spec, action) => {
    const { ran, actions } = harness();
    const event = press(spec);
    expect(handleKeydown(event, actions, false)).toBe(true);
    expect(ran).toEqual([action]);
    expect(event.prevented).toBe(true);
  });

  it('counts Cmd as the modifier on every system', () => {
    const { ran, actions } = harness();
    handleKeydown(press('s', { meta: true }), actions, false);
    expect(ran).toEqual(['save']);
  });

  it('lets keys outside the table and already handled keys pass', () => {
    const { ran, actions } = harness();
    const plain = press('s');
    expect(handleKeydown(plain, actions, false)).toBe(false);
    expect(handleKeydown(press('Ctrl+b', { prevented: true }), actions, false)).toBe(false);
    expect(handleKeydown(press('Ctrl+s', { prevented: true }), actions, false)).toBe(false);
    expect(ran).toEqual([]);
    expect(plain.prevented).toBe(false);
  });

  it('toggles the statistics view and leaves it with Escape', () => {
    const { ran, actions } = harness({ statistics: true });
    handleKeydown(press('Ctrl+Shift+S'), actions, false);
    handleKeydown(press('Escape'), actions, false);
    expect(ran).toEqual(['closeStatistics', 'closeStatistics']);
  });

  it('closes an open menu with Escape before leaving the statistics view', () => {
    const { ran, actions } = harness({ statistics: true, menuOpen: true });
    handleKeydown(press('Escape'), actions, false);
    handleKeydown(press('Escape'), actions, false);
    expect(ran).toEqual(['closeMenu', 'closeStatistics']);
  });

  it('does not close a tab with Cmd+W on a Mac', () => {
    const { ran, actions } = harness();
    expect(handleKeydown(press('w', { meta: true }), actions, true)).toBe(false);
    expect(ran).toEqual([]);
  });
});

describe("the README's list of shortcuts", () => {
  const readme = readFileSync(new URL('../../../../README.md', import.meta.url), 'utf8');
  const section = /\n## Keyboard shortcuts\n([\s\S]*?)(?=\n## |$)/.exec(readme)?.[1] ?? '';
  // A key combination as the README writes it, not as a part of a longer one ("Ctrl+S" is not
  // found in "Ctrl+Shift+S").
  const lists = (keys: string) => new RegExp(`(^|[^\\w+])${keys.replaceAll('+', '\\+')}($|[^\\w+])`).test(section);

  it('has a section of its own', () => expect(section).not.toBe(''));

  it.each(SHORTCUT_KEYS.map((row) => [`${row.mod ? 'Ctrl+' : ''}${row.shift ? 'Shift+' : ''}${row.key === 'escape' ? 'Esc' : row.key.toUpperCase()}`]))(
    'lists the window-wide %s',
    (keys) => expect(lists(keys), section).toBe(true),
  );

  it.each(['Ctrl+B', 'Ctrl+I', 'Ctrl+U', 'Ctrl+K', 'Ctrl+Z', 'Ctrl+Enter', 'Tab', 'Shift+Tab'])("lists the editor's and the panels' %s", (keys) =>
    expect(lists(keys), section).toBe(true),
  );
});
