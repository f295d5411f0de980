// Equations, code blocks, tables and diagrams as uploaded pictures for a post: each is drawn as
// SVG in the page, handed to the core, which draws it as PNG at twice its size and uploads it,
// and the address is kept per platform and content for as long as the page lives, so that
// publishing the same document again uploads only what changed.

import { renderDiagram } from '../editor/diagrams';
import { layoutNumberedEquation, placeEquationNumbers, sizeEquationSvg } from '../editor/math/geometry';
import { renderTexSvg } from '../editor/math/mathjax';
import { collectEquations, equationKey } from '../document/math/numbering';
import { analyzeDocument } from '../document/science/analysis';
import type { Equation, SvgImage } from '../document/types';
import { codeBlockSvg, renderTableImage } from '../export/block-images';
import { uploadSvgImage } from '../shell/commands';
import type { PublishPlatform } from '../shell/records';
import { isDiagramLanguage } from '../document/markdown';
import { cachedUpload, clearUploadCache } from '../shell/upload-cache';
import { blockImageKey, type BlockImageOptions, type PublishBlock, type UploadedImage } from './post-html';

/** One item that could not be drawn or uploaded, and why. */
export interface PrepareFailure<T> {
  item: T;
  message: string;
}

export interface PreparedImages<T> {
  /** The uploaded pictures by key (without the platform). */
  map: Map<string, UploadedImage>;
  failures: PrepareFailure<T>[];
}

/** Equations are drawn at this many pixels per em. */
const EQUATION_EM = 21;
/** The width of a numbered equation's picture, and the gap kept around its numbers. */
const NUMBERED_WIDTH = 680;
const NUMBER_GAP = 21;
/** The widest diagram picture. */
const DIAGRAM_WIDTH = 680;

export const PREPARE_MESSAGES = {
  unmeasured: (tex: string) => `could not measure the rendered equation \`${tex}\``,
} as const;

/** Forgets every uploaded picture, so that the next publish uploads them again. */
export function clearBlockImageCache(): void {
  clearUploadCache();
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Draws and uploads each item that has a key, one after the other, reusing what this page
 * uploaded before for the same platform and key. A failed item is reported and not cached.
 */
export async function uploadBlockImages<T>(
  platform: PublishPlatform,
  items: readonly T[],
  keyOf: (item: T) => string | null,
  render: (item: T) => Promise<SvgImage>,
): Promise<PreparedImages<T>> {
  const map = new Map<string, UploadedImage>();
  const failures: PrepareFailure<T>[] = [];
  for (const item of items) {
    const key = keyOf(item);
    if (key === null) continue;
    try {
      const uploaded = await cachedUpload(`${platform}\n${key}`, async (): Promise<UploadedImage> => {
        const { svg, width, height } = await render(item);
        return { url: await uploadSvgImage(platform, svg, 2), width, height };
      });
      map.set(key, uploaded);
    } catch (error) {
      failures.push({ item, message: messageOf(error) });
    }
  }
  return { map, failures };
}

async function equationPicture(equation: Equation): Promise<SvgImage> {
  const raw = await renderTexSvg(equation.tex, equation.display, equation.preamble ?? '');
  const sized = sizeEquationSvg(raw, EQUATION_EM);
  if (!sized) throw new Error(PREPARE_MESSAGES.unmeasured(equation.tex));
  if (equation.number === undefined && !equation.rowNumbers) return sized;
  const numbers = await placeEquationNumbers(equation, raw, sized, async (number) =>
    sizeEquationSvg(await renderTexSvg(`\\mathrm{${number}}`, false), EQUATION_EM),
  );
  return layoutNumberedEquation(sized, numbers, NUMBERED_WIDTH, NUMBER_GAP);
}

/** Uploads a picture of every equation of the document, and of the math in its references. */
export function prepareEquationImages(markdown: string, platform: PublishPlatform): Promise<PreparedImages<Equation>> {
  const references = analyzeDocument(markdown).references.map((reference) => reference.text);
  return uploadBlockImages(platform, collectEquations(markdown, references), equationKey, equationPicture);
}

async function blockPicture(block: PublishBlock, options: BlockImageOptions): Promise<SvgImage> {
  if (block.table) return renderTableImage(block.table, options.tables === 'dark' ? 'dark' : 'light');
  if (isDiagramLanguage(block.language)) {
    const diagram = await renderDiagram(block.language, block.code);
    if (diagram.width <= DIAGRAM_WIDTH) return diagram;
    return { ...diagram, width: DIAGRAM_WIDTH, height: (diagram.height * DIAGRAM_WIDTH) / diagram.width };
  }
  return codeBlockSvg(block.code, block.language, options.code === 'dark' ? 'dark' : 'light');
}

/** Uploads a picture of each pending block in the chosen styles. */
export function prepareBlockImages(
  blocks: readonly PublishBlock[],
  options: BlockImageOptions,
  platform: PublishPlatform,
): Promise<PreparedImages<PublishBlock>> {
  return uploadBlockImages(platform, blocks, (block) => blockImageKey(block, options), (block) => blockPicture(block, options));
}

/** "{n} {noun}(s) could not be prepared for publishing:" and one bulleted line per failure. */
export function prepareFailureMessage<T>(
  failures: readonly PrepareFailure<T>[],
  noun: string,
  label?: (item: T) => string,
): string {
  const head = `${failures.length} ${noun}${failures.length === 1 ? '' : 's'} could not be prepared for publishing:`;
  const lines = failures.map((failure) => `  • ${label ? `${label(failure.item)}: ` : ''}${failure.message}`);
  return [head, ...lines].join('\n');
}

export function equationFailureMessage(failures: readonly PrepareFailure<Equation>[]): string {
  return prepareFailureMessage(failures, 'equation');
}

export function blockFailureMessage(failures: readonly PrepareFailure<PublishBlock>[]): string {
  return prepareFailureMessage(failures, 'block', (block) => {
    if (block.table) return 'table';
    if (isDiagramLanguage(block.language)) return `${block.language} diagram`;
    return block.language ? `${block.language} block` : 'code block';
  });
}
