// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TreeEntry } from '../shell/records';
import FolderTree from './FolderTree.svelte';
import { treeEntries } from './testing/fake-folder';
import type { GitStatusWord } from '../shell/git-status';

afterEach(cleanup);

const entries = treeEntries('docs/', 'docs/deep/', 'docs/deep/er/', 'docs/deep/er/x.md', 'docs/a.md', 'pics/', 'pics/p.png', 'read.md');

interface Props {
  expanded?: string[];
  statuses?: [string, GitStatusWord][];
  creating?: { parent: string; folder: boolean } | null;
  activePath?: string | null;
  openPaths?: string[];
  selectedFolder?: string;
  onCreate?: (parent: string, name: string, folder: boolean) => Promise<string | null>;
  onRename?: (path: string, name: string) => Promise<string | null>;
}

function renderTree(props: Props = {}) {
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push([name, ...args]);
  const view = render(FolderTree, {
    entries,
    expanded: new Set(props.expanded ?? []),
    statuses: new Map(props.statuses ?? []),
    creating: props.creating ?? null,
    activePath: props.activePath ?? null,
    openPaths: new Set(props.openPaths ?? []),
    selectedFolder: props.selectedFolder ?? '',
    onToggle: record('toggle'),
    onSelectFolder: record('select'),
    onOpen: (entry: TreeEntry) => void calls.push(['open', entry.path]),
    onCreate: props.onCreate ?? (async (...args) => (calls.push(['create', ...args]), null)),
    onCreatingDone: record('done'),
    onRename: props.onRename ?? (async (...args) => (calls.push(['rename', ...args]), null)),
    onDelete: record('delete'),
  });
  const row = (path: string) => view.getByTitle(new RegExp(`^${path}( —.*)?$`)).closest('[role="treeitem"]') as HTMLElement;
  return { view, calls, row };
}

const rowPaths = (container: HTMLElement) =>
  [...container.querySelectorAll('[role="treeitem"] .entry')].map((button) => button.getAttribute('title'));

