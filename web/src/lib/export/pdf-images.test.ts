import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../shell/bridge';
import type { PdfImageSource, RegisteredImage } from '../shell/ports';
import { FakeBridge } from '../shell/testing/fake-bridge';
import { resolvePdfImage } from './pdf-render';

// A registry with one stored image, one pasted image still being read, and one recorded failure.
function registry(): PdfImageSource & { finishRead(): void } {
  const entries = new Map<string, RegisteredImage>();
  entries.set('assets/a.jpg', { localPath: 'assets/a.jpg', blobUrl: 'blob:page/1', bytes: new Uint8Array([1, 2, 3]), contentType: 'image/jpeg' });
  let finish = () => {};
  const loading = new Promise<void>((resolve) => (finish = resolve));
  entries.set('blob:page/2', { localPath: 'blob:page/2', blobUrl: 'blob:page/2', contentType: 'image/webp', loading });
  return {
    getImageEntry: (path) => entries.get(path.trim()),
    findImageByBlobUrl: (url) => [...entries.values()].find((entry) => entry.blobUrl === url),
    imageResolutionError: (path) => (path === 'lost.png' ? "the document hasn't been saved or opened yet" : undefined),
    finishRead() {
      entries.set('blob:page/2', { localPath: 'blob:page/2', blobUrl: 'blob:page/2', bytes: new Uint8Array([9]), contentType: 'image/webp' });
      finish();
    },
  };
}

describe('resolvePdfImage', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge()
      .on('fetch_image_bytes', () => 'R0lG')
      .on('read_local_image', (args) => {
        if (args.path === 'missing.png') throw 'Could not resolve local image: No such file or directory';
        return 'AQID';
      });
    installBridge(bridge);
  });
  afterEach(() => installBridge(null));

  it.each([
    ['a data address as it is', ' data:image/png;base64,AAAA ', '/docs', 'data:image/png;base64,AAAA'],
    ['a web image through the core, typed by its extension', 'https://img.test/x.GIF', '/docs', 'data:image/gif;base64,R0lG'],
    ['a stored image from the registry, by its path', 'assets/a.jpg', '/docs', 'data:image/jpeg;base64,AQID'],
    ['a stored image from the registry, by its address', 'blob:page/1', null, 'data:image/jpeg;base64,AQID'],
    ['a local image read through the core beside the document', './fig/p.png', '/docs', 'data:image/png;base64,AQID'],
  ])('takes %s', async (_, href, folder, dataUrl) => {
    expect(await resolvePdfImage(href, folder, registry())).toEqual({ dataUrl });
  });

  it('asks the core only for the images it does not hold', () => {
    return Promise.all([
      resolvePdfImage('assets/a.jpg', '/docs', registry()),
      resolvePdfImage('./fig/p.png', '/docs', registry()),
    ]).then(() => {
      expect(bridge.callsOf('read_local_image')).toEqual([{ path: './fig/p.png', baseDir: '/docs' }]);
    });
  });

  it('waits for a pasted image being read and embeds its bytes', async () => {
    const images = registry();
    const resolving = resolvePdfImage('blob:page/2', null, images);
    images.finishRead();
    expect(await resolving).toEqual({ dataUrl: 'data:image/webp;base64,CQ==' });
  });

  it("fails with the core's reason, or with the registry's when there is no folder to read in", async () => {
    await expect(resolvePdfImage('missing.png', '/docs', registry())).rejects.toBe('Could not resolve local image: No such file or directory');
    await expect(resolvePdfImage('lost.png', null, registry())).rejects.toThrow("the document hasn't been saved or opened yet");
    expect(bridge.callsOf('read_local_image')).toHaveLength(1);
  });
});
