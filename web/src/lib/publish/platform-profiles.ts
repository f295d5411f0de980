// What each platform takes, in one table that steers every publishing decision: headings,
// tables, covers, canonical addresses, how images are laid out and which image types are
// uploaded as they are.

import type { PublishPlatform } from '../shell/records';

/** One platform's publishing rules. */
export interface PlatformProfile {
  readonly id: PublishPlatform;
  readonly name: string;
  /** Most tags the tag field accepts; null = no limit. */
  readonly maxTags: number | null;
  /** The platform takes a canonical address. */
  readonly canonicalUrl: boolean;
  /** The post field a cover image becomes; null = the platform has no cover field. */
  readonly coverField: string | null;
  /** false: a leading level-1 heading equal to the title is removed from the body. */
  readonly titleInBody: boolean;
  /** Deeper headings are written at this level. */
  readonly maxHeading: number;
  /** Pipe tables may be sent as HTML tables. */
  readonly tables: boolean;
  /** The platform lays every image out as its own block. */
  readonly blockImages: boolean;
  /** The platform's filter rejects posts with download commands. */
  readonly cloudflareFilter: boolean;
  /** Content types uploaded as they are; other images are converted first. */
  readonly imageTypes: readonly string[];
}

/** Every platform by its id, in the order the page lists them. */
export const PLATFORM_PROFILES: Readonly<Record<PublishPlatform, PlatformProfile>> = {
  medium: {
    id: 'medium',
    name: 'Medium',
    maxTags: 5,
    canonicalUrl: true,
    coverField: null,
    titleInBody: true,
    maxHeading: 3,
    tables: false,
    blockImages: true,
    cloudflareFilter: true,
    imageTypes: ['image/png', 'image/jpeg', 'image/gif', 'image/tiff'],
  },
  wordpress: {
    id: 'wordpress',
    name: 'WordPress',
    maxTags: null,
    canonicalUrl: false,
    coverField: 'featured image',
    titleInBody: false,
    maxHeading: 6,
    tables: true,
    blockImages: false,
    cloudflareFilter: false,
    imageTypes: ['image/png', 'image/jpeg', 'image/gif', 'image/webp'],
  },
  ghost: {
    id: 'ghost',
    name: 'Ghost',
    maxTags: null,
    canonicalUrl: true,
    coverField: 'feature image',
    titleInBody: false,
    maxHeading: 6,
    tables: true,
    blockImages: true,
    cloudflareFilter: false,
    imageTypes: ['image/png', 'image/jpeg', 'image/gif', 'image/webp'],
  },
};

/** Whether a stored text names a platform of the table (only its own keys count). */
export function isPlatformId(value: unknown): value is PublishPlatform {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(PLATFORM_PROFILES, value);
}
