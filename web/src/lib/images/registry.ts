// The active document's images that the web view cannot load by their written path: images
// pasted or dropped into the editor (shown from `blob:` addresses until the document is saved),
// local images read through the core, and the publishing cover. The preview and the PDF export
// render text whose image targets are swapped for those addresses; saving stores pasted images
// beside the document and points the text at the stored copies. Publishing uploads the images
// a post shows, each in a form its platform stores.

import { PLATFORM_PROFILES } from '../shell/platform-profiles';
import { cachedUpload, contentDigest } from '../shell/upload-cache';
import { readLocalImage, saveLocalImage, uploadImage, uploadSvgImage } from '../shell/commands';
import type { PublishPlatform } from '../shell/records';

/** One image known to the registry. */
export interface ImageEntry {
  /** The path as written in the document; for a pasted image not stored yet, its own `blob:` address. */
  localPath: string;
  blobUrl: string;
  /** Absent while a pasted file is still being read. */
  bytes?: Uint8Array;
  contentType: string;
  /** The pasted file's own name (pasted images only). */
  fileName?: string;
  /** The read in progress (pasted images only, until read). */
  loading?: Promise<void>;
}

export interface ImageRegistry {
  cover: ImageEntry | null;
  inBody: Map<string, ImageEntry>;
  resolutionErrors: Map<string, string>;
  localAttempted: Set<string>;
  persisted: Map<string, Promise<string>>;
  disposed: boolean;
}

export interface PersistOutcome {
  replacements: { from: string; to: string }[];
  failures: string[];
}

export const IMAGE_MESSAGES = {
  notSavedYet: "the document hasn't been saved or opened yet — save it before resolving local images",
  couldNotRead: 'the image could not be read',
  stillReading: 'still reading from disk — wait a moment and retry',
  uploadFailed: (reason: string) => `upload failed: ${reason}`,
  cannotDecode: (type: string) => `${type} can't be converted to PNG on this system; save the image as PNG or JPEG`,
  cannotEncode: (width: number, height: number, type: string) =>
    `could not convert the ${width}x${height}px ${type} image to PNG`,
} as const;

const IMAGE_LINK = /!\[([^\]]*)\]\(([^)]*)\)/g;
const REMOTE_OR_INLINE = /^(?:https?:|blob:|data:|cid:)/i;
const ABSOLUTE_LOCAL = /^(?:[A-Za-z]:[\\/]|[\\/])/;

const TYPE_BY_EXTENSION: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  webp: 'image/webp',
  avif: 'image/avif',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
};
const EXTENSION_BY_TYPE: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/tiff': 'tiff',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
};

/** The MIME type of an image path, by its extension (PNG when unknown). */
export function imageTypeForPath(path: string): string {
  const dot = path.lastIndexOf('.');
  return (dot >= 0 && TYPE_BY_EXTENSION[path.slice(dot + 1).toLowerCase()]) || 'image/png';
}

function emptyRegistry(): ImageRegistry {
  return {
    cover: null,
    inBody: new Map(),
    resolutionErrors: new Map(),
    localAttempted: new Set(),
    persisted: new Map(),
    disposed: false,
  };
}

let current: ImageRegistry = emptyRegistry();
let generation = 0;

/** Incremented whenever the current registry is replaced. */
export function imageRegistryGeneration(): number {
  return generation;
}

/** The registry of the active document (tests and the PDF export read it). */
export function currentImageRegistry(): ImageRegistry {
  return current;
}

/** Marks a registry disposed and revokes every address it made. */
export function disposeImageRegistry(registry: ImageRegistry): void {
  registry.disposed = true;
  if (registry.cover) URL.revokeObjectURL(registry.cover.blobUrl);
  const revoked = new Set<string>();
  for (const entry of registry.inBody.values()) {
    if (!revoked.has(entry.blobUrl)) URL.revokeObjectURL(entry.blobUrl);
    revoked.add(entry.blobUrl);
  }
  registry.cover = null;
  registry.inBody.clear();
  registry.resolutionErrors.clear();
  registry.localAttempted.clear();
}

/** Disposes the current registry and starts an empty one. */
export function resetImageRegistry(): void {
  disposeImageRegistry(current);
  current = emptyRegistry();
  generation++;
}

/** Hands out the current registry (kept with a tab that is left) and starts an empty one. */
export function takeImageRegistry(): ImageRegistry {
  const taken = current;
  current = emptyRegistry();
  generation++;
  return taken;
}

/** Makes a tab's kept registry current again (an empty one when it was disposed meanwhile). */
export function restoreImageRegistry(registry: ImageRegistry): void {
  if (registry !== current) disposeImageRegistry(current);
  current = registry.disposed ? emptyRegistry() : registry;
  generation++;
}

