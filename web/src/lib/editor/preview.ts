// The live preview's HTML: the document rendered block by block through the one Markdown parser,
// each top-level block tagged with the source range it came from, image-and-caption pairs turned
// into figures, the reference list appended, and everything sanitized before it reaches the page.

import type { Token, Tokens, TokensList } from 'marked';
import {
  lexMarkdown,
  markdownParser,
  markdownPlugins,
  blocksLexedAlike,
  recordingImageLookups,
  sameImageLookups,
  scopeNumbering,
  renderInlineMarkdown,
  renderInlineTokens,
  renderTokens,
  withImageSource,
  withMarkdownScopes,
} from './markdown';
import { openElementsAfter } from './html-balance';
import { sanitizePreviewPieces } from './sanitize';

export { sanitizeMathSvg, sanitizePreviewHtml } from './sanitize';

/** Options of one preview render. */
export interface PreviewOptions {
  /**
   * Maps an image target as written (trimmed) to the address the page can show, such as the
   * `blob:` URL of a pasted or local image; unmapped targets stay as written. The text is never
   * rewritten, so source positions always point into the editor's own text.
   */
  imageSource?: (target: string) => string | undefined;
}

/** Puts the source range on the first opening tag of a block's HTML. */
function tagSourceRange(html: string, start: number, end: number): string {
  return html.replace(/^(\s*<[A-Za-z][\w-]*)/, `$1 data-src-start="${start}" data-src-end="${end}"`);
}

function onlyInline(token: Token | undefined, type: 'image' | 'em'): Token | null {
  if (token?.type !== 'paragraph') return null;
  const inline = (token as Tokens.Paragraph).tokens;
  return inline.length === 1 && inline[0].type === type ? inline[0] : null;
}

/** One top-level block of the preview, rendered but not yet sanitized. */
export interface PreviewBlock {
  html: string;
  /** The source range; none for the reference list. */
  start?: number;
  end?: number;
}

// Top-level blocks rendered by the previous and by the current render. A keystroke changes one
// block; the others render as before as long as nothing they depend on changed: the numbering
// of the scopes, the link definitions, the parser, and the addresses their images got. Kept
// under the block's type and source, so a block that moved is found again.
interface KeptBlock {
  html: string;
  lookups: [string, string | undefined][];
}
let keptContext: string | null = null;
let keptParser: unknown = null;
let keptBefore = new Map<string, KeptBlock>();
let keptNow = new Map<string, KeptBlock>();

function startKeptBlocks(tokens: TokensList): void {
  // Blocks lexed in state another block left behind are not kept at all.
  const context = blocksLexedAlike(tokens) ? scopeNumbering() + JSON.stringify(tokens.links) : null;
  const parser = markdownParser();
  if (context !== null && context === keptContext && parser === keptParser) {
    [keptBefore, keptNow] = [keptNow, new Map()];
  } else {
    [keptBefore, keptNow] = [new Map(), new Map()];
    keptContext = context;
    keptParser = parser;
  }
  keeping = context !== null;
}
let keeping = false;

function renderBlock(token: Token): string {
  // Theorem blocks take their numbers in the order the lexer meets them, which the source of
  // one block does not tell.
  if (!keeping || token.raw.includes(':::')) return renderTokens([token]).trimEnd();
  const key = `${token.type}\n${token.raw}`;
  let kept = keptNow.get(key) ?? keptBefore.get(key);
  if (!kept || !sameImageLookups(kept.lookups)) {
    const { result, lookups } = recordingImageLookups(() => renderTokens([token]).trimEnd());
    kept = { html: result, lookups };
  }
  keptNow.set(key, kept);
  return kept.html;
}

/** The document body: every top-level block rendered alone, with its source range. */
function renderBody(markdown: string): PreviewBlock[] {
  const tokens = lexMarkdown(markdown);
  startKeptBlocks(tokens);
  const blocks: PreviewBlock[] = [];
  let cursor = 0;
  const locate = (token: Token): [number, number] => {
    const found = markdown.indexOf(token.raw, cursor);
    const start = found < 0 ? cursor : found;
    cursor = start + token.raw.length;
    return [start, cursor];
  };

  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    const [start, end] = locate(token);
    const image = onlyInline(token, 'image');
    if (image) {
      // An image paragraph followed by a paragraph of nothing but italics is a captioned figure.
      let next = i + 1;
      while (tokens[next]?.type === 'space') next++;
      const caption = onlyInline(tokens[next], 'em') as Tokens.Em | null;
      if (caption) {
        for (let skipped = i + 1; skipped <= next; skipped++) locate(tokens[skipped]);
        const html =
          `<figure>${renderInlineTokens([image])}` +
          `<figcaption>${renderInlineTokens(caption.tokens)}</figcaption></figure>`;
        blocks.push({ html, start, end: cursor });
        i = next;
        continue;
      }
    }
    const html = renderBlock(token);
    if (html !== '') blocks.push({ html, start, end });
  }
  return blocks;
}

const ranged = (block: PreviewBlock, html: string): string =>
  block.start === undefined ? html : tagSourceRange(html, block.start, block.end!);