describe('the folder tree', () => {
  it('shows only entries under expanded folders, with their depth and state', () => {
    const { view, row } = renderTree({ expanded: ['docs'], activePath: 'docs/a.md', openPaths: ['docs/a.md', 'read.md'], selectedFolder: 'docs' });
    expect(view.getByRole('tree', { name: 'Files' })).toBeTruthy();
    expect(rowPaths(view.container)).toEqual(['docs', 'docs/deep', 'docs/a.md', 'pics', 'read.md']);
    const docs = row('docs');
    expect(docs.getAttribute('aria-expanded')).toBe('true');
    expect(docs.classList.contains('selected-folder')).toBe(true);
    expect(row('pics').getAttribute('aria-expanded')).toBe('false');
    const active = row('docs/a.md');
    expect(active.getAttribute('aria-selected')).toBe('true');
    expect(active.classList.contains('active')).toBe(true);
    expect(active.style.paddingLeft).toBe('24px');
    expect(active.hasAttribute('aria-expanded')).toBe(false);
    expect(row('read.md').classList.contains('open')).toBe(true);
    expect(row('read.md').getAttribute('aria-selected')).toBe('false');
  });

  it('marks files it cannot edit as dim, with a note in the title', () => {
    const { row } = renderTree({ expanded: ['pics'] });
    const picture = row('pics/p.png');
    expect(picture.classList.contains('dim')).toBe(true);
    expect(picture.querySelector('.entry')!.getAttribute('title')).toBe("pics/p.png — Sorvane can't edit this file");
  });

  it('rolls a deep change up to every folder, and a conflict below turns the top folder red', () => {
    const { row } = renderTree({
      expanded: ['docs', 'docs/deep', 'docs/deep/er'],
      statuses: [
        ['docs/deep/er/x.md', 'modified'],
        ['docs/a.md', 'conflict'],
      ],
    });
    expect(row('docs').classList.contains('st-conflict')).toBe(true);
    expect(row('docs/deep').classList.contains('st-modified')).toBe(true);
    expect(row('docs/deep/er').querySelector('.st-badge')!.textContent).toBe('•');
    const file = row('docs/deep/er/x.md');
    expect(file.classList.contains('st-modified')).toBe(true);
    const badge = file.querySelector('.st-badge')!;
    expect(badge.textContent).toBe('M');
    expect(badge.getAttribute('aria-label')).toBe('modified');
    expect(row('docs/a.md').querySelector('.st-badge')!.textContent).toBe('C');
    expect(row('pics').querySelector('.st-badge')).toBeNull();
  });

  it('toggles and selects a clicked folder; selects the parent and opens a clicked file', async () => {
    const { calls, row } = renderTree({ expanded: ['docs'] });
    await fireEvent.click(row('docs').querySelector('.entry')!);
    await fireEvent.click(row('docs/a.md').querySelector('.entry')!);
    await fireEvent.click(row('read.md').querySelector('.entry')!);
    expect(calls).toEqual([
      ['toggle', 'docs'],
      ['select', 'docs'],
      ['select', 'docs'],
      ['open', 'docs/a.md'],
      ['select', ''],
      ['open', 'read.md'],
    ]);
  });

  it('renames with the stem selected, keeps the form open with the refusal, and closes on success', async () => {
    const answers: (string | null)[] = ['"b.md" already exists', null];
    const renames: unknown[][] = [];
    const { view, row } = renderTree({
      expanded: ['docs'],
      onRename: async (...args) => (renames.push(args), answers.shift()!),
    });
    await fireEvent.click(view.getByLabelText('Rename a.md'));
    const field = view.getByLabelText('New name for a.md') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]);
    await fireEvent.input(field, { target: { value: ' b.md ' } });
    await fireEvent.submit(field.form!);
    await vi.waitFor(() => expect(view.getByRole('alert').textContent).toBe('"b.md" already exists'));
    expect(view.getByLabelText('New name for a.md')).toBeTruthy();
    await fireEvent.input(field, { target: { value: 'c.md' } });
    await fireEvent.submit(field.form!);
    await vi.waitFor(() => expect(view.queryByLabelText('New name for a.md')).toBeNull());
    expect(renames).toEqual([
      ['docs/a.md', 'b.md'],
      ['docs/a.md', 'c.md'],
    ]);
    expect(row('docs/a.md')).toBeTruthy();
  });

  it('closes the rename form on Escape, and a delete question ends it', async () => {
    const { view, calls } = renderTree();
    await fireEvent.click(view.getByLabelText('Rename read.md'));
    await fireEvent.keyDown(view.getByLabelText('New name for read.md'), { key: 'Escape' });
    expect(view.queryByLabelText('New name for read.md')).toBeNull();
    await fireEvent.click(view.getByLabelText('Rename read.md'));
    await fireEvent.click(view.getByLabelText('Delete docs'));
    expect(view.queryByLabelText('New name for read.md')).toBeNull();
    expect(view.getByText('Move “docs” to the trash?')).toBeTruthy();
    await fireEvent.click(view.getByRole('button', { name: 'Cancel' }));
    expect(view.queryByText('Move “docs” to the trash?')).toBeNull();
    await fireEvent.click(view.getByLabelText('Delete docs'));
    await fireEvent.click(view.getByRole('button', { name: 'Delete' }));
    expect(calls).toEqual([['delete', 'docs']]);
    expect(view.queryByText('Move “docs” to the trash?')).toBeNull();
  });

  it('creates a document in the root from a first row with "untitled" selected', async () => {
    const { view, calls } = renderTree({ creating: { parent: '', folder: false } });
    const field = view.getByLabelText('New document name') as HTMLInputElement;
    expect(field.closest('[role="treeitem"]')).toBe(view.container.querySelector('[role="treeitem"]'));
    expect(field.value).toBe('untitled.md');
    expect(field.placeholder).toBe('name.md');
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 8]);
    await fireEvent.input(field, { target: { value: '  plan ' } });
    await fireEvent.submit(field.form!);
    await vi.waitFor(() => expect(calls).toEqual([['create', '', 'plan', false], ['done']]));
  });

  it('puts a folder creation after its expanded folder, and shows the refusal under the field', async () => {
    const { view, calls } = renderTree({
      expanded: ['docs'],
      creating: { parent: 'docs', folder: true },
      onCreate: async () => '"a" already exists',
    });
    const field = view.getByLabelText('New folder name') as HTMLInputElement;
    expect(field.value).toBe('');
    expect(field.placeholder).toBe('Folder name');
    const rows = [...view.container.querySelectorAll('[role="treeitem"]')];
    expect(rows.indexOf(field.closest('[role="treeitem"]')!)).toBe(1);
    expect((rows[1] as HTMLElement).style.paddingLeft).toBe('24px');
    await fireEvent.input(field, { target: { value: 'a' } });
    await fireEvent.submit(field.form!);
    await vi.waitFor(() => expect(view.getByRole('alert').textContent).toBe('"a" already exists'));
    expect(calls).toEqual([]);
  });

  it('shows no creation row in a collapsed folder', () => {
    const { view } = renderTree({ creating: { parent: 'docs', folder: false } });
    expect(view.queryByLabelText('New document name')).toBeNull();
  });

  it('ends a creation on Escape without creating; leaving it keeps the default text, leaving it empty ends it', async () => {
    const { view, calls } = renderTree({ creating: { parent: '', folder: false } });
    const field = view.getByLabelText('New document name');
    await fireEvent.keyDown(field, { key: 'Escape' });
    expect(calls).toEqual([['done']]);
    await fireEvent.blur(field);
    expect(calls).toEqual([['done']]);
    await fireEvent.input(field, { target: { value: '  ' } });
    await fireEvent.blur(field);
    expect(calls).toEqual([['done'], ['done']]);
  });

  it('resets the creation field whenever a new creation starts', async () => {
    const { view } = renderTree({ creating: { parent: '', folder: false } });
    await fireEvent.input(view.getByLabelText('New document name'), { target: { value: 'draft' } });
    await view.rerender({ creating: { parent: '', folder: true } });
    expect((view.getByLabelText('New folder name') as HTMLInputElement).value).toBe('');
    await view.rerender({ creating: { parent: '', folder: false } });
    expect((view.getByLabelText('New document name') as HTMLInputElement).value).toBe('untitled.md');
  });
});

