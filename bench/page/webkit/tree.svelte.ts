// The folder tree benchmark: the real FolderTree with the page's styles, in the side panel's
// width, drawing the most entries one listing holds (5,000), and a folder toggled among them.
// `window.runPageBenchmarks()` answers the figures in milliseconds.
import { flushSync, mount, unmount } from 'svelte';
import '../../../web/src/app.css';
import '../../../web/src/lib/library/explorer.css';
import FolderTree from '../../../web/src/lib/library/FolderTree.svelte';
import type { TreeEntry } from '../../../web/src/lib/shell/records';
import { nextPaint, summary } from './measure';

const FOLDERS = 100;
const FILES_PER_FOLDER = 49;

/** 100 folders of 49 files each: 5,000 entries, in the core's depth-first order. */
function entries(): TreeEntry[] {
  const list: TreeEntry[] = [];
  for (let f = 0; f < FOLDERS; f++) {
    const folder = `chapter-${String(f).padStart(3, '0')}`;
    list.push({ path: folder, name: folder, dir: true, editable: false, depth: 0 });
    for (let i = 0; i < FILES_PER_FOLDER; i++) {
      const name = i % 7 === 6 ? `figure-${i}.png` : `section-${i}.md`;
      list.push({ path: `${folder}/${name}`, name, dir: false, editable: !name.endsWith('.png'), depth: 1 });
    }
  }
  return list;
}

declare global {
  interface Window {
    runPageBenchmarks(): Promise<unknown>;
  }
}

window.runPageBenchmarks = async () => {
  const target = document.getElementById('panel')!;
  const list = entries();
  const allFolders = list.filter((entry) => entry.dir).map((entry) => entry.path);
  const statuses = new Map(list.filter((_, i) => i % 97 === 3).map((entry) => [entry.path, 'modified' as const]));
  const props = $state({ expanded: new Set(allFolders) as ReadonlySet<string> });
  const render: number[] = [];
  const renderScript: number[] = [];
  const scroll: number[] = [];
  const collapse: number[] = [];
  const expand: number[] = [];
  // Where a toggle's time goes: the component's update alone, then style and layout forced
  // before the frame (the rest, to the paint, is the frame's own wait and painting).
  const collapseScript: number[] = [];
  const expandScript: number[] = [];
  const collapseLayout: number[] = [];
  const expandLayout: number[] = [];
  for (let run = 0; run < 12; run++) {
    props.expanded = new Set(allFolders);
    await nextPaint();
    const start = performance.now();
    const tree = mount(FolderTree, {
      target,
      props: {
        entries: list,
        get expanded() {
          return props.expanded;
        },
        statuses,
        creating: null,
        activePath: 'chapter-050/section-3.md',
        openPaths: new Set(['chapter-050/section-3.md', 'chapter-010/section-1.md']),
        selectedFolder: 'chapter-050',
        onToggle: () => {},
        onSelectFolder: () => {},
        onOpen: () => {},
        onCreate: async () => null,
        onCreatingDone: () => {},
        onRename: async () => null,
        onDelete: () => {},
      },
    });
    flushSync();
    renderScript.push(performance.now() - start);
    render.push((await nextPaint()) - start);
    // Only the rows near the view are drawn; the spacers keep the height of all of them.
    if (target.scrollHeight < list.length * 26) throw new Error('the tree is not as tall as its entries');
    const drawn = target.querySelectorAll('[role="treeitem"]').length;
    if (drawn === 0 || drawn >= list.length) throw new Error(`${drawn} rows drawn`);
    const scrollStart = performance.now();
    target.scrollTop = target.scrollHeight / 2;
    await nextPaint();
    flushSync();
    scroll.push((await nextPaint()) - scrollStart);
    if (!target.querySelector('.entry[title^="chapter-050"]')) throw new Error('the middle of the list is not drawn');
    // A folder in the middle of the list, so that the rows after it move.
    for (const open of [false, true]) {
      const next = new Set(props.expanded);
      if (open) next.add('chapter-050');
      else next.delete('chapter-050');
      const begin = performance.now();
      props.expanded = next;
      flushSync();
      const updated = performance.now();
      void target.offsetHeight;
      (open ? expandScript : collapseScript).push(updated - begin);
      (open ? expandLayout : collapseLayout).push(performance.now() - updated);
      (open ? expand : collapse).push((await nextPaint()) - begin);
    }
    unmount(tree);
    target.scrollTop = 0;
  }
  // The same number of plain rows built by the engine alone, as a yardstick for this machine.
  const plain: number[] = [];
  for (let run = 0; run < 5; run++) {
    const start = performance.now();
    target.innerHTML = list
      .map((entry) => `<div class="row" style="padding-left:${10 + 14 * entry.depth}px"><button>${entry.name}</button></div>`)
      .join('');
    plain.push((await nextPaint()) - start);
    target.textContent = '';
  }
  return {
    entries: list.length,
    plainRowsToPaint: summary(plain),
    renderToPaint: summary(render.slice(2)),
    renderScriptOnly: summary(renderScript.slice(2)),
    scrollToMiddleToPaint: summary(scroll.slice(2)),
    collapseFolderToPaint: summary(collapse.slice(2)),
    expandFolderToPaint: summary(expand.slice(2)),
    collapseFolderScriptOnly: summary(collapseScript.slice(2)),
    collapseFolderStyleAndLayout: summary(collapseLayout.slice(2)),
    expandFolderScriptOnly: summary(expandScript.slice(2)),
    expandFolderStyleAndLayout: summary(expandLayout.slice(2)),
  };
};
