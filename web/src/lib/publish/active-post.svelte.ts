// The active document's post fields as the publish panel shows and edits them: title, tags,
// publish status, canonical address, cover and tag suggestions. The fields live on the tab; this
// reads them there and changes them only through the open documents' verb.

import type { PostFields } from '../shell/documents.svelte';
import type { ImageRegistry } from '../shell/ports';
import type { TabView } from '../shell/tab.svelte';
import type { PostInputs } from './publisher.svelte';

/** What the panel needs of the open documents. */
export interface PostDocuments {
  readonly live: TabView;
  updatePostFields(fields: PostFields): void;
  /** The Markdown the preview shows (a LaTeX document's through the importer). */
  currentPreviewMarkdown(): string;
  /** The active document's image registry. */
  readonly images: ImageRegistry;
  /** Changes whenever another document's registry becomes the active one. */
  readonly imageRegistryGeneration: number;
}

/** The picture types a cover may be, by extension, for a file whose type the system left out. */
const IMAGE_NAME = /\.(?:png|jpe?g|gif|tiff?|webp|avif|bmp|svg)$/i;

/** Whether a chosen or dropped file is an image. */
export function isImageFile(file: File): boolean {
  return file.type ? file.type.startsWith('image/') : IMAGE_NAME.test(file.name);
}

export class ActivePost {
  constructor(
    private readonly docs: PostDocuments,
  ) {}

  get title(): string {
    return this.docs.live.title;
  }
  get tags(): string {
    return this.docs.live.tags;
  }
  get publishStatus(): 'draft' | 'public' {
    return this.docs.live.publishStatus;
  }
  get canonicalUrl(): string {
    return this.docs.live.canonicalUrl;
  }
  get coverSrc(): string {
    return this.docs.live.coverSrc;
  }
  get tagSuggestions(): readonly unknown[] {
    return this.docs.live.tagSuggestions;
  }

  /** The Markdown that is published: the editor's text, or a LaTeX document's converted text. */
  markdown(): string {
    const live = this.docs.live;
    return live.mode === 'latex' ? this.docs.currentPreviewMarkdown() : live.text;
  }

  /** The post as the publish flow takes it. */
  inputs(): PostInputs {
    return {
      title: this.title,
      tags: this.tags,
      publishStatus: this.publishStatus,
      canonicalUrl: this.canonicalUrl,
      markdown: this.markdown(),
    };
  }

  /** A title typed by hand: it no longer follows the first heading. */
  setTitle(title: string): void {
    this.docs.updatePostFields({ title, titleTouched: true });
  }
  setTags(tags: string): void {
    this.docs.updatePostFields({ tags });
  }
  setTagSuggestions(tagSuggestions: unknown[]): void {
    this.docs.updatePostFields({ tagSuggestions });
  }
  setPublishStatus(publishStatus: 'draft' | 'public'): void {
    this.docs.updatePostFields({ publishStatus });
  }
  setCanonicalUrl(canonicalUrl: string): void {
    this.docs.updatePostFields({ canonicalUrl });
  }

  /**
   * Shows a chosen image as the cover at once and makes it the registry's cover once its bytes
   * are read; read after another document became active, it is dropped. Answers whether the file
   * was taken (image files only).
   */
  chooseCover(file: File): boolean {
    if (!isImageFile(file)) return false;
    const { images, imageRegistryGeneration: generation } = this.docs;
    const blobUrl = URL.createObjectURL(file);
    this.docs.updatePostFields({ coverSrc: blobUrl });
    const contentType = file.type || 'image/png';
    file.arrayBuffer().then(
      (buffer) => {
        if (this.docs.imageRegistryGeneration !== generation) URL.revokeObjectURL(blobUrl);
        else images.setCoverImage({ localPath: `./${file.name}`, blobUrl, bytes: new Uint8Array(buffer), contentType });
      },
      (error: unknown) => console.warn('could not read the cover image', error),
    );
    return true;
  }
}

/**
 * The props of the tag suggestions (the "Suggest" button and its chips), which the Post group
 * shows under the tags field: the post whose tags they read and set, and the platform's limit.
 */
export interface TagSuggestionsProps {
  post: ActivePost;
  maxTags: number | null;
}