/**
 * One sanitized piece of a rendered preview: a block, or a run of blocks that one of them holds
 * open. The preview body puts pieces into the page one by one and keeps those that did not change.
 */
export interface PreviewPiece {
  /** The piece as it appears in the preview HTML. */
  html: string;
  /** Equal for two pieces that differ at most in the source range of their first element. */
  key: string;
  /** The source range that `html` carries on its first element, when it carries one there. */
  range?: [number, number];
}

// The pieces of the last render, for the preview body that shows its HTML next.
let lastRender: { html: string; pieces: PreviewPiece[] } | null = null;

/** The pieces of `html` when it is the last render's answer, else null. */
export function renderedPreviewPieces(html: string): PreviewPiece[] | null {
  return lastRender !== null && lastRender.html === html ? lastRender.pieces : null;
}

// What the previous and the current call of `sanitizePreviewBlocks` found open after a block:
// the blocks that did not change are the same strings again.
let openBefore = new Map<string, readonly string[] | null>();
let openNow = new Map<string, readonly string[] | null>();

function openElementsAfterAlone(html: string): readonly string[] | null {
  let open = openNow.get(html);
  if (open === undefined) {
    open = openBefore.get(html);
    if (open === undefined) open = openElementsAfter(html);
    openNow.set(html, open);
  }
  return open;
}

/**
 * Sanitizes the blocks and joins them, each tagged with its source range. A block that closes
 * what it opens is sanitized alone and tagged afterwards, so an unchanged block hits the
 * sanitizer's memory however far it moved. A block that leaves an element open is tagged and
 * sanitized together with the blocks that follow, up to the one that closes it, since it changes
 * how they parse.
 */
export function sanitizePreviewBlocks(blocks: PreviewBlock[]): string {
  [openBefore, openNow] = [openNow, new Map()];
  const dirty: string[] = [];
  const owners: (PreviewBlock | null)[] = [];
  for (let i = 0; i < blocks.length; ) {
    let open = openElementsAfterAlone(blocks[i].html);
    if (open?.length === 0) {
      dirty.push(blocks[i].html);
      owners.push(blocks[i++]);
      continue;
    }
    const group = [ranged(blocks[i], blocks[i].html)];
    for (i++; i < blocks.length && (open === null || open.length > 0); i++) {
      if (open !== null) open = openElementsAfter(blocks[i].html, open);
      group.push(ranged(blocks[i], blocks[i].html));
    }
    dirty.push(group.join('\n'));
    owners.push(null);
  }
  const pieces = sanitizePreviewPieces(dirty).map((clean, i): PreviewPiece => {
    const owner = owners[i];
    if (!owner || owner.start === undefined) return { html: clean, key: clean };
    const html = tagSourceRange(clean, owner.start, owner.end!);
    return html === clean ? { html, key: clean } : { html, key: clean, range: [owner.start, owner.end!] };
  });
  const html = pieces.map((piece) => piece.html).join('\n');
  lastRender = { html, pieces };
  return html;
}

/**
 * Maps an offset in `original` with its "\r\n" line ends read as "\n" back to the offset in
 * `original`.
 */
function offsetsWithCarriageReturns(original: string): (offset: number) => number {
  // Where each removed "\r" stood, as an offset in the text without it.
  const removed: number[] = [];
  for (let at = original.indexOf('\r\n'); at >= 0; at = original.indexOf('\r\n', at + 2)) removed.push(at - removed.length);
  return (offset) => {
    let low = 0;
    let high = removed.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (removed[middle] < offset) low = middle + 1;
      else high = middle;
    }
    return offset + low;
  };
}

/** The preview's blocks, body then reference list, as the parser renders them (not sanitized). */
export function renderPreviewBlocks(markdown: string, options: PreviewOptions = {}): PreviewBlock[] {
  // The lexer reads "\n" line ends only; the analyses that number what it finds must read the
  // same text, so the line ends are made "\n" once, before both.
  const text = markdown.includes('\r') ? markdown.replace(/\r\n?/g, '\n') : markdown;
  const blocks = withImageSource(options.imageSource ?? null, () =>
    withMarkdownScopes(text, () => {
      const body = renderBody(text);
      const appendix = markdownPlugins()
        .map((plugin) => plugin.appendix?.(text, renderInlineMarkdown) ?? '')
        .filter((part) => part !== '')
        .join('\n');
      return appendix === '' ? body : [...body, { html: appendix }];
    }),
  );
  if (text === markdown) return blocks;
  // Source ranges point into the caller's text.
  const original = offsetsWithCarriageReturns(markdown);
  return blocks.map((block) =>
    block.start === undefined ? block : { ...block, start: original(block.start), end: original(block.end!) },
  );
}

/**
 * The sanitized preview HTML of a Markdown text; every top-level block carries
 * `data-src-start`/`data-src-end`, offsets into that same text. The caller owns the string.
 */
export function renderPreviewHtml(markdown: string, options: PreviewOptions = {}): string {
  return sanitizePreviewBlocks(renderPreviewBlocks(markdown, options));
}