/** Records a pasted or dropped file and answers the `blob:` address that shows it at once. */
export function registerImageFile(file: File): string {
  const registry = current;
  const blobUrl = URL.createObjectURL(file);
  const contentType = file.type || 'image/png';
  const loading = file.arrayBuffer().then(
    (buffer) => {
      if (registry.disposed) {
        URL.revokeObjectURL(blobUrl);
        return;
      }
      registry.inBody.set(blobUrl, { localPath: blobUrl, blobUrl, bytes: new Uint8Array(buffer), contentType, fileName: file.name });
    },
    () => {
      // The entry stays without bytes; saving reports that it could not be read.
    },
  );
  registry.inBody.set(blobUrl, { localPath: blobUrl, blobUrl, contentType, fileName: file.name, loading });
  return blobUrl;
}

/** The body entry of an image path as written (trimmed); the PDF export reads its bytes. */
export function getImageEntry(path: string): ImageEntry | undefined {
  return current.inBody.get(path.trim());
}

/** The first body entry shown at a `blob:` address. */
export function findImageByBlobUrl(url: string): ImageEntry | undefined {
  for (const entry of current.inBody.values()) if (entry.blobUrl === url) return entry;
  return undefined;
}

/** Why an image path could not be resolved, when a read recorded it. */
export function imageResolutionError(path: string): string | undefined {
  return current.resolutionErrors.get(path.trim());
}

export function coverImagePath(): string | null {
  return current.cover?.localPath ?? null;
}

/** Makes `entry` the cover unless the registry was replaced since `atGeneration`. */
export function setCoverImage(entry: ImageEntry, atGeneration = generation): void {
  if (atGeneration !== generation) {
    URL.revokeObjectURL(entry.blobUrl);
    return;
  }
  if (current.cover && current.cover.blobUrl !== entry.blobUrl) URL.revokeObjectURL(current.cover.blobUrl);
  current.cover = entry;
}

/** Loads the cover named in the front matter; answers the address to show, or null. */
export async function loadCoverImage(cover: string, baseDir: string | null): Promise<string | null> {
  if (/^https?:/i.test(cover)) return cover;
  if (REMOTE_OR_INLINE.test(cover) || !baseDir) return null;
  const registry = current;
  try {
    const bytes = await readLocalImage(cover, baseDir);
    if (registry.disposed || registry.cover) return null;
    const contentType = imageTypeForPath(cover);
    const blobUrl = URL.createObjectURL(new Blob([bytes as BlobPart], { type: contentType }));
    registry.cover = { localPath: cover, blobUrl, bytes, contentType };
    return blobUrl;
  } catch (error) {
    console.warn('could not load the frontmatter cover', error);
    return null;
  }
}

/** The address that shows an image target, when the registry holds it. */
export function pastedImageSource(target: string): string | undefined {
  return current.inBody.get(target.trim())?.blobUrl || undefined;
}

