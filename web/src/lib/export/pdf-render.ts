// The PDF export's renderer: pdfmake with the embedded Fira faces, every image of the document
// resolved into a data URL, and the finished PDF answered as Base64. This module and pdfmake
// are loaded at the first export.

import pdfMake from 'pdfmake/build/pdfmake.min.js';
import { bytesToBase64 } from '../shell/base64';
import { fetchImageBytes, readLocalImage } from '../shell/commands';
import type { PdfImageSource } from '../shell/ports';
import { buildPdfDocument, type ImageError } from './pdf-document';
import { PDF_FONT_FAMILIES, PDF_FONT_FILES } from './pdf-fonts';

export const PDF_MESSAGES = {
  unreadableBytes: 'Could not read image bytes',
  unsupportedImage: (type: string) => `a PDF can hold PNG, JPEG and SVG images, not ${type}`,
  embedFailed: 'PDF export: could not embed image',
} as const;

const TYPE_BY_EXTENSION: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
};

function typeOf(href: string): string {
  const dot = href.lastIndexOf('.');
  return (dot >= 0 && TYPE_BY_EXTENSION[href.slice(dot + 1).toLowerCase()]) || 'image/png';
}

const dataUrl = (type: string, base64: string) => `data:${type};base64,${base64}`;

async function pageBlobBytes(href: string): Promise<Uint8Array> {
  try {
    const response = await fetch(href);
    return new Uint8Array(await response.arrayBuffer());
  } catch {
    throw new Error(PDF_MESSAGES.unreadableBytes);
  }
}

/** The data URL of an image address of the document, read from where it lives. */
export async function resolvePdfImage(href: string, folder: string | null, images: PdfImageSource): Promise<{ dataUrl: string }> {
  const address = href.trim();
  if (/^data:image\//i.test(address)) return { dataUrl: address };
  if (/^https?:\/\//i.test(address)) return { dataUrl: dataUrl(typeOf(address), await fetchImageBytes(address)) };
  let entry = images.getImageEntry(address) ?? images.findImageByBlobUrl(address);
  if (entry && !entry.bytes && entry.loading) {
    // A pasted image still being read: its bytes arrive with the read.
    await entry.loading;
    entry = images.getImageEntry(address) ?? images.findImageByBlobUrl(address);
  }
  if (entry?.bytes) return { dataUrl: dataUrl(entry.contentType, bytesToBase64(entry.bytes)) };
  if (/^blob:/i.test(address)) return { dataUrl: dataUrl(typeOf(address), bytesToBase64(await pageBlobBytes(address))) };
  // Without a folder the core cannot read a relative path; the registry says why already.
  const recorded = images.imageResolutionError(address);
  if (recorded && !folder) throw new Error(recorded);
  const bytes = await readLocalImage(address, folder);
  return { dataUrl: dataUrl(typeOf(address), bytesToBase64(bytes)) };
}

let fontsRegistered = false;

function pdfLibrary(): typeof pdfMake {
  if (!fontsRegistered) {
    pdfMake.addVirtualFileSystem(PDF_FONT_FILES);
    pdfMake.setFonts(PDF_FONT_FAMILIES);
    // Every image reaches pdfmake as a data URL; it never fetches an address of its own.
    pdfMake.setUrlAccessPolicy(() => false);
    fontsRegistered = true;
  }
  return pdfMake;
}

/** How the export reaches images; the page's own by default. */
export interface PdfExportSources {
  images: PdfImageSource;
  /** An image address to its data URL (default: `resolvePdfImage` in the document folder). */
  resolveImage?: (href: string) => Promise<{ dataUrl: string }>;
}

const EMBEDDABLE = /^data:image\/(?:png|jpe?g|svg\+xml)[;,]/i;

/** Turns an SVG data URL into the SVG text pdfmake draws; other data URLs stay. */
function embeddable(url: string): string {
  const svg = /^data:image\/svg\+xml(;base64)?,(.*)$/is.exec(url);
  if (!svg) return url;
  if (svg[1]) return new TextDecoder().decode(Uint8Array.from(atob(svg[2]), (c) => c.charCodeAt(0)));
  return decodeURIComponent(svg[2]);
}

/**
 * The PDF of a Markdown document as Base64, with the images that could not be embedded (each
 * logged and left as a placeholder in the PDF).
 */
export async function exportPdfBase64(
  markdown: string,
  title: string,
  folder: string | null,
  sources: PdfExportSources,
): Promise<{ base64: string; imageErrors: ImageError[] }> {
  const library = pdfLibrary();
  const imageErrors: ImageError[] = [];
  const resolve = sources.resolveImage ?? ((href: string) => resolvePdfImage(href, folder, sources.images));
  const definition = await buildPdfDocument(markdown, {
    title,
    resolveImage: async (href) => {
      const found = await resolve(href);
      if (!EMBEDDABLE.test(found.dataUrl)) {
        const type = /^data:([^;,]*)/i.exec(found.dataUrl)?.[1] || 'this kind of file';
        throw new Error(PDF_MESSAGES.unsupportedImage(type));
      }
      return { dataUrl: embeddable(found.dataUrl) };
    },
    onImageError: (error) => {
      console.warn(PDF_MESSAGES.embedFailed, error.href, error.message);
      imageErrors.push(error);
    },
  });
  const base64 = await library.createPdf(definition).getBase64();
  return { base64, imageErrors };
}
