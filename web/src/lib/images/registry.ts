// One open document's images that the web view cannot load by their written path: images
// pasted or dropped into the editor (shown from `blob:` addresses until the document is saved),
// local images read through the core, and the publishing cover. The open documents keep one
// registry per document beside its editor state. The preview and the PDF export render text whose
// image targets are swapped for those addresses; saving stores pasted images beside the document
// and points the text at the stored copies; publishing uploads the images a post shows.

import { readLocalImage, saveLocalImage } from '../shell/commands';
import type { ImageRegistry } from '../shell/ports';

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

export interface PersistOutcome {
  replacements: { from: string; to: string }[];
  failures: string[];
}

export const IMAGE_MESSAGES = {
  notSavedYet: "the document hasn't been saved or opened yet — save it before resolving local images",
  couldNotRead: 'the image could not be read',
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

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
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

/** The images of one open document; `disposeImageRegistry` revokes every address it made. */
export class DocumentImageRegistry implements ImageRegistry {
  cover: ImageEntry | null = null;
  /** The images the text shows, by their path as written (a pasted one also by its address). */
  readonly inBody = new Map<string, ImageEntry>();
  readonly resolutionErrors = new Map<string, string>();
  private readonly localAttempted = new Set<string>();
  private readonly persisted = new Map<string, Promise<string>>();
  disposed = false;

  /** Marks the registry disposed and revokes every address it made. */
  disposeImageRegistry(): void {
    this.disposed = true;
    if (this.cover) URL.revokeObjectURL(this.cover.blobUrl);
    const revoked = new Set<string>();
    for (const entry of this.inBody.values()) {
      if (!revoked.has(entry.blobUrl)) URL.revokeObjectURL(entry.blobUrl);
      revoked.add(entry.blobUrl);
    }
    this.cover = null;
    this.inBody.clear();
    this.resolutionErrors.clear();
    this.localAttempted.clear();
  }

  /** Records a pasted or dropped file and answers the `blob:` address that shows it at once. */
  registerImageFile(file: File): string {
    const blobUrl = URL.createObjectURL(file);
    const contentType = file.type || 'image/png';
    const loading = file.arrayBuffer().then(
      (buffer) => {
        if (this.disposed) {
          URL.revokeObjectURL(blobUrl);
          return;
        }
        this.inBody.set(blobUrl, { localPath: blobUrl, blobUrl, bytes: new Uint8Array(buffer), contentType, fileName: file.name });
      },
      () => {
        // The entry stays without bytes; saving reports that it could not be read.
      },
    );
    this.inBody.set(blobUrl, { localPath: blobUrl, blobUrl, contentType, fileName: file.name, loading });
    return blobUrl;
  }

  /** The body entry of an image path as written (trimmed); the PDF export reads its bytes. */
  getImageEntry(path: string): ImageEntry | undefined {
    return this.inBody.get(path.trim());
  }

  /** The first body entry shown at a `blob:` address. */
  findImageByBlobUrl(url: string): ImageEntry | undefined {
    for (const entry of this.inBody.values()) if (entry.blobUrl === url) return entry;
    return undefined;
  }

  /** Why an image path could not be resolved, when a read or an upload recorded it. */
  imageResolutionError(path: string): string | undefined {
    return this.resolutionErrors.get(path.trim());
  }

  /** Records why an image path could not be resolved, or (with null) that it now is. */
  noteResolution(path: string, error: string | null): void {
    if (error === null) this.resolutionErrors.delete(path);
    else this.resolutionErrors.set(path, error);
  }

  coverImagePath(): string | null {
    return this.cover?.localPath ?? null;
  }

  /** Makes `entry` the cover (a disposed registry only revokes its address). */
  setCoverImage(entry: ImageEntry): void {
    if (this.disposed) {
      URL.revokeObjectURL(entry.blobUrl);
      return;
    }
    if (this.cover && this.cover.blobUrl !== entry.blobUrl) URL.revokeObjectURL(this.cover.blobUrl);
    this.cover = entry;
  }

  /** Loads the cover named in the front matter; answers the address to show, or null. */
  async loadCoverImage(cover: string, baseDir: string | null): Promise<string | null> {
    if (/^https?:/i.test(cover)) return cover;
    if (REMOTE_OR_INLINE.test(cover) || !baseDir) return null;
    try {
      const bytes = await readLocalImage(cover, baseDir);
      if (this.disposed || this.cover) return null;
      const contentType = imageTypeForPath(cover);
      const blobUrl = URL.createObjectURL(new Blob([bytes as BlobPart], { type: contentType }));
      this.cover = { localPath: cover, blobUrl, bytes, contentType };
      return blobUrl;
    } catch (error) {
      console.warn('could not load the frontmatter cover', error);
      return null;
    }
  }

  /** The address that shows an image target, when the registry holds it. */
  pastedImageSource(target: string): string | undefined {
    return this.inBody.get(target.trim())?.blobUrl || undefined;
  }

  /** The Markdown with every image whose target the registry shows swapped for its address. */
  withPastedImages(markdown: string): string {
    if (this.inBody.size === 0) return markdown;
    return markdown.replace(IMAGE_LINK, (whole, alt: string, target: string) => {
      const entry = this.inBody.get(target.trim());
      return entry?.blobUrl ? `![${alt}](${entry.blobUrl})` : whole;
    });
  }

  /**
   * The cover and every body entry that the text shows, in that order: what publishing uploads.
   */
  imagesShownIn(markdown: string): ImageEntry[] {
    const targets = new Set<string>();
    for (const match of markdown.matchAll(IMAGE_LINK)) targets.add(match[2].trim());
    const shown: ImageEntry[] = [];
    if (this.cover) shown.push(this.cover);
    for (const [key, entry] of this.inBody) if (targets.has(key)) shown.push(entry);
    return shown;
  }

  /** Reads one local image through the core into the registry; answers its address or null. */
  async readLocalImageToRegistry(path: string, baseDir: string | null): Promise<string | null> {
    if (!ABSOLUTE_LOCAL.test(path) && !baseDir) {
      this.resolutionErrors.set(path, IMAGE_MESSAGES.notSavedYet);
      return null;
    }
    this.localAttempted.add(path);
    try {
      const bytes = await readLocalImage(path, baseDir);
      if (this.disposed) return null;
      const contentType = imageTypeForPath(path);
      const blobUrl = URL.createObjectURL(new Blob([bytes as BlobPart], { type: contentType }));
      this.inBody.set(path, { localPath: path, blobUrl, bytes, contentType });
      this.resolutionErrors.delete(path);
      return blobUrl;
    } catch (error) {
      this.resolutionErrors.set(path, messageOf(error));
      console.warn('could not resolve local image', error);
      return null;
    }
  }

  /**
   * Starts reading every local image the text shows that has not been requested yet; `onResolved`
   * runs after each one that was read.
   */
  resolveLocalImages(markdown: string, baseDir: string | null, onResolved: () => void): void {
    for (const match of markdown.matchAll(IMAGE_LINK)) {
      const target = match[2].trim();
      if (!target || REMOTE_OR_INLINE.test(target)) continue;
      if (this.inBody.get(target)?.blobUrl || this.localAttempted.has(target)) continue;
      // The read marks the path as tried; a document without a folder yet tries again once saved.
      void this.readLocalImageToRegistry(target, baseDir || null).then((url) => {
        if (url) onResolved();
      });
    }
  }

  /**
   * Stores every pasted image the text still shows beside the document, once per image however
   * often the document is saved; answers the replacements to make in the text and the failures.
   */
  async persistPastedImages(markdown: string, baseDir: string | null): Promise<PersistOutcome> {
    const outcome: PersistOutcome = { replacements: [], failures: [] };
    if (!baseDir || !markdown.includes('blob:')) return outcome;
    for (const [key, entry] of [...this.inBody.entries()]) {
      if (!key.startsWith('blob:') || !markdown.includes(key)) continue;
      let pending = this.persisted.get(key);
      if (!pending) {
        pending = (async () => {
          await entry.loading;
          const loaded = this.inBody.get(key);
          if (!loaded?.bytes) throw new Error(IMAGE_MESSAGES.couldNotRead);
          const stored = await saveLocalImage(loaded.bytes, pastedImageName(loaded.fileName, loaded.contentType), baseDir);
          if (!this.disposed) {
            this.inBody.set(stored, { localPath: stored, blobUrl: loaded.blobUrl, bytes: loaded.bytes, contentType: loaded.contentType });
            this.localAttempted.add(stored);
          }
          return stored;
        })();
        this.persisted.set(key, pending);
      }
      try {
        outcome.replacements.push({ from: key, to: await pending });
      } catch (error) {
        this.persisted.delete(key);
        outcome.failures.push(messageOf(error));
      }
    }
    return outcome;
  }
}
