import { beforeEach, describe, expect, it, vi } from 'vitest';

const core = vi.hoisted(() => ({
  readLocalImage: vi.fn<(path: string, baseDir?: string | null) => Promise<Uint8Array>>(),
  saveLocalImage: vi.fn<(bytes: Uint8Array, fileName: string, baseDir: string) => Promise<string>>(),
}));
vi.mock('../shell/commands', () => core);

import { DocumentImageRegistry, IMAGE_MESSAGES, pastedImageName } from './registry';

const png = (name = 'shot.png', type = 'image/png') => new File([new Uint8Array([137, 80, 78, 71])], name, { type });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let registry: DocumentImageRegistry;

beforeEach(() => {
  registry = new DocumentImageRegistry();
  core.readLocalImage.mockReset();
  core.saveLocalImage.mockReset();
});

describe('pasted images', () => {
  it('shows a pasted image at once and swaps its address into the text', () => {
    const url = registry.registerImageFile(png());
    expect(url.startsWith('blob:')).toBe(true);
    expect(registry.withPastedImages(`![a](${url}) and ![b](other.png)`)).toBe(`![a](${url}) and ![b](other.png)`);
  });

  it('stores an image referenced twice once and rewrites both occurrences', async () => {
    const url = registry.registerImageFile(png());
    core.saveLocalImage.mockResolvedValue('assets/shot.png');
    const text = `![one](${url})\n![two](${url})`;
    const first = await registry.persistPastedImages(text, '/docs');
    const again = await registry.persistPastedImages(text, '/docs');
    expect(first).toEqual({ replacements: [{ from: url, to: 'assets/shot.png' }], failures: [] });
    expect(again.replacements).toEqual(first.replacements);
    expect(core.saveLocalImage).toHaveBeenCalledTimes(1);
    expect(core.saveLocalImage.mock.calls[0][1]).toBe('shot.png');
    expect(Array.from(core.saveLocalImage.mock.calls[0][0])).toEqual([137, 80, 78, 71]);
    // The stored path now shows the same picture.
    expect(registry.withPastedImages('![x](assets/shot.png)')).toBe(`![x](${url})`);
  });

  it('does not store an image deleted from the text before saving', async () => {
    registry.registerImageFile(png());
    const outcome = await registry.persistPastedImages('no images left, but blob: mentioned', '/docs');
    expect(outcome).toEqual({ replacements: [], failures: [] });
    expect(core.saveLocalImage).not.toHaveBeenCalled();
  });

  it('retries a failed store on the next save', async () => {
    const url = registry.registerImageFile(png());
    core.saveLocalImage.mockRejectedValueOnce('No space left on device').mockResolvedValueOnce('assets/shot.png');
    const failed = await registry.persistPastedImages(`![](${url})`, '/docs');
    expect(failed).toEqual({ replacements: [], failures: ['No space left on device'] });
    const retried = await registry.persistPastedImages(`![](${url})`, '/docs');
    expect(retried.replacements).toEqual([{ from: url, to: 'assets/shot.png' }]);
  });

  it('waits for a pasted file still being read and stores its complete bytes', async () => {
    const url = registry.registerImageFile(png());
    core.saveLocalImage.mockResolvedValue('assets/shot.png');
    // Saved in the same tick as the paste: the bytes are not read yet.
    await registry.persistPastedImages(`![](${url})`, '/docs');
    expect(core.saveLocalImage.mock.calls[0][0].length).toBe(4);
  });

  it('stores nothing without a document folder', async () => {
    const url = registry.registerImageFile(png());
    expect(await registry.persistPastedImages(`![](${url})`, null)).toEqual({ replacements: [], failures: [] });
  });

  it.each([
    [undefined, 'image/webp', 'image.webp'],
    ['Résumé Photo.jpeg', 'image/jpeg', 're-sume-photo.jpg'],
    ['diagram.final.svg', 'image/svg+xml', 'diagram-final.svg'],
    ['x'.repeat(80) + '.png', 'image/png', 'x'.repeat(60) + '.png'],
    ['%%%.bin', 'application/octet-stream', 'image.png'],
  ])('names pasted file %j of type %s as %j', (name, type, stored) => {
    expect(pastedImageName(name, type)).toBe(stored);
  });
});

