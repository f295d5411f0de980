// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../shell/bridge';
import { Documents } from '../shell/documents.svelte';
import { PagePorts } from '../shell/page-ports.svelte';
import { FakeBridge } from '../shell/testing/fake-bridge';
import { FakeEditor } from '../shell/testing/fake-editor';
import ExplorerPanel from './Explorer.svelte';
import { Explorer } from './explorer.svelte';
import { FakeFolder } from './testing/fake-folder';

const ROOT = '/home/ada/book';
let bridge: FakeBridge;
let folder: FakeFolder;
let docs: Documents;

beforeEach(() => {
  localStorage.clear();
  folder = new FakeFolder(ROOT);
  bridge = folder.serve(new FakeBridge()).on('list_docs', () => ({ root: '/home/ada/Sorvane', docs: [] }));
  installBridge(bridge);
  docs = new Documents();
  docs.editor = new FakeEditor(docs);
  docs.start();
});
afterEach(() => {
  cleanup();
  docs.dispose();
  installBridge(null);
});

function show(stored: string | null) {
  localStorage.clear();
  if (stored) localStorage.setItem('sorvane:explorer', stored);
  const explorer = new Explorer(docs, { sidePanelOpen: true, toggleSidePanel() {}, selectSideView() {} }, new PagePorts());
  return { explorer, view: render(ExplorerPanel, { explorer, docs }) };
}

describe('the explorer panel', () => {
  it('invites to open a folder on a first start', () => {
    const { view } = show(null);
    expect(view.getByText('Explorer')).toBeTruthy();
    expect(view.getByText('No folder is open. Open one to see its files here, or keep writing in your Library.')).toBeTruthy();
    expect(view.getByRole('button', { name: 'Open folder…' })).toBeTruthy();
    expect(view.getByRole('button', { name: 'Clone repository…' })).toBeTruthy();
    expect(view.getByRole('button', { name: /^Library\s*~\/Sorvane$/ })).toBeTruthy();
  });

  it('shows the library list, with the library folder while it is empty', async () => {
    const { explorer, view } = show('library');
    expect(view.getByRole('button', { name: '+ New' }).getAttribute('title')).toBe('New document · Cmd/Ctrl+N');
    expect(view.getByText('No documents yet. New ones are kept in ~/Sorvane.')).toBeTruthy();
    await explorer.library.refreshLibrary();
    await Promise.resolve();
    expect(view.getByText('No documents yet. New ones are kept in /home/ada/Sorvane.')).toBeTruthy();
    expect(view.getByRole('button', { name: 'Turn on version history' }).getAttribute('title')).toBe(
      'Opens ~/Sorvane as a folder with version history',
    );
  });

  it('lists library documents by their display names and marks the open ones', async () => {
    bridge.on('list_docs', () => ({
      root: '/home/ada/Sorvane',
      docs: [
        { name: 'a.md', modified: 0, size: 1 },
        { name: 'b.tex', modified: 0, size: 1 },
      ],
    }));
    bridge.on('open_doc', ({ name }) => ({ name, path: `/home/ada/Sorvane/${name}`, content: 'x' }));
    const { explorer, view } = show('library');
    await explorer.library.refreshLibrary();
    await explorer.library.openLibraryDocument('b.tex');
    await Promise.resolve();
    const a = view.getByTitle('a.md');
    expect(a.textContent).toContain('a');
    expect(view.getByTitle('b.tex').textContent).toContain('b.tex');
    expect(view.getByTitle('b.tex').closest('li')!.classList.contains('active')).toBe(true);
    await fireEvent.click(view.getByLabelText('Delete a.md'));
    expect(view.getByText('Move “a” to the library trash?')).toBeTruthy();
    await fireEvent.click(view.getByRole('button', { name: 'Cancel' }));
    await fireEvent.click(view.getByLabelText('Rename a.md'));
    expect((view.getByLabelText('New name for a.md') as HTMLInputElement).value).toBe('a');
    expect(view.queryByText('Move “a” to the library trash?')).toBeNull();
    // The whole name is selected, extension and all, so typing replaces it.
    await fireEvent.click(view.getByRole('button', { name: 'Cancel' }));
    await fireEvent.click(view.getByLabelText('Rename b.tex'));
    const field = view.getByLabelText('New name for b.tex') as HTMLInputElement;
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(['b.tex', 0, 5]);
    expect(document.activeElement).toBe(field);
  });

  it('shows an open folder whatever the mode, with its empty note and tools', async () => {
    const { explorer, view } = show('none');
    await explorer.pickFolder();
    await Promise.resolve();
    expect(view.getByTitle(ROOT).textContent).toBe('book');
    expect(view.getByText('This folder is empty. Create a document with the + button above.')).toBeTruthy();
    expect(view.getByLabelText('Collapse all folders')).toBeTruthy();
    await fireEvent.click(view.getByRole('button', { name: 'New document' }));
    expect(view.queryByText('This folder is empty. Create a document with the + button above.')).toBeNull();
    expect((view.getByLabelText('New document name') as HTMLInputElement).value).toBe('untitled.md');
  });

  it('offers the recent folders other than the open one in the folders menu', async () => {
    folder.recent = [ROOT, '/home/ada/gone', ...Array.from({ length: 7 }, (_, i) => `/srv/f${i}`)];
    bridge.on('workspace_recent', () =>
      folder.recent.map((path) => ({ path, name: path.split('/').pop(), exists: path !== '/home/ada/gone' })),
    );
    const { explorer, view } = show('none');
    await explorer.pickFolder();
    const menuButton = view.getByRole('button', { name: 'Folders' });
    expect(menuButton.getAttribute('aria-expanded')).toBe('false');
    await fireEvent.click(menuButton);
    await Promise.resolve();
    const items = view.getAllByRole('menuitem').map((item) => item.textContent!.replace(/\s+/g, ' ').trim());
    expect(items).toEqual([
      'Open folder…⌘⇧O',
      'Clone repository…',
      'Library~/Sorvane',
      'gone missing',
      'f0 /srv/f0',
      'f1 /srv/f1',
      'f2 /srv/f2',
      'f3 /srv/f3',
      'f4 /srv/f4',
      'Close folder',
    ]);
    expect((view.getByTitle('/home/ada/gone') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(view.getByLabelText('Close'));
    expect(view.queryByRole('menu')).toBeNull();
  });
});
