// The exports area: the PDF and LaTeX exports of the active document and their buttons. It
// reads the open documents and the image registry through the page and provides the exports port.

import type { Page } from '../shell/page.svelte';
import ExportRow from './ExportRow.svelte';
import { Exports } from './exports.svelte';

/** Makes the exports on the page and provides their port. */
export function assembleExports(page: Page): void {
  const { documents: docs, ports } = page;
  const exports = new Exports(
    () => {
      // Converting a waiting LaTeX change may also give the document its title.
      const previewMarkdown = docs.currentPreviewMarkdown();
      return {
        title: docs.live.title,
        path: docs.live.path,
        mode: docs.live.mode,
        text: docs.live.text,
        previewMarkdown,
        folder: docs.baseFolder,
      };
    },
    () => docs.images,
    page.status,
  );
  ports.provide('exports', {
    exportRow: { component: ExportRow, props: { exports } },
    exportPdf: () => exports.exportPdf(),
    clearBlockImageCache: () => exports.clearBlockImageCache(),
  });
}