describe('a long folder', () => {
  const many = treeEntries(...Array.from({ length: 500 }, (_, i) => `file-${String(i).padStart(3, '0')}.md`));
  const props = {
    entries: many,
    expanded: new Set<string>(),
    statuses: new Map(),
    creating: null,
    activePath: null,
    openPaths: new Set<string>(),
    selectedFolder: '',
    onToggle() {},
    onSelectFolder() {},
    onOpen() {},
    onCreate: async () => null,
    onCreatingDone() {},
    onRename: async () => null,
    onDelete() {},
  };
  const drawn = (container: HTMLElement) => rowPaths(container).map((title) => Number(title!.slice(5, 8)));
  const spacers = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>('.spacer')].map((spacer) => spacer.style.height);

  it('draws the first rows while it is not laid out, and keeps the height of the rest', () => {
    const { container } = render(FolderTree, props);
    expect(drawn(container)).toHaveLength(200);
    expect(spacers(container)).toEqual(['0px', `${300 * 26}px`]);
  });

  it('draws the rows around the scrolled view', async () => {
    const scroller = document.body.appendChild(document.createElement('div'));
    scroller.style.overflowY = 'auto';
    Object.defineProperty(scroller, 'clientHeight', { value: 260 });
    let scrolled = 0;
    scroller.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    const { container } = render(FolderTree, { target: scroller, props });
    const tree = container.querySelector<HTMLElement>('[role="tree"]')!;
    tree.getBoundingClientRect = () => ({ top: -scrolled }) as DOMRect;
    await fireEvent.scroll(scroller);
    expect(drawn(container)).toEqual(Array.from({ length: 70 }, (_, i) => i));
    scrolled = 100 * 26;
    await fireEvent.scroll(scroller);
    expect(drawn(container)).toEqual(Array.from({ length: 70 }, (_, i) => 70 + i));
    expect(spacers(container)).toEqual([`${70 * 26}px`, `${(500 - 140) * 26}px`]);
    scroller.remove();
  });
});
