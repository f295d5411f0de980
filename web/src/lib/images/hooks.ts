// Plugs the image registry into the page shell's hooks.
import { provideHook } from '../shell/hooks';
import {
  disposeImageRegistry,
  loadCoverImage,
  pastedImageSource,
  persistPastedImages,
  registerImageFile,
  resetImageRegistry,
  resolveLocalImages,
  restoreImageRegistry,
  takeImageRegistry,
  withPastedImages,
  type ImageRegistry,
} from './registry';

/** Registers the image registry's functions with the shell. */
export function installImageRegistryHooks(): void {
  provideHook('takeImageRegistry', takeImageRegistry);
  provideHook('restoreImageRegistry', (snapshot) => restoreImageRegistry(snapshot as ImageRegistry));
  provideHook('resetImageRegistry', resetImageRegistry);
  provideHook('disposeImageRegistry', (snapshot) => disposeImageRegistry(snapshot as ImageRegistry));
  provideHook('registerImageFile', registerImageFile);
  provideHook('withPastedImages', withPastedImages);
  provideHook('pastedImageSource', pastedImageSource);
  provideHook('resolveLocalImages', (markdown, baseDir, onLoaded) => resolveLocalImages(markdown, baseDir || null, onLoaded));
  provideHook('loadCoverImage', (cover, baseDir) => loadCoverImage(cover, baseDir || null));
  provideHook('persistPastedImages', (text, baseDir) => persistPastedImages(text, baseDir || null));
}
