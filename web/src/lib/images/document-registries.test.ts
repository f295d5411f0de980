// @vitest-environment jsdom
// The open documents keep one image registry per document beside its editor state: these run
// the real registry under the real open documents.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const core = vi.hoisted(() => ({
  readLocalImage: vi.fn<(path: string, baseDir?: string | null) => Promise<Uint8Array>>(),
}));
vi.mock('../shell/commands', async (original) => ({ ...(await original<object>()), ...core }));

import { Documents } from '../shell/documents.svelte';
import { tabFromFile } from '../shell/open-document';
import { PagePorts } from '../shell/page-ports.svelte';
import { FakeEditor } from '../shell/testing/fake-editor';
import { imagesPort } from './area';
import type { DocumentImageRegistry } from './registry';

/** A pasted picture (jsdom's files cannot be read, so this one answers its bytes itself). */
function png(): File {
  const file = new File([], 'shot.png', { type: 'image/png' });
  file.arrayBuffer = async () => new Uint8Array([137, 80, 78, 71]).buffer;
  return file;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let docs: Documents;

beforeEach(() => {
  localStorage.clear();
  core.readLocalImage.mockReset();
  const ports = new PagePorts();
  ports.provide('images', imagesPort());
  docs = new Documents(ports);
  docs.editor = new FakeEditor(docs);
  docs.start();
});
afterEach(() => docs.dispose());

/** Opens two documents of a folder and shows the first; answers their tab ids. */
async function twoTabs(first = 'A'): Promise<[number, number]> {
  await docs.openInTab(tabFromFile('/docs/a.md', first, null));
  const a = docs.activeId!;
  await docs.openInTab(tabFromFile('/docs/b.md', 'B', null));
  const b = docs.activeId!;
  await docs.switchToTab(a);
  return [a, b];
}

describe('one image registry per open document', () => {
  it('parks a tab’s registry and brings it back', async () => {
    const [a] = await twoTabs();
    const url = docs.images.registerImageFile(png());
    const parked = docs.images;
    const before = docs.imageRegistryGeneration;
    docs.stashActiveTab();
    expect(docs.images).not.toBe(parked);
    expect(docs.images.pastedImageSource(url)).toBeUndefined();
    docs.activateTab(docs.tabs.find((tab) => tab.id === a)!);
    expect(docs.images).toBe(parked);
    expect(docs.images.pastedImageSource(url)).toBe(url);
    expect(docs.imageRegistryGeneration).toBe(before + 2);
  });

  it('restores an empty registry in place of a disposed one', async () => {
    const [a, b] = await twoTabs();
    docs.images.registerImageFile(png());
    const parked = docs.images as DocumentImageRegistry;
    await docs.switchToTab(b);
    parked.disposeImageRegistry();
    await docs.switchToTab(a);
    expect(docs.images).not.toBe(parked);
    expect((docs.images as DocumentImageRegistry).inBody.size).toBe(0);
  });

  it('disposes the registry of a closed tab', async () => {
    const [a, b] = await twoTabs();
    const closed = docs.images;
    await docs.switchToTab(b);
    await docs.closeTab(a, true);
    expect(closed.disposed).toBe(true);
  });

  it('drops a read that finishes after its tab was left', async () => {
    let finish: (bytes: Uint8Array) => void = () => {};
    core.readLocalImage.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const [, b] = await twoTabs('![a](a.png)');
    const left = docs.images as DocumentImageRegistry;
    expect(core.readLocalImage).toHaveBeenCalledWith('a.png', '/docs');
    await docs.switchToTab(b);
    const changes = vi.spyOn(docs, 'handleDocumentChange');
    finish(new Uint8Array([1]));
    await settle();
    expect(changes).not.toHaveBeenCalled();
    expect(left.inBody.has('a.png')).toBe(true);
    expect((docs.images as DocumentImageRegistry).inBody.size).toBe(0);
  });
});