describe('local images', () => {
  it('reads each local image once and records why one is missing', async () => {
    core.readLocalImage.mockImplementation(async (path) => {
      if (path === 'missing.png') throw 'Could not resolve local image: No such file or directory';
      return new Uint8Array([1, 2]);
    });
    const onResolved = vi.fn();
    const text = '![a](img/a.png) ![b]( missing.png ) ![c](https://x.example/c.png) ![d](data:image/png;base64,AA)';
    registry.resolveLocalImages(text, '/docs', onResolved);
    registry.resolveLocalImages(text, '/docs', onResolved);
    await settle();
    expect(core.readLocalImage).toHaveBeenCalledTimes(2);
    expect(core.readLocalImage).toHaveBeenCalledWith('img/a.png', '/docs');
    expect(onResolved).toHaveBeenCalledTimes(1);
    expect(registry.withPastedImages(text)).toMatch(/!\[a\]\(blob:/);
    expect(registry.imageResolutionError('missing.png')).toBe('Could not resolve local image: No such file or directory');
    // Not requested again until the registry is reset.
    registry.resolveLocalImages(text, '/docs', onResolved);
    expect(core.readLocalImage).toHaveBeenCalledTimes(2);
    registry.disposeImageRegistry();
    registry = new DocumentImageRegistry();
    registry.resolveLocalImages(text, '/docs', onResolved);
    expect(core.readLocalImage).toHaveBeenCalledTimes(4);
  });

  it('asks the writer to save first when the document has no folder', async () => {
    registry.resolveLocalImages('![a](a.png)', '', () => {});
    await settle();
    expect(core.readLocalImage).not.toHaveBeenCalled();
    expect(registry.imageResolutionError('a.png')).toBe(IMAGE_MESSAGES.notSavedYet);
  });

  it('loads the images of an untitled document once it has been saved', async () => {
    core.readLocalImage.mockResolvedValue(new Uint8Array([1]));
    const onResolved = vi.fn();
    registry.resolveLocalImages('![a](a.png) ![b](a.png)', '', onResolved);
    registry.resolveLocalImages('![a](a.png) ![b](a.png)', '/docs', onResolved);
    await settle();
    expect(core.readLocalImage.mock.calls).toEqual([['a.png', '/docs']]);
    expect(onResolved).toHaveBeenCalledTimes(1);
    expect(registry.imageResolutionError('a.png')).toBeUndefined();
  });
});

describe('registry lifecycle', () => {
  it('revokes the addresses of a disposed registry', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const url = registry.registerImageFile(png());
    registry.disposeImageRegistry();
    expect(revoke).toHaveBeenCalledWith(url);
    revoke.mockRestore();
  });

  it('loads a local cover and leaves web covers as they are', async () => {
    core.readLocalImage.mockResolvedValue(new Uint8Array([1]));
    expect(await registry.loadCoverImage('https://x.example/c.jpg', '/docs')).toBe('https://x.example/c.jpg');
    expect(await registry.loadCoverImage('data:image/png;base64,AA', '/docs')).toBeNull();
    expect(await registry.loadCoverImage('cover.jpg', null)).toBeNull();
    const url = await registry.loadCoverImage('cover.jpg', '/docs');
    expect(url?.startsWith('blob:')).toBe(true);
    expect(registry.cover).toMatchObject({ localPath: 'cover.jpg', contentType: 'image/jpeg' });
  });
});

describe('image sources for the preview', () => {
  it('answers the address of a pasted image by its trimmed target', async () => {
    const url = registry.registerImageFile(png());
    expect(registry.pastedImageSource(` ${url} `)).toBe(url);
    expect(registry.pastedImageSource('elsewhere.png')).toBeUndefined();
  });
});
