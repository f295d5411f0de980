// The image registry's port: it makes the registry of each open document, which the open
// documents keep beside the document's editor state and hand to saving, the exports and
// publishing.

import type { ImagesPort } from '../shell/ports';
import { DocumentImageRegistry } from './registry';

/** The port of the image registry. */
export function imagesPort(): ImagesPort {
  return { createImageRegistry: () => new DocumentImageRegistry() };
}
