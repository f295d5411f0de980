// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../bridge';
import { Documents } from '../documents.svelte';
import { tabFromFile } from '../open-document';
import { FakeBridge } from '../testing/fake-bridge';
import { FakeEditor } from '../testing/fake-editor';
import StartPage, { shortenHomePath } from './StartPage.svelte';
import TabBar from './TabBar.svelte';

beforeEach(() => {
  localStorage.clear();
  installBridge(new FakeBridge());
});
afterEach(() => {
  cleanup();
  installBridge(null);
});

const folders = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ path: `/home/ada/f${i}`, name: `f${i}`, exists: i !== 1 }));

const noop = () => {};
const startProps = (recent: ReturnType<typeof folders>, onOpenRecent = noop as (path: string) => void) => ({
  isMac: false,
  recent,
  onOpenFolder: noop,
  onClone: noop,
  onLibrary: noop,
  onOpenRecent,
  onDismiss: noop,
});

describe('the start page', () => {
  it.each([
    [5, 5],
    [8, 6],
    [0, 0],
  ])('shows %i recent folders as %i rows', (n, rows) => {
    const view = render(StartPage, startProps(folders(n)));
    expect(view.container.querySelectorAll('.recent-row')).toHaveLength(rows);
    expect(view.queryByText('Recent') !== null).toBe(rows > 0);
  });

  it('disables a missing folder and opens an existing one by its path', async () => {
    const opened: string[] = [];
    const view = render(StartPage, startProps(folders(2), (path) => opened.push(path)));
    const rows = view.container.querySelectorAll<HTMLButtonElement>('.recent-row');
    expect(rows[1].disabled).toBe(true);
    expect(rows[1].textContent).toContain('missing');
    await fireEvent.click(rows[0]);
    expect(opened).toEqual(['/home/ada/f0']);
    expect(view.getByText('Ctrl+Shift+O')).toBeTruthy();
  });

  it.each([
    ['/home/ada/notes', '~/notes'],
    ['/Users/ada/notes', '~/notes'],
    ['/srv/notes', '/srv/notes'],
  ])('shows %s as %s', (path, shown) => expect(shortenHomePath(path)).toBe(shown));
});

describe('the tab bar', () => {
  it('marks the active and unsaved tabs and asks before discarding', async () => {
    vi.useFakeTimers();
    const docs = new Documents();
    docs.editor = new FakeEditor(docs);
    docs.start();
    await docs.openInTab(tabFromFile('/tmp/a.md', 'A', null));
    (docs.editor as FakeEditor).type('A changed');
    const view = render(TabBar, { docs, onNewDocument: noop });
    const tab = view.getByRole('tab');
    expect(tab.getAttribute('aria-selected')).toBe('true');
    expect(tab.textContent).toContain('a.md, unsaved changes');
    expect(tab.getAttribute('title')).toBe('/tmp/a.md');
    await fireEvent.click(view.getByLabelText('Close a.md'));
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.click(view.getByText('Discard?'));
    await vi.advanceTimersByTimeAsync(0);
    expect(view.getByRole('tab').textContent).toContain('untitled');
    expect(view.getByRole('tab').getAttribute('title')).toBe('Not saved to a file yet');
    docs.dispose();
    vi.useRealTimers();
  });

  it('switches when the primary button goes down, keeping the focus where it was; other buttons wait, the keyboard clicks', async () => {
    installBridge(new FakeBridge().on('check_document_file', () => ({ state: 'same', content: null })));
    const docs = new Documents();
    docs.editor = new FakeEditor(docs);
    docs.start();
    await docs.openInTab(tabFromFile('/tmp/a.md', 'A', null));
    await docs.openInTab(tabFromFile('/tmp/b.md', 'B', null));
    const [a, b] = docs.tabs.map((tab) => tab.id);
    const view = render(TabBar, { docs, onNewDocument: noop });
    const [tabA, tabB] = view.getAllByRole('tab');
    expect(await fireEvent.mouseDown(tabA, { button: 2 })).toBe(true);
    expect(docs.activeId).toBe(b);
    // The press is handled: the button does not take the focus.
    expect(await fireEvent.mouseDown(tabA, { button: 0 })).toBe(false);
    expect(docs.activeId).toBe(a);
    await fireEvent.click(tabB);
    expect(docs.activeId).toBe(b);
    docs.dispose();
  });

  it('follows edits made while it is shown: the mark comes once the text differs from the saved one and goes when it is back', async () => {
    vi.useFakeTimers();
    const docs = new Documents();
    docs.editor = new FakeEditor(docs);
    docs.start();
    await docs.openInTab(tabFromFile('/tmp/a.md', 'A', null));
    const view = render(TabBar, { docs, onNewDocument: noop });
    const tab = view.getByRole('tab');
    expect(tab.textContent).not.toContain('unsaved changes');
    for (const [text, unsaved] of [
      ['A changed', true],
      ['A changed again', true],
      ['A', false],
    ] as const) {
      (docs.editor as FakeEditor).type(text);
      await vi.advanceTimersByTimeAsync(300);
      expect(tab.textContent?.includes('a.md, unsaved changes')).toBe(unsaved);
      expect(tab.querySelector('.dot')?.classList.contains('on')).toBe(unsaved);
    }
    docs.dispose();
    vi.useRealTimers();
  });
});
