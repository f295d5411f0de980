// The image registry's port: the per-document registry of pasted and local images, as the open
// documents and saving call it.

import type { ImagesPort } from '../shell/ports';
import {
  disposeImageRegistry,
  findImageByBlobUrl,
  getImageEntry,
  imageResolutionError,
  loadCoverImage,
  pastedImageSource,
  persistPastedImages,
  registerImageFile,
  resetImageRegistry,
  resolveLocalImages,
  restoreImageRegistry,
  takeImageRegistry,
  type ImageRegistry,
} from './registry';

/** The port of the image registry. */
export function imagesPort(): ImagesPort {
  return {
    takeImageRegistry,
    restoreImageRegistry: (snapshot) => restoreImageRegistry(snapshot as ImageRegistry),
    resetImageRegistry,
    disposeImageRegistry: (snapshot) => disposeImageRegistry(snapshot as ImageRegistry),
    registerImageFile,
    pastedImageSource,
    resolveLocalImages: (markdown, baseDir, onLoaded) => resolveLocalImages(markdown, baseDir || null, onLoaded),
    loadCoverImage: (cover, baseDir) => loadCoverImage(cover, baseDir || null),
    persistPastedImages: (text, baseDir) => persistPastedImages(text, baseDir || null),
    getImageEntry,
    findImageByBlobUrl,
    imageResolutionError,
  };
}