/** The Markdown with every image whose target the registry shows swapped for its address. */
export function withPastedImages(markdown: string): string {
  const registry = current;
  if (registry.inBody.size === 0) return markdown;
  return markdown.replace(IMAGE_LINK, (whole, alt: string, target: string) => {
    const entry = registry.inBody.get(target.trim());
    return entry?.blobUrl ? `![${alt}](${entry.blobUrl})` : whole;
  });
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** Reads one local image through the core into the registry; answers its address or null. */
export async function readLocalImageToRegistry(path: string, baseDir: string | null): Promise<string | null> {
  const registry = current;
  if (!ABSOLUTE_LOCAL.test(path) && !baseDir) {
    registry.resolutionErrors.set(path, IMAGE_MESSAGES.notSavedYet);
    return null;
  }
  registry.localAttempted.add(path);
  try {
    const bytes = await readLocalImage(path, baseDir);
    if (registry.disposed) return null;
    const contentType = imageTypeForPath(path);
    const blobUrl = URL.createObjectURL(new Blob([bytes as BlobPart], { type: contentType }));
    registry.inBody.set(path, { localPath: path, blobUrl, bytes, contentType });
    registry.resolutionErrors.delete(path);
    return registry === current ? blobUrl : null;
  } catch (error) {
    registry.resolutionErrors.set(path, messageOf(error));
    console.warn('could not resolve local image', error);
    return null;
  }
}

/** Starts reading every local image the text shows that has not been requested yet. */
export function resolveLocalImages(markdown: string, baseDir: string | null, onResolved: () => void): void {
  const registry = current;
  for (const match of markdown.matchAll(IMAGE_LINK)) {
    const target = match[2].trim();
    if (!target || REMOTE_OR_INLINE.test(target)) continue;
    if (registry.inBody.get(target)?.blobUrl || registry.localAttempted.has(target)) continue;
    // The read marks the path as tried; a document without a folder yet tries again once saved.
    void readLocalImageToRegistry(target, baseDir).then((url) => {
      if (url) onResolved();
    });
  }
}

/** The stored file name of a pasted image: its own name made safe, with the type's extension. */
export function pastedImageName(fileName: string | undefined, contentType: string): string {
  let stem = fileName ?? '';
  const dot = stem.lastIndexOf('.');
  if (dot >= 0) stem = stem.slice(0, dot);
  stem = stem
    .normalize('NFKD')
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .toLowerCase()
    .slice(0, 60);
  return `${stem || 'image'}.${EXTENSION_BY_TYPE[contentType] ?? 'png'}`;
}

/**
 * Stores every pasted image the text still shows beside the document, once per image however
 * often the document is saved; answers the replacements to make in the text and the failures.
 */
export async function persistPastedImages(markdown: string, baseDir: string | null): Promise<PersistOutcome> {
  const outcome: PersistOutcome = { replacements: [], failures: [] };
  if (!baseDir || !markdown.includes('blob:')) return outcome;
  const registry = current;
  for (const [key, entry] of [...registry.inBody.entries()]) {
    if (!key.startsWith('blob:') || !markdown.includes(key)) continue;
    let pending = registry.persisted.get(key);
    if (!pending) {
      pending = (async () => {
        await entry.loading;
        const loaded = registry.inBody.get(key);
        if (!loaded?.bytes) throw new Error(IMAGE_MESSAGES.couldNotRead);
        const stored = await saveLocalImage(loaded.bytes, pastedImageName(loaded.fileName, loaded.contentType), baseDir);
        if (!registry.disposed) {
          registry.inBody.set(stored, { localPath: stored, blobUrl: loaded.blobUrl, bytes: loaded.bytes, contentType: loaded.contentType });
          registry.localAttempted.add(stored);
        }
        return stored;
      })();
      registry.persisted.set(key, pending);
    }
    try {
      outcome.replacements.push({ from: key, to: await pending });
    } catch (error) {
      registry.persisted.delete(key);
      outcome.failures.push(messageOf(error));
    }
  }
  return outcome;
}

/**
 * Uploads the cover and every image the text shows to the platform, one after the other, and
 * answers their addresses by the path written in the document; an image this page uploaded to
 * the platform before with the same content is not sent again. An image that is still being
 * read or that fails to upload is left out, with the reason recorded for its path.
 */
export async function uploadDocumentImages(markdown: string, platform: PublishPlatform): Promise<Map<string, string>> {
  const registry = current;
  const targets = new Set<string>();
  for (const match of markdown.matchAll(IMAGE_LINK)) targets.add(match[2].trim());
  const candidates: ImageEntry[] = [];
  if (registry.cover) candidates.push(registry.cover);
  for (const [key, entry] of registry.inBody) if (targets.has(key)) candidates.push(entry);

  const uploaded = new Map<string, string>();
  for (const entry of candidates) {
    if (!entry.bytes) {
      registry.resolutionErrors.set(entry.localPath, IMAGE_MESSAGES.stillReading);
      continue;
    }
    try {
      const { bytes, contentType } = entry;
      const key = `${platform}\nimage\n${contentType}\n${await contentDigest(bytes)}`;
      uploaded.set(entry.localPath, await cachedUpload(key, () => uploadImageForPlatform(platform, bytes, contentType)));
      registry.resolutionErrors.delete(entry.localPath);
    } catch (error) {
      registry.resolutionErrors.set(entry.localPath, IMAGE_MESSAGES.uploadFailed(messageOf(error)));
      console.warn('could not upload an image', error);
    }
  }
  return uploaded;
}

/**
 * Uploads one image in a form the platform stores: its own bytes when the platform takes the
 * type, an SVG drawn as PNG by the core, anything else converted to PNG here. Answers the address.
 */
export async function uploadImageForPlatform(platform: PublishPlatform, bytes: Uint8Array, contentType: string): Promise<string> {
  if (PLATFORM_PROFILES[platform].imageTypes.includes(contentType)) return uploadImage(platform, bytes, contentType);
  if (contentType === 'image/svg+xml') return uploadSvgImage(platform, new TextDecoder().decode(bytes), 2);
  return uploadImage(platform, await convertToPng(bytes, contentType), 'image/png');
}

/** Decodes an image with the web view and encodes it as PNG at its natural size. */
export async function convertToPng(bytes: Uint8Array, contentType: string): Promise<Uint8Array> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: contentType }));
  try {
    const image = new Image();
    image.src = url;
    try {
      await image.decode();
    } catch {
      throw new Error(IMAGE_MESSAGES.cannotDecode(contentType));
    }
    const { naturalWidth: width, naturalHeight: height } = image;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context?.drawImage(image, 0, 0);
    const png = context
      ? await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'))
      : null;
    if (!png) throw new Error(IMAGE_MESSAGES.cannotEncode(width, height, contentType));
    return new Uint8Array(await png.arrayBuffer());
  } finally {
    URL.revokeObjectURL(url);
  }
}
