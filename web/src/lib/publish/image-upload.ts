// Uploading a document's images for a post: the cover and every image the post shows, each in a
// form its platform stores (its own bytes, an SVG drawn as PNG by the core, anything else
// converted to PNG in the web view). An image this page uploaded to the platform before with the
// same content is not sent again.

import { uploadImage, uploadSvgImage } from '../shell/commands';
import type { ImageRegistry } from '../shell/ports';
import type { PublishPlatform } from '../shell/records';
import { cachedUpload, contentDigest } from '../shell/upload-cache';
import { PLATFORM_PROFILES } from './platform-profiles';
import type { PublishImageSource } from './publisher.svelte';

export const UPLOAD_MESSAGES = {
  stillReading: 'still reading from disk — wait a moment and retry',
  uploadFailed: (reason: string) => `upload failed: ${reason}`,
  cannotDecode: (type: string) => `${type} can't be converted to PNG on this system; save the image as PNG or JPEG`,
  cannotEncode: (width: number, height: number, type: string) =>
    `could not convert the ${width}x${height}px ${type} image to PNG`,
} as const;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** What uploading needs of a document's image registry. */
export type UploadedImageSource = Pick<ImageRegistry, 'imagesShownIn' | 'noteResolution'>;

/**
 * Uploads the cover and every image the text shows to the platform, one after the other, and
 * answers their addresses by the path written in the document. An image that is still being read
 * or that fails to upload is left out, with the reason recorded in the registry for its path.
 */
export async function uploadDocumentImages(
  images: UploadedImageSource,
  markdown: string,
  platform: PublishPlatform,
): Promise<Map<string, string>> {
  const uploaded = new Map<string, string>();
  for (const entry of images.imagesShownIn(markdown)) {
    if (!entry.bytes) {
      images.noteResolution(entry.localPath, UPLOAD_MESSAGES.stillReading);
      continue;
    }
    try {
      const { bytes, contentType } = entry;
      const key = `${platform}\nimage\n${contentType}\n${await contentDigest(bytes)}`;
      uploaded.set(entry.localPath, await cachedUpload(key, () => uploadImageForPlatform(platform, bytes, contentType)));
      images.noteResolution(entry.localPath, null);
    } catch (error) {
      images.noteResolution(entry.localPath, UPLOAD_MESSAGES.uploadFailed(messageOf(error)));
      console.warn('could not upload an image', error);
    }
  }
  return uploaded;
}

/**
 * The images of whichever document is active when asked, as the publish flow reads them; the
 * generation tells the flow that another document became active meanwhile.
 */
export function activeDocumentImages(docs: { readonly images: ImageRegistry; readonly imageRegistryGeneration: number }): PublishImageSource {
  return {
    imageRegistryGeneration: () => docs.imageRegistryGeneration,
    uploadDocumentImages: (markdown, platform) => uploadDocumentImages(docs.images, markdown, platform),
    coverImagePath: () => docs.images.coverImagePath(),
    imageResolutionError: (path) => docs.images.imageResolutionError(path),
  };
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
      throw new Error(UPLOAD_MESSAGES.cannotDecode(contentType));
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
    if (!png) throw new Error(UPLOAD_MESSAGES.cannotEncode(width, height, contentType));
    return new Uint8Array(await png.arrayBuffer());
  } finally {
    URL.revokeObjectURL(url);
  }
}
