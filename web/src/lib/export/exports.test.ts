import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../shell/bridge';
import { StatusLine } from '../shell/status.svelte';
import { FakeBridge } from '../shell/testing/fake-bridge';
import type { PdfImageSource } from '../shell/ports';
import { Exports, exportFileSlug, type ExportedDocument } from './exports.svelte';
import { LATEX_WARNINGS } from './latex-export';

describe('exportFileSlug', () => {
  it.each([
    ['', '', 'markdown', 'untitled'],
    ['', '', 'latex', 'untitled'],
    ['  A/B? and C  ', '', 'markdown', 'A-B-and-C'],
    ['Été à Paris', '', 'markdown', 'Été-à-Paris'],
    ['', '/home/ada/notes.final.md', 'markdown', 'notes-final'],
    ['???', '', 'markdown', 'untitled'],
  ] as const)('%j of %j (%s) is %j', (title, path, mode, slug) => {
    expect(exportFileSlug(title, path, mode)).toBe(slug);
  });
});

const noImages: PdfImageSource = {
  getImageEntry: () => undefined,
  findImageByBlobUrl: () => undefined,
  imageResolutionError: () => undefined,
};

describe('the export flows', () => {
  let bridge: FakeBridge;
  let doc: ExportedDocument;
  let exports: Exports;
  let status: StatusLine;
  beforeEach(() => {
    bridge = new FakeBridge();
    installBridge(bridge);
    doc = { title: '', path: '', mode: 'markdown', text: 'Hello', previewMarkdown: 'Hello', folder: '' };
    status = new StatusLine();
    exports = new Exports(() => doc, () => noImages, status);
  });
  afterEach(() => installBridge(null));

  it('saves an untitled document as untitled.pdf and says where', async () => {
    bridge.on('save_pdf', (args) => `/home/ada/${args.fileName}`);
    await exports.exportPdf();
    const [call] = bridge.callsOf('save_pdf');
    expect(call.fileName).toBe('untitled.pdf');
    expect(Buffer.from(call.bytesBase64 as string, 'base64').subarray(0, 5).toString()).toBe('%PDF-');
    expect([status.kind, status.text]).toEqual(['ok', 'PDF saved to /home/ada/untitled.pdf']);
  }, 60_000);

  it('names each web image that could not be fetched, and still saves; a second export asks again', async () => {
    doc.previewMarkdown = '![x](https://img.test/a.png)\n\n![y](https://img.test/b.png)';
    bridge.on('fetch_image_bytes', (args) => {
      if (String(args.url).endsWith('a.png')) throw 'Image download failed with status 404 Not Found';
      return 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
    });
    bridge.on('save_pdf', () => '/tmp/out.pdf');
    await exports.exportPdf();
    expect([status.kind, status.text]).toEqual([
      'err',
      'PDF saved to /tmp/out.pdf, but 1 image(s) could not be embedded — "https://img.test/a.png": Image download failed with status 404 Not Found',
    ]);
    await exports.exportPdf();
    // The image that arrived is kept for the session; the one that failed is tried again.
    expect(bridge.callsOf('fetch_image_bytes').map((args) => args.url)).toEqual([
      'https://img.test/a.png', 'https://img.test/b.png', 'https://img.test/a.png',
    ]);
    exports.clearBlockImageCache();
    await exports.exportPdf();
    expect(bridge.callsOf('fetch_image_bytes')).toHaveLength(5);
  }, 60_000);

  it('shows nothing when the dialog is cancelled, and the failure of the save command', async () => {
    bridge.on('save_pdf', () => null);
    await exports.exportPdf();
    expect(status.text).toBe('');
    bridge.on('save_pdf', () => {
      throw 'Could not write the file: No space left on device';
    });
    await exports.exportPdf();
    expect([status.kind, status.text]).toEqual(['err', 'PDF export failed: Could not write the file: No space left on device']);
    expect(exports.pdfBusy).toBe(false);
  }, 60_000);

  it('ignores a second PDF request while one runs', async () => {
    bridge.on('save_pdf', () => '/tmp/a.pdf');
    const first = exports.exportPdf();
    expect(exports.pdfBusy).toBe(true);
    await exports.exportPdf();
    await first;
    expect(bridge.callsOf('save_pdf')).toHaveLength(1);
  }, 60_000);

  it('writes a LaTeX document byte for byte, and a Markdown one as an article with its warnings', async () => {
    bridge.on('save_tex', (args) => `/d/${args.fileName}`);
    doc = { ...doc, mode: 'latex', path: '/d/paper.tex', text: '\\documentclass{article}\r\n% 100%\n' };
    await exports.exportLatex();
    expect(bridge.callsOf('save_tex')[0]).toEqual({ content: '\\documentclass{article}\r\n% 100%\n', fileName: 'paper.tex' });
    expect([status.kind, status.text]).toEqual(['ok', 'LaTeX saved to /d/paper.tex']);

    doc = { ...doc, mode: 'markdown', title: 'Notes', text: '```mermaid\ngraph TD\n```' };
    await exports.exportLatex();
    expect(bridge.callsOf('save_tex')[1].fileName).toBe('Notes.tex');
    expect(bridge.callsOf('save_tex')[1].content).toContain('\\title{Notes}');
    expect([status.kind, status.text]).toEqual(['err', `LaTeX saved to /d/Notes.tex. ${LATEX_WARNINGS.diagram}`]);
  }, 60_000);

  it('fails on a document nested too deeply with a plain sentence, not the engine\'s', async () => {
    bridge.on('save_tex', (args) => `/d/${args.fileName}`);
    doc = { ...doc, mode: 'markdown', title: 'Deep', text: `${'>'.repeat(2000)} a` };
    await exports.exportLatex();
    expect([status.kind, status.text]).toEqual([
      'err',
      'LaTeX export failed: the document nests quotes, lists or emphasis too deeply (thousands of levels)',
    ]);
    expect(bridge.callsOf('save_tex')).toHaveLength(0);
  }, 60_000);
});
