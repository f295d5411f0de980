// The two exports of the active document, as the export buttons and Ctrl/Cmd+E start them: the
// PDF (built in the page, stored through the core's save dialog) and the LaTeX article. Both
// modules are loaded at their first use, so the page starts without pdfmake and its fonts.
// Outcomes go to the status line.

import { lastPathPart } from '../shell/open-document';
import { savePdf, saveTex } from '../shell/commands';
import type { PdfImageSource } from '../shell/ports';
import type { DocumentMode } from '../shell/records';
import type { StatusLine } from '../shell/status.svelte';
import { clearUploadCache } from '../shell/upload-cache';
import type { ImageError } from './pdf-document';
import { renderFailureReason } from '../document/render-failure';

/** The exact texts of the export flows. */
export const EXPORT_TEXTS = {
  pdfLabel: 'Export as PDF',
  pdfTitle: 'Export the article as a PDF · Cmd/Ctrl+E',
  latexLabel: 'Export as LaTeX',
  latexTitle: 'Export the article as a LaTeX document (.tex)',
  busy: 'Exporting…',
  pdfSaved: (path: string) => `PDF saved to ${path}`,
  pdfSavedWithErrors: (path: string, errors: ImageError[]) =>
    `PDF saved to ${path}, but ${errors.length} image(s) could not be embedded — ` +
    errors.map((error) => `"${error.href}": ${error.message}`).join('; '),
  pdfFailed: (reason: string) => `PDF export failed: ${reason}`,
  latexSaved: (path: string) => `LaTeX saved to ${path}`,
  latexSavedWithWarnings: (path: string, warnings: string[]) => `LaTeX saved to ${path}. ${warnings.join(' ')}`,
  latexFailed: (reason: string) => `LaTeX export failed: ${reason}`,
} as const;

const UNTITLED = 'Untitled';

/** The active document as the exports read it. */
export interface ExportedDocument {
  title: string;
  path: string;
  mode: DocumentMode;
  /** The editor's text. */
  text: string;
  /** The Markdown the preview shows (the importer's output in LaTeX mode). */
  previewMarkdown: string;
  /** The folder of the document's path ("" without one). */
  folder: string;
}

/**
 * The file name an export suggests, without its extension: the title, else the document's file
 * name without its extension, made of word characters, Latin letters and single hyphens.
 */
export function exportFileSlug(title: string, path: string, mode: DocumentMode): string {
  const fileName = path ? lastPathPart(path) : mode === 'latex' ? 'untitled.tex' : 'untitled.md';
  const dot = fileName.lastIndexOf('.');
  const start = title.trim() || (dot > 0 ? fileName.slice(0, dot) : fileName) || 'untitled';
  const slug = start
    .replace(/[^\w\-\u00C0-\u024F ]+/g, '-')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return slug || 'untitled';
}

const reasonOf = renderFailureReason;

export class Exports {
  /** Whether a PDF export runs (its button shows "Exporting…" meanwhile). */
  pdfBusy = $state(false);
  latexBusy = $state(false);
  // Web images fetched for earlier exports, by address, as data URLs.
  private webImages = new Map<string, Promise<{ dataUrl: string }>>();

  constructor(
    private readonly document: () => ExportedDocument,
    private readonly images: () => PdfImageSource,
    private readonly status: StatusLine,
  ) {}

  /** Exports the active document as a PDF through the save dialog; a second request meanwhile is ignored. */
  async exportPdf(): Promise<void> {
    if (this.pdfBusy) return;
    this.pdfBusy = true;
    try {
      const doc = this.document();
      const title = doc.title.trim() || UNTITLED;
      const folder = doc.folder || null;
      const { exportPdfBase64, resolvePdfImage } = await import('./pdf-render');
      const images = this.images();
      const { base64, imageErrors } = await exportPdfBase64(doc.previewMarkdown, title, folder, {
        images,
        resolveImage: (href) => this.resolveImage(href, () => resolvePdfImage(href, folder, images)),
      });
      const path = await savePdf(base64, `${exportFileSlug(doc.title, doc.path, doc.mode)}.pdf`);
      if (path === null) return;
      if (imageErrors.length > 0) this.status.showStatus('err', EXPORT_TEXTS.pdfSavedWithErrors(path, imageErrors));
      else this.status.showStatus('ok', EXPORT_TEXTS.pdfSaved(path));
    } catch (error) {
      console.error('PDF export failed', error);
      this.status.showStatus('err', EXPORT_TEXTS.pdfFailed(reasonOf(error)));
    } finally {
      this.pdfBusy = false;
    }
  }

  /** Exports the active document as a LaTeX article (a LaTeX document as it stands). */
  async exportLatex(): Promise<void> {
    if (this.latexBusy) return;
    this.latexBusy = true;
    try {
      const doc = this.document();
      const title = doc.title.trim() || UNTITLED;
      let tex = doc.text;
      let warnings: string[] = [];
      if (doc.mode !== 'latex') {
        const { toLatex } = await import('./latex-export');
        ({ tex, warnings } = toLatex(doc.text, title));
      }
      const path = await saveTex(tex, `${exportFileSlug(doc.title, doc.path, doc.mode)}.tex`);
      if (path === null) return;
      if (warnings.length > 0) this.status.showStatus('err', EXPORT_TEXTS.latexSavedWithWarnings(path, warnings));
      else this.status.showStatus('ok', EXPORT_TEXTS.latexSaved(path));
    } catch (error) {
      console.error('LaTeX export failed', error);
      this.status.showStatus('err', EXPORT_TEXTS.latexFailed(reasonOf(error)));
    } finally {
      this.latexBusy = false;
    }
  }

  /**
   * Forgets the web images fetched so far and the pictures uploaded for posts (another folder or
   * document set was opened, or the page goes away).
   */
  clearBlockImageCache(): void {
    this.webImages.clear();
    clearUploadCache();
  }

  // A web image is fetched once for every export of the session; a failure is tried again.
  private resolveImage(href: string, read: () => Promise<{ dataUrl: string }>): Promise<{ dataUrl: string }> {
    const address = href.trim();
    if (!/^https?:\/\//i.test(address)) return read();
    let found = this.webImages.get(address);
    if (!found) {
      found = read();
      this.webImages.set(address, found);
      found.catch(() => this.webImages.delete(address));
    }
    return found;
  }
}
