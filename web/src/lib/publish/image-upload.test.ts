import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const core = vi.hoisted(() => ({
  readLocalImage: vi.fn<(path: string, baseDir?: string | null) => Promise<Uint8Array>>(),
  saveLocalImage: vi.fn<(bytes: Uint8Array, fileName: string, baseDir: string) => Promise<string>>(),
  uploadImage: vi.fn<(platform: string, bytes: Uint8Array, contentType: string) => Promise<string>>(),
  uploadSvgImage: vi.fn<(platform: string, svg: string, scale: number) => Promise<string>>(),
}));
vi.mock('../shell/commands', () => core);

import { DocumentImageRegistry } from '../images/registry';
import { UPLOAD_MESSAGES, convertToPng, uploadDocumentImages, uploadImageForPlatform } from './image-upload';

const bytes = (...values: number[]) => new Uint8Array(values);

let registry: DocumentImageRegistry;

beforeEach(() => {
  registry = new DocumentImageRegistry();
  for (const fn of Object.values(core)) fn.mockReset();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The web view's image decoding and canvas encoding, as far as convertToPng uses them.
function stubDecoding(options: { decodes: boolean; width?: number; height?: number; encodes?: boolean }) {
  const revoked: string[] = [];
  const realRevoke = URL.revokeObjectURL.bind(URL);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => {
    revoked.push(url);
    realRevoke(url);
  });
  const drawn: unknown[] = [];
  vi.stubGlobal(
    'Image',
    class {
      src = '';
      naturalWidth = options.width ?? 0;
      naturalHeight = options.height ?? 0;
      decode() {
        return options.decodes ? Promise.resolve() : Promise.reject(new Error('EncodingError'));
      }
    },
  );
  vi.stubGlobal('document', {
    createElement: () => ({
      width: 0,
      height: 0,
      getContext: () => ({ drawImage: (image: unknown) => drawn.push(image) }),
      toBlob(done: (blob: Blob | null) => void, type: string) {
        done(options.encodes === false ? null : new Blob([bytes(137, 80, 78, 71)], { type }));
      },
    }),
  });
  return { revoked, drawn };
}

describe('uploading one image for a platform', () => {
  it('sends a type the platform stores as it is', async () => {
    core.uploadImage.mockResolvedValue('https://cdn.example/a.webp');
    await expect(uploadImageForPlatform('ghost', bytes(1, 2), 'image/webp')).resolves.toBe('https://cdn.example/a.webp');
    expect(core.uploadImage).toHaveBeenCalledWith('ghost', bytes(1, 2), 'image/webp');
  });

  it('has the core draw an SVG as PNG at twice its size', async () => {
    core.uploadSvgImage.mockResolvedValue('https://cdn.example/svg.png');
    const svg = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">é</svg>');
    await expect(uploadImageForPlatform('medium', svg, 'image/svg+xml')).resolves.toBe('https://cdn.example/svg.png');
    expect(core.uploadSvgImage).toHaveBeenCalledWith('medium', '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">é</svg>', 2);
    expect(core.uploadImage).not.toHaveBeenCalled();
  });

  it('converts other types to PNG first (WebP for Medium, TIFF for WordPress)', async () => {
    const { revoked, drawn } = stubDecoding({ decodes: true, width: 3, height: 2 });
    core.uploadImage.mockResolvedValue('https://cdn.example/converted.png');
    for (const [platform, type] of [['medium', 'image/webp'], ['wordpress', 'image/tiff'], ['ghost', 'image/bmp']] as const) {
      await expect(uploadImageForPlatform(platform, bytes(9), type)).resolves.toBe('https://cdn.example/converted.png');
      expect(core.uploadImage).toHaveBeenLastCalledWith(platform, bytes(137, 80, 78, 71), 'image/png');
    }
    expect(drawn).toHaveLength(3);
    expect(revoked).toHaveLength(3);
  });
});

describe('converting to PNG', () => {
  it('names the type when the web view cannot decode it, and revokes its address', async () => {
    const { revoked } = stubDecoding({ decodes: false });
    await expect(convertToPng(bytes(1), 'image/avif')).rejects.toThrow(UPLOAD_MESSAGES.cannotDecode('image/avif'));
    expect(UPLOAD_MESSAGES.cannotDecode('image/avif')).toBe(
      "image/avif can't be converted to PNG on this system; save the image as PNG or JPEG",
    );
    expect(revoked).toHaveLength(1);
  });

  it('names the size when no PNG comes out', async () => {
    const { revoked } = stubDecoding({ decodes: true, width: 40000, height: 30000, encodes: false });
    await expect(convertToPng(bytes(1), 'image/bmp')).rejects.toThrow('could not convert the 40000x30000px image/bmp image to PNG');
    expect(revoked).toHaveLength(1);
  });
});

describe('uploading the images of a document', () => {
  it('uploads the cover and each image the text shows once, by the path as written', async () => {
    core.readLocalImage.mockImplementation(async (path) => bytes(path.length));
    await registry.loadCoverImage('cover.jpg', '/docs');
    await registry.readLocalImageToRegistry('img/a.png', '/docs');
    await registry.readLocalImageToRegistry('img/unused.png', '/docs');
    core.uploadImage.mockImplementation(async (_platform, _bytes, type) => `https://cdn.example/${type}`);

    const uploaded = await uploadDocumentImages(registry, '![a]( img/a.png )\n\n![again](img/a.png)\n![web](https://x.example/y.png)', 'wordpress');
    expect([...uploaded]).toEqual([
      ['cover.jpg', 'https://cdn.example/image/jpeg'],
      ['img/a.png', 'https://cdn.example/image/png'],
    ]);
    expect(core.uploadImage.mock.calls.map((call) => call[2])).toEqual(['image/jpeg', 'image/png']);
  });

  it('records why an image is missing and keeps going', async () => {
    core.readLocalImage.mockResolvedValue(bytes(1));
    await registry.readLocalImageToRegistry('bad.png', '/docs');
    await registry.readLocalImageToRegistry('good.png', '/docs');
    const pasted = registry.registerImageFile(new File([bytes(5)], 'p.gif', { type: 'image/gif' }));
    // The pasted file is still being read when the upload starts.
    expect(registry.inBody.get(pasted)?.bytes).toBeUndefined();
    core.uploadImage.mockImplementation(async (_p, data) => {
      if (data.length === 1 && core.uploadImage.mock.calls.length === 1) {
        throw 'image host error: the image host accepted the upload but https://h/x serves HTTP 403';
      }
      return 'https://cdn.example/ok.png';
    });

    const uploaded = await uploadDocumentImages(registry, `![](bad.png) ![](good.png) ![](${pasted})`, 'medium');
    expect([...uploaded.keys()]).toEqual(['good.png']);
    expect(registry.imageResolutionError('bad.png')).toBe(
      'upload failed: image host error: the image host accepted the upload but https://h/x serves HTTP 403',
    );
    expect(registry.imageResolutionError(pasted)).toBe(UPLOAD_MESSAGES.stillReading);

    // Tried again later, a success clears the recorded reason.
    await registry.inBody.get(pasted)?.loading;
    const again = await uploadDocumentImages(registry, `![](bad.png) ![](${pasted})`, 'medium');
    expect([...again.keys()]).toEqual(['bad.png', pasted]);
    expect(registry.imageResolutionError('bad.png')).toBeUndefined();
    expect(registry.imageResolutionError(pasted)).toBeUndefined();
  });
});
