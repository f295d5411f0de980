// The image registry's port: the per-document registry of pasted, local and cover images, as the
// open documents, saving, the exports and publishing call it.

import type { ImagesPort } from '../shell/ports';
import {
  coverImagePath,
  disposeImageRegistry,
  findImageByBlobUrl,
  getImageEntry,
  imageRegistryGeneration,
  imageResolutionError,
  loadCoverImage,
  pastedImageSource,
  persistPastedImages,
  registerImageFile,
  resetImageRegistry,
  resolveLocalImages,
  restoreImageRegistry,
  setCoverImage,
  takeImageRegistry,
  uploadDocumentImages,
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
    uploadDocumentImages,
    coverImagePath,
    setCoverImage,
    imageRegistryGeneration,
  };
}
