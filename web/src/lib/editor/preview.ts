// The live preview's HTML: the document rendered block by block through the one Markdown parser,
// each top-level block tagged with the source range it came from, image-and-caption pairs turned
// into figures, the reference list appended, and everything sanitized before it reaches the page.
// A `PreviewRenderer` keeps what its last render found, so the next render of a text one
// keystroke away redoes only the block that changed.

import type { Token, Tokens, TokensList } from 'marked';
import { InlineLexMemory, MarkdownParser, analysesUnchangedSince, blocksLexedAlike, closeRawText, numberingFree, textEnds, type MarkdownPlugins } from '../document/markdown';
import { openElementsAfter } from './html-balance';
import { RoundMemo } from '../document/memo';
import { Sanitizer } from './sanitize';
import type { RenderedPreview } from '../shell/ports';

/** Options of one preview render. */
export interface PreviewOptions {
  /**
   * Maps an image target as written (trimmed) to the address the page can show, such as the
   * `blob:` URL of a pasted or local image; unmapped targets stay as written. The text is never
   * rewritten, so source positions always point into the editor's own text.
   */
  imageSource?: (target: string) => string | undefined;
  /**
   * Renders a long text in slices, so that the page keeps drawing: the render stops once
   * `deadline` (performance.now()) has passed, answers the blocks done so far (those around
   * `focus`, the source offset the reader is at, first) and calls `unfinished`. A render of the
   * same text, or of one edited since, goes on from there; the last slice's answer is the whole
   * render's.
   */
  slice?: { deadline: number; focus: number; unfinished: () => void };
}

const FIRST_TAG = /^\s*<[A-Za-z][\w-]*/;

/** Where the source range goes in a block's HTML: after its first tag's name; -1 for none. */
function rangePlace(html: string): number {
  return FIRST_TAG.exec(html)?.[0].length ?? -1;
}

/** Puts the source range on the first opening tag of a block's HTML (at `place`, see `rangePlace`). */
function tagSourceRange(html: string, start: number, end: number, place = rangePlace(html)): string {
  return place < 0 ? html : `${html.slice(0, place)} data-src-start="${start}" data-src-end="${end}"${html.slice(place)}`;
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

// A top-level block as a render left it, with the image addresses it looked up.
interface KeptBlock {
  html: string;
  lookups: [string, string | undefined][];
}

/**
 * What the renders of one preview keep for the next. Top-level blocks: a keystroke changes one
 * block; the others render as before as long as nothing they depend on changed: the numbering
 * of the scopes, the link definitions, the parser, and the addresses their images got. Kept under
 * the block's type and source, so a block that moved is found again.
 */
class BlockMemory {
  readonly inline = new InlineLexMemory();
  // Two kinds of blocks: those free of numbering constructs render alike while the steady
  // numbering holds (an equation added above them renumbers nothing they show); the others
  // while the whole numbering holds.
  private readonly kinds = { free: new BlockKind(), numbered: new BlockKind() };
  private keeping = false;
  /** Whether every block kept from the last render renders as it did then (see `start`). */
  steady = false;
  /** The last whole body rendered, for the next render to take over what did not change. */
  lastBody: RenderedBody | null = null;
  /** How the last body followed from the one before, when it was taken over from it. */
  spliced: BodySplice | null = null;

  constructor(private readonly parser: MarkdownParser) {}

  start(tokens: TokensList): void {
    // Blocks lexed in state another block left behind are not kept at all.
    const alike = blocksLexedAlike(tokens);
    const links = JSON.stringify(tokens.links);
    this.kinds.numbered.start(alike ? this.parser.scopeNumbering() + links : null, this.inline.relexed);
    this.kinds.free.start(alike ? this.parser.steadyScopeNumbering() + links : null, this.inline.relexed);
    this.keeping = alike;
    this.steady = alike && this.kinds.numbered.same && this.kinds.free.same;
  }

  /** Whether the block of `token` is kept from an earlier render (rendering it costs nothing). */
  kept(token: Token): boolean {
    return this.keeping && (this.kinds.numbered.byToken.has(token) || this.kinds.free.byToken.has(token));
  }

  /**
   * What the block of `token` showed in the render before the numbering last changed, when it had
   * the same source then: shown in its place while a render in slices has not rendered it again.
   */
  standIn(token: Token): string | undefined {
    if (!this.keeping || token.raw.includes(':::')) return undefined;
    const kind = numberingFree(token.raw) ? this.kinds.free : this.kinds.numbered;
    const key = `${token.type}\n${token.raw}`;
    for (const blocks of kind.standIns) {
      const kept = blocks.recall(key);
      if (kept) return kept.html;
    }
    return undefined;
  }

  /** Forgets the stand-ins: a render has rendered every block in the current numbering. */
  dropStandIns(): void {
    this.kinds.free.standIns = [];
    this.kinds.numbered.standIns = [];
  }

  render(token: Token): string {
    const known = this.keeping ? (this.kinds.numbered.byToken.get(token) ?? this.kinds.free.byToken.get(token)) : undefined;
    if (known && this.parser.sameImageLookups(known.lookups)) return known.html;
    // Theorem blocks take their numbers in the order the lexer meets them, which the source of
    // one block does not tell.
    if (!this.keeping || token.raw.includes(':::')) return closeRawText(this.parser.renderTokens([token]).trimEnd());
    const kind = numberingFree(token.raw) ? this.kinds.free : this.kinds.numbered;
    const key = `${token.type}\n${token.raw}`;
    let kept = kind.blocks.recall(key);
    if (!kept || !this.parser.sameImageLookups(kept.lookups)) {
      const { result, lookups } = this.parser.recordingImageLookups(() => closeRawText(this.parser.renderTokens([token]).trimEnd()));
      kept = { html: result, lookups };
    }
    kind.blocks.set(key, kept);
    kind.byToken.set(token, kept);
    return kept.html;
  }
}

// How many earlier contexts of a kind may still lend stand-ins.
const STAND_IN_CONTEXTS = 3;

/** The kept blocks of one kind, by source and by token, and the context they were rendered in. */
class BlockKind {
  blocks = new RoundMemo<string, KeptBlock>();
  /**
   * The blocks kept in the contexts before the current one, latest first, while some may still
   * stand in (see `BlockMemory.standIn`).
   */
  standIns: RoundMemo<string, KeptBlock>[] = [];
  // The same blocks by token: a lex that relexed only the blocks around a change hands the others
  // over as the very tokens of the last one.
  byToken = new WeakMap<Token, KeptBlock>();
  private context: string | null = null;
  /** Whether the current render's context is the last one's. */
  same = false;

  /** Starts a render in `context` (null: nothing is kept); `relexed`, after a lex that relexed. */
  start(context: string | null, relexed: boolean): void {
    const same = context !== null && context === this.context;
    this.same = same;
    if (!same) this.byToken = new WeakMap();
    // A block of the last context may still be shown where a render in slices has not rendered
    // it again.
    if (!same && context !== null && this.context !== null) {
      // A second change while the first still renders keeps the stand-ins of both.
      this.standIns = [this.blocks, ...this.standIns].slice(0, STAND_IN_CONTEXTS);
      this.blocks = new RoundMemo();
    }
    // After a relex the blocks by source go on from the last full round: the blocks found by
    // token are not asked again by source, and the next full lex asks for them.
    if (!same || !relexed) this.blocks.nextRound(same);
    this.context = context;
  }
}

/** The stretch of a text that a render has shown: source offsets, from and to. */
interface Extent {
  text: string;
  from: number;
  to: number;
}

/** What the renders of one preview have shown of its text, and whether that was all of it. */
interface Shown {
  value: Extent | null;
  whole: boolean;
  /** The new blocks of the last render in slices. */
  fresh: number;
  /** The blocks of the last render in slices that showed what they showed before the numbering changed. */
  standIns: number;
  /** What sanitizing and showing a new block takes (ms), as measured. */
  showCost: number;
  /** How long the last render in slices took besides its new blocks (ms), as measured. */
  overhead: number;
  /** When the current render began, and how long its new blocks took to render (ms). */
  began: number;
  freshTime: number;
}

// A text at least this long, far from the one shown or edited where its analyses read, has them
// made in a slice of their own (about 40 ns a character).
const ANALYSED_APART = 500_000;

// An edit this long or shorter keeps the stretch shown across it; a longer one (a paste) renders
// what it brought in slices, from where the reader is.
const SMALL_EDIT = 2_000;

// Where the stretch shown of an earlier text lies in `text`, if an edit left it standing.
function movedExtent(before: Extent | null, text: string): { from: number; to: number } | null {
  if (!before) return null;
  if (before.text === text) return before;
  const { prefix, suffix } = textEnds(before.text, text);
  if (text.length - suffix - prefix > SMALL_EDIT) return null;
  const delta = text.length - before.text.length;
  const oldEnd = before.text.length - suffix;
  const move = (offset: number) => (offset <= prefix ? offset : offset >= oldEnd ? offset + delta : prefix);
  return { from: move(before.from), to: Math.max(move(before.from), before.to >= oldEnd ? before.to + delta : Math.max(move(before.to), text.length - suffix)) };
}

// A render in slices renders again at most this many of the blocks it showed (the numbering
// changed) per slice, those from the focus on first: the blocks in the reader's view. Rendering
// one again is cheap, but sanitizing it, putting it in with its pictures, and styling and laying
// it out take about a millisecond. A slice whose deadline has passed already (the first after
// the change moves every block's source range) renders again the first few only.
const VIEW_BLOCKS = 40;
const LATE_BLOCKS = 12;

// The indices from `low` to `high` (excluded), from a few before `focus` through the view, then
// outwards from there, alternating.
function* aroundFocus(low: number, high: number, focus: number): Generator<number> {
  const from = Math.max(low, Math.min(focus - 2, high));
  const to = Math.min(high, from + VIEW_BLOCKS);
  for (let i = from; i < to; i++) yield i;
  for (let after = to, before = from - 1; after < high || before >= low; ) {
    if (after < high) yield after++;
    if (before >= low) yield before--;
  }
}

/**
 * The token indices [low, high) to show of `tokens` (which tile a text, starting at `starts`): the
 * stretch shown before, moved by the edit since, and from there more blocks until the deadline,
 * the blocks around the focus first, growing so that the focus keeps its share of the stretch (a
 * text scrolled to its end shows its last blocks first). Kept blocks cost nothing and are always
 * taken. A block of the stretch shown before that the deadline leaves unrendered shows what it
 * showed until a later slice, when `standIn` puts that in its place (`renderAgain` renders it
 * in place of its stand-in).
 */
function sliceExtent(
  tokens: readonly Token[],
  starts: readonly number[],
  render: (index: number) => void,
  kept: (index: number) => boolean,
  standIn: (index: number) => boolean,
  renderAgain: (index: number) => void,
  slice: NonNullable<PreviewOptions['slice']>,
  before: { from: number; to: number } | null,
  shown: Shown,
): [number, number] {
  const count = tokens.length;
  if (count === 0) return [0, 0];
  // The index of the block that holds `offset` (the last for the text's end).
  const at = (offset: number): number => {
    let low = 0;
    let high = count - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (starts[middle] + tokens[middle].raw.length <= offset) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  const focus = at(slice.focus);
  let low = focus;
  let high = focus;
  if (before) {
    low = Math.min(low, at(before.from));
    high = Math.max(high, before.to > before.from ? at(before.to - 1) + 1 : high);
  }
  // Every slice renders a block at least, so that a render in slices always ends.
  let least = 1;
  // The blocks rendered here that are sanitized and put in the page after the render, which the
  // slice's time must leave room for.
  shown.fresh = 0;
  shown.standIns = 0;
  // Each slice walks every block shown so far, so it spends at least as long on new blocks as that
  // walk took the last slice: the slices grow with the stretch, and their number stays small.
  const began = performance.now();
  const until = Math.max(slice.deadline, began + shown.overhead);
  // The stretch shown before: a keystroke's block is new and always rendered; a block rendered
  // again only for the numbering (an equation put in above renumbers every one after it) may
  // wait, those in view first.
  let again = 0;
  for (const i of aroundFocus(low, high, focus)) {
    if (kept(i)) {
      render(i);
      continue;
    }
    const now = performance.now();
    if (standIn(i)) {
      if (again >= VIEW_BLOCKS || (again >= LATE_BLOCKS && now >= slice.deadline)) {
        shown.standIns++;
        continue;
      }
      again++;
      renderAgain(i);
    } else {
      render(i);
    }
    shown.fresh++;
    shown.freshTime += performance.now() - now;
  }
  // Where the focus stands in the text, as a share of it.
  const share = focus / Math.max(1, count - 1);
  while (low > 0 || high < count) {
    const forward = low === 0 || (high < count && focus - low >= share * (high - low));
    const next = forward ? high : low - 1;
    if (!kept(next)) {
      const now = performance.now();
      if (least-- <= 0 && now + shown.fresh * shown.showCost >= until) break;
      shown.fresh++;
      render(next);
      shown.freshTime += performance.now() - now;
    } else {
      render(next);
    }
    if (forward) high++;
    else low--;
  }
  return [low, high];
}

/**
 * The document body: every top-level block rendered alone, with its source range. A sliced render
 * answers the blocks of its extent only, and null while the text is not lexed yet.
 */
function renderBody(parser: MarkdownParser, markdown: string, memory: BlockMemory, slice: PreviewOptions['slice'], extent: Shown): PreviewBlock[] | null {
  const tokens = slice ? parser.lexUntil(markdown, memory.inline, slice.deadline) : parser.lex(markdown, memory.inline);
  if (!tokens) return null;
  memory.start(tokens);
  const spliced = splicedBody(markdown, tokens, memory, slice, extent);
  if (spliced) return spliced;
  const blocks: PreviewBlock[] = [];
  let cursor = 0;
  const locate = (token: Token): [number, number] => {
    const found = markdown.indexOf(token.raw, cursor);
    const start = found < 0 ? cursor : found;
    cursor = start + token.raw.length;
    return [start, cursor];
  };
  // The lexer's memory knows where its tokens begin when they tile the text.
  const lexed = memory.inline.last;
  const ranges =
    lexed?.tokens === tokens && lexed.text === markdown
      ? tokens.map((token, i): [number, number] => [lexed.starts[i], lexed.starts[i] + token.raw.length])
      : tokens.map(locate);
  cursor = 0;

  // What each token renders to, by index; a sliced render renders its extent only.
  const rendered: (string | undefined)[] = new Array(tokens.length);
  const render = (i: number): string => (rendered[i] ??= memory.render(tokens[i]));
  const standIn = (i: number): boolean => (rendered[i] = memory.standIn(tokens[i])) !== undefined;
  const renderAgain = (i: number): void => void (rendered[i] = memory.render(tokens[i]));
  let low = 0;
  let high = tokens.length;
  extent.standIns = 0;
  if (slice) {
    const before = movedExtent(extent.value, markdown);
    [low, high] = sliceExtent(tokens, ranges.map(([start]) => start), render, (i) => memory.kept(tokens[i]), standIn, renderAgain, slice, before, extent);
  }
  extent.whole = low === 0 && high === tokens.length;
  const from = low === 0 ? 0 : ranges[low][0];
  extent.value = { text: markdown, from, to: high === tokens.length ? markdown.length : high > low ? ranges[high - 1][1] : from };

  // How many blocks the tokens before each give, while no figure joins tokens into one block. A
  // body with blocks standing in is not the next render's to take over.
  let counts: number[] | null = extent.whole && extent.standIns === 0 ? [0] : null;
  if (extent.whole && extent.standIns === 0) memory.dropStandIns();
  for (let i = low; i < high; i++) {
    const token = tokens[i];
    const [start, end] = ranges[i];
    const image = onlyInline(token, 'image');
    if (image) {
      // An image paragraph followed by a paragraph of nothing but italics is a captioned figure.
      let next = i + 1;
      while (tokens[next]?.type === 'space') next++;
      const caption = onlyInline(tokens[next], 'em') as Tokens.Em | null;
      if (caption) {
        const html =
          `<figure>${parser.renderInlineTokens([image])}` +
          `<figcaption>${parser.renderInlineTokens(caption.tokens)}</figcaption></figure>`;
        blocks.push({ html, start, end: ranges[next][1] });
        i = next;
        counts = null;
        continue;
      }
    }
    const html = render(i);
    if (html !== '') blocks.push({ html, start, end });
    counts?.push(blocks.length);
  }
  memory.lastBody = counts ? { text: markdown, tokens, blocks, counts, marks: hasMarks(markdown) } : null;
  return blocks;
}

/** A whole body as rendered: its text, tokens and blocks, and how many blocks the tokens before each gave. */
interface RenderedBody {
  text: string;
  tokens: TokensList;
  blocks: PreviewBlock[];
  counts: number[];
  /** Whether the text holds images or theorems (see `hasMarks`). */
  marks: boolean;
}

// Whether a source holds what a body taken over from the last one cannot hold: an image, whose
// address may have changed since, or a theorem, numbered in document order.
const hasMarks = (source: string): boolean => source.includes('![') || source.includes(':::');

/**
 * How a body taken over from the last one follows from it: its first `head` blocks are the very
 * blocks of the last, and its last `tail` blocks are the last one's with their ranges moved by
 * `delta`.
 */
interface BodySplice {
  before: PreviewBlock[];
  head: number;
  tail: number;
  delta: number;
}

/**
 * The body of a text one edit from the last whole body rendered, when the lex relexed only the
 * blocks around the edit and every other block renders as it did: those blocks are taken over,
 * moved by the edit, and only the relexed ones are rendered. A keystroke then costs its own
 * block, however long the text. Null where that does not hold (images, whose addresses may have
 * changed; theorems, numbered in document order; a sliced render not shown whole yet).
 */
function splicedBody(markdown: string, tokens: TokensList, memory: BlockMemory, slice: PreviewOptions['slice'], extent: Shown): PreviewBlock[] | null {
  const last = memory.lastBody;
  const splice = memory.inline.splice;
  const lexed = memory.inline.last;
  memory.lastBody = null;
  memory.spliced = null;
  if (!last || !splice || splice.before !== last.tokens || !memory.steady || !extent.whole) return null;
  if (lexed?.tokens !== tokens || lexed.text !== markdown) return null;
  if (slice) {
    const moved = movedExtent(extent.value, markdown);
    if (!moved || moved.from !== 0 || moved.to !== markdown.length) return null;
  }
  const { first, removed, added } = splice;
  if (last.marks || tokens.slice(first, first + added).some((token) => hasMarks(token.raw))) return null;
  const delta = markdown.length - last.text.length;
  const head = last.counts[first];
  const tailFrom = last.counts[first + removed];
  const blocks = last.blocks.slice(0, head);
  const counts = last.counts.slice(0, first + 1);
  for (let i = first; i < first + added; i++) {
    const html = memory.render(tokens[i]);
    if (html !== '') blocks.push({ html, start: lexed.starts[i], end: lexed.starts[i] + tokens[i].raw.length });
    counts.push(blocks.length);
  }
  const middleEnd = blocks.length;
  for (let b = tailFrom; b < last.blocks.length; b++) {
    const block = last.blocks[b];
    blocks.push(delta === 0 ? block : { html: block.html, start: block.start! + delta, end: block.end! + delta });
  }
  for (let i = first + removed + 1; i < last.counts.length; i++) counts.push(last.counts[i] - tailFrom + middleEnd);
  extent.whole = true;
  extent.value = { text: markdown, from: 0, to: markdown.length };
  memory.lastBody = { text: markdown, tokens, blocks, counts, marks: false };
  memory.spliced = { before: last.blocks, head, tail: last.blocks.length - tailFrom, delta };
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
  readonly html: string;
  /** Equal for two pieces that differ at most in the source range of their first element. */
  readonly key: string;
  /** The source range that `html` carries on its first element, when it carries one there. */
  readonly range?: [number, number];
}

// A block's piece moved by an edit above it: its HTML is tagged with the new range only when
// read. A keystroke moves every block after it, and the preview body moves their elements by
// range alone.
class MovedPiece implements PreviewPiece {
  private tagged: string | undefined;

  constructor(
    readonly key: string,
    readonly range: [number, number],
    private readonly place: number,
  ) {}

  get html(): string {
    return (this.tagged ??= tagSourceRange(this.key, this.range[0], this.range[1], this.place));
  }
}

/** The sanitized HTML of a render and its pieces. */
class SanitizedRender implements RenderedPreview {
  private joinedHtml: string | undefined;

  constructor(
    readonly pieces: PreviewPiece[],
    /** The blocks it was made of. */
    public blocks: PreviewBlock[],
    /**
     * Where each piece takes its source range (`rangePlace`), when every block is a piece of its
     * own; else null.
     */
    readonly places: number[] | null,
  ) {}

  get html(): string {
    return (this.joinedHtml ??= joined(this.pieces));
  }

  /** Whether a render's pieces are these, piece for piece (so their HTML is the same). */
  samePieces(pieces: readonly PreviewPiece[]): boolean {
    if (pieces.length !== this.pieces.length) return false;
    return pieces.every((piece, i) => {
      const mine = this.pieces[i];
      return piece === mine || (piece.key === mine.key && piece.range?.[0] === mine.range?.[0] && piece.range?.[1] === mine.range?.[1]);
    });
  }
}

/**
 * The blocks of a render that follow from the last render's `before`: the first `head` are the
 * very same, the last `tail` the same moved by `delta`.
 */
interface BlockSplice {
  blocks: PreviewBlock[];
  before: PreviewBlock[];
  head: number;
  tail: number;
  delta: number;
}

// What sanitizing keeps of a block that closes what it opens: the elements it leaves open (none),
// its clean piece, where that piece takes its source range (`rangePlace`), and the piece last made
// of it, which the next render reuses where the block kept its source range.
interface CleanBlock {
  open: readonly string[] | null;
  clean?: string;
  place?: number;
  piece?: PreviewPiece;
}

// What sanitizing keeps for the next render, by the block's HTML (the blocks that did not change
// are the same strings again), and the clean pieces of blocks sanitized together.
interface SanitizeMemory {
  /** How long the last call's sanitizer took over the pieces it had not seen (ms). */
  cleaning: number;
  blocks: RoundMemo<string, CleanBlock>;
  groups: RoundMemo<string, string>;
}

/**
 * Sanitizes the blocks and joins them, each tagged with its source range. A block that closes
 * what it opens is sanitized alone and tagged afterwards, so an unchanged block hits the
 * sanitizer's memory however far it moved. A block that leaves an element open is tagged and
 * sanitized together with the blocks that follow, up to the one that closes it, since it changes
 * how they parse. Only what the memory does not hold goes through the sanitizer, and a block
 * whose source range did not change gives the very piece of the last render: a keystroke costs
 * what its own block costs.
 */
function sanitizeBlocks(blocks: PreviewBlock[], memory: SanitizeMemory, sanitizer: Sanitizer): SanitizedRender {
  memory.blocks.nextRound();
  memory.groups.nextRound();
  // Each piece: a block alone, with what is kept of it, or the dirty HTML of a group.
  const parts: ({ block: PreviewBlock; kept: CleanBlock } | { group: string; clean?: string })[] = [];
  const missing = new Set<string>();
  for (let i = 0; i < blocks.length; ) {
    const html = blocks[i].html;
    const kept = memory.blocks.get(html, () => ({ open: openElementsAfter(html) }));
    let open = kept.open;
    if (open?.length === 0) {
      if (kept.clean === undefined) missing.add(html);
      parts.push({ block: blocks[i++], kept });
      continue;
    }
    const group = [ranged(blocks[i], html)];
    for (i++; i < blocks.length && (open === null || open.length > 0); i++) {
      if (open !== null) open = openElementsAfter(blocks[i].html, open);
      group.push(ranged(blocks[i], blocks[i].html));
    }
    const dirty = group.join('\n');
    const clean = memory.groups.recall(dirty);
    if (clean === undefined) missing.add(dirty);
    else memory.groups.set(dirty, clean);
    parts.push({ group: dirty, clean });
  }
  const began = performance.now();
  const cleaned = new Map<string, string>();
  if (missing.size > 0) {
    const dirty = [...missing];
    sanitizer.previewPieces(dirty).forEach((clean, i) => cleaned.set(dirty[i], clean));
  }
  memory.cleaning = performance.now() - began;
  let single = true;
  const places: number[] = [];
  const pieces = parts.map((part): PreviewPiece => {
    if ('group' in part) {
      const clean = part.clean ?? cleaned.get(part.group)!;
      memory.groups.set(part.group, clean);
      single = false;
      return { html: clean, key: clean };
    }
    const { block, kept } = part;
    if (kept.clean === undefined) {
      kept.clean = cleaned.get(block.html)!;
      kept.place = rangePlace(kept.clean);
    }
    places.push(kept.place!);
    return pieceOf(block, kept);
  });
  return new SanitizedRender(pieces, blocks, single ? places : null);
}

// The piece of a block sanitized alone (`kept.clean` known), tagged with its source range: the
// piece last made of it when that range did not change.
function pieceOf(block: PreviewBlock, kept: CleanBlock): PreviewPiece {
  const clean = kept.clean!;
  if (block.start === undefined || kept.place! < 0) return { html: clean, key: clean };
  const last = kept.piece;
  if (last?.range?.[0] === block.start && last.range[1] === block.end) return last;
  const piece = { html: tagSourceRange(clean, block.start, block.end!, kept.place), key: clean, range: [block.start, block.end!] as [number, number] };
  kept.piece = piece;
  return piece;
}

// The pieces' HTML as one string, made by concatenation, which the engine keeps unjoined until
// the string is read: the preview body puts in the pieces themselves.
function joined(pieces: readonly PreviewPiece[]): string {
  let html = pieces.length > 0 ? pieces[0].html : '';
  for (let i = 1; i < pieces.length; i++) html += '\n' + pieces[i].html;
  return html;
}

/**
 * Sanitizes the blocks of a render that follows from the last one by `splice`: the pieces of the
 * blocks before the edit are the last render's, those after it the last render's moved, and only
 * the blocks between go through the memory and the sanitizer. Null where the last render does not
 * have a piece per block or a new block leaves an element open.
 */
function sanitizeSplice(splice: BlockSplice, last: SanitizedRender, memory: SanitizeMemory, sanitizer: Sanitizer): SanitizedRender | null {
  const { blocks, head, tail, delta } = splice;
  if (last.blocks !== splice.before || !last.places || last.pieces.length !== last.blocks.length) return null;
  const middle = blocks.slice(head, blocks.length - tail);
  const kept = middle.map((block) => memory.blocks.get(block.html, () => ({ open: openElementsAfter(block.html) })));
  if (kept.some((clean) => clean.open?.length !== 0)) return null;
  const missing = [...new Set(middle.filter((_, i) => kept[i].clean === undefined).map((block) => block.html))];
  const began = performance.now();
  if (missing.length > 0) {
    const cleaned = new Map<string, string>();
    sanitizer.previewPieces(missing).forEach((clean, i) => cleaned.set(missing[i], clean));
    for (const [i, block] of middle.entries()) {
      if (kept[i].clean !== undefined) continue;
      kept[i].clean = cleaned.get(block.html)!;
      kept[i].place = rangePlace(kept[i].clean!);
    }
  }
  memory.cleaning = performance.now() - began;
  const pieces = last.pieces.slice(0, head);
  const places = last.places.slice(0, head);
  middle.forEach((block, i) => {
    pieces.push(pieceOf(block, kept[i]));
    places.push(kept[i].place!);
  });
  const from = last.pieces.length - tail;
  for (let i = from; i < last.pieces.length; i++) {
    const piece = last.pieces[i];
    const place = last.places[i];
    places.push(place);
    if (delta === 0 || !piece.range) {
      pieces.push(piece);
      continue;
    }
    pieces.push(new MovedPiece(piece.key, [piece.range[0] + delta, piece.range[1] + delta], place));
  }
  return new SanitizedRender(pieces, blocks, places);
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

function renderBlocks(
  parser: MarkdownParser,
  markdown: string,
  options: PreviewOptions,
  memory: BlockMemory,
  extent: Shown,
): PreviewBlock[] | null {
  // The lexer reads "\n" line ends only; the analyses that number what it finds must read the
  // same text, so the line ends are made "\n" once, before both.
  const text = markdown.includes('\r') ? markdown.replace(/\r\n?/g, '\n') : markdown;
  const { slice } = options;
  const blocks = parser.withImageSource(options.imageSource ?? null, () =>
    parser.withScopes(text, () => {
      const body = renderBody(parser, text, memory, slice, extent);
      // The reference list follows the whole body only.
      if (!body || !extent.whole) return body;
      const appendix = parser.plugins
        .map((plugin) => plugin.appendix?.(text, (inline) => parser.renderInline(inline)) ?? '')
        .filter((part) => part !== '')
        .join('\n');
      return appendix === '' ? body : [...body, { html: appendix }];
    }, analysesUnchangedSince(parser, text, memory.inline)),
  );
  if (!blocks || text === markdown) return blocks;
  // Source ranges point into the caller's text.
  const original = offsetsWithCarriageReturns(markdown);
  return blocks.map((block) =>
    block.start === undefined ? block : { ...block, start: original(block.start), end: original(block.end!) },
  );
}

/**
 * The renderer of one live preview: it owns its Markdown parser and sanitizer, the memories of
 * its renders and its last render, so that a text one keystroke from the last renders in the time
 * of the block that changed, and the preview body can put in only the pieces that changed
 * (`piecesOf`).
 */
export class PreviewRenderer {
  readonly parser: MarkdownParser;
  readonly sanitizer = new Sanitizer();
  private readonly blocks: BlockMemory;
  private readonly sanitizing: SanitizeMemory = { cleaning: 0, blocks: new RoundMemo(), groups: new RoundMemo() };
  private last: SanitizedRender | null = null;
  // The stretch of the text that an unfinished sliced render has shown; null when it is whole.
  private readonly extent: Shown = { value: null, whole: true, fresh: 0, standIns: 0, showCost: 0.3, overhead: 0, began: 0, freshTime: 0 };
  // Whether the blocks handed to `sanitizeBlocks` are the last answer again (the text's lex is
  // not done yet).
  private unchanged = false;
  // The blocks of the last render, with its body when that was whole, and its reference list.
  private lastBlocks: { blocks: PreviewBlock[]; body: PreviewBlock[] | null } | null = null;
  private lastAppendix: string | null = null;
  // How the blocks of the last render follow from the ones before, when its body was taken over.
  private splice: BlockSplice | null = null;
  // Whether the last render was put off to the next slice because its own slice was spent already
  // or went to the text's analyses; one in a row is, so that every render ends.
  private waited = false;
  // The last text whose analyses a slice of their own made.
  private analysed: string | null = null;

  /** A renderer whose parser has these plugins (see `previewPlugins` for the preview's own). */
  constructor(plugins: MarkdownPlugins = {}) {
    this.parser = new MarkdownParser(plugins);
    this.blocks = new BlockMemory(this.parser);
  }

  /**
   * The sanitized preview HTML of a Markdown text; every top-level block carries
   * `data-src-start`/`data-src-end`, offsets into that same text. The caller owns the string.
   */
  render(markdown: string, options: PreviewOptions = {}): string {
    return this.renderPreview(markdown, options).html;
  }

  /** The render of a Markdown text (see `render`) as the preview body shows it (see `piecesOf`). */
  renderPreview(markdown: string, options: PreviewOptions = {}): RenderedPreview {
    return this.sanitizeBlocks(this.renderBlocks(markdown, options));
  }

  /** The preview's blocks, body then reference list, as the parser renders them (not sanitized). */
  renderBlocks(markdown: string, options: PreviewOptions = {}): PreviewBlock[] {
    const { slice } = options;
    // Work that ran before the render in the same task counts: with the slice spent already, a
    // text far from the one shown (lexing it whole is long) waits for a slice of its own.
    this.extent.began = performance.now();
    this.extent.freshTime = 0;
    // Both asked for only where needed, and made once: on a long text each is a walk through it.
    let normalized: string | undefined;
    const text = () => (normalized ??= markdown.includes('\r') ? markdown.replace(/\r\n?/g, '\n') : markdown);
    let farFromShown: boolean | undefined;
    const far = () => (farFromShown ??= movedExtent(this.extent.value, text()) === null);
    const late = slice !== undefined && !this.waited && performance.now() >= slice.deadline && far();
    // A long text far from the one shown (a paste: its length alone tells a keystroke apart), or
    // one whose edit changed what the analyses read (an equation put in), has its analyses
    // (equation numbering, citations) made in a slice of their own, and the lexing starts in the
    // next: both in one made a long task.
    const analysing =
      slice !== undefined &&
      !late &&
      markdown.length >= ANALYSED_APART &&
      this.analysed !== markdown &&
      (Math.abs(markdown.length - (this.extent.value?.text.length ?? 0)) > SMALL_EDIT
        ? far()
        : this.extent.value !== null && this.extent.value.text !== markdown && analysesUnchangedSince(this.parser, text(), this.blocks.inline) === undefined);
    if (analysing) {
      this.parser.withScopes(text(), () => undefined);
      this.analysed = markdown;
    }
    this.waited = late || analysing;
    const before = this.lastBlocks;
    const appendix = this.lastAppendix;
    const blocks = late || analysing ? null : renderBlocks(this.parser, markdown, options, this.blocks, this.extent);
    if (blocks) this.analysed = null;
    this.unchanged = blocks === null;
    this.splice = null;
    if (blocks) {
      const body = this.blocks.lastBody?.blocks;
      const tail = blocks.length > (body?.length ?? 0) ? blocks.at(-1)!.html : null;
      this.lastBlocks = { blocks, body: body ?? null };
      this.lastAppendix = tail;
      // A body taken over from the last one, with the same reference list after it.
      const spliced = this.blocks.spliced;
      if (spliced && before?.body === spliced.before && tail === appendix && markdown === this.blocks.lastBody?.text) {
        const more = tail === null ? 0 : 1;
        this.splice = { blocks, before: before.blocks, head: spliced.head, tail: spliced.tail + more, delta: spliced.delta };
      }
    }
    if (!blocks || !this.extent.whole || this.extent.standIns > 0) slice?.unfinished();
    return blocks ?? [];
  }

  /**
   * Sanitizes rendered blocks (see `renderPreview`); the answer becomes the last render. A render
   * that shows what the last one showed answers the last one's answer again.
   */
  sanitizeBlocks(blocks: PreviewBlock[]): RenderedPreview {
    // A slice that only lexed shows what was shown.
    const unchanged = this.unchanged;
    this.unchanged = false;
    if (unchanged && this.last) return this.last;
    const splice = this.splice?.blocks === blocks ? this.splice : null;
    this.splice = null;
    const last = this.last;
    const made = (splice && last && sanitizeSplice(splice, last, this.sanitizing, this.sanitizer)) || sanitizeBlocks(blocks, this.sanitizing, this.sanitizer);
    if (last?.samePieces(made.pieces) && (last.places === null) === (made.places === null)) {
      last.blocks = made.blocks;
    } else {
      this.last = made;
    }
    const { fresh } = this.extent;
    this.extent.fresh = 0;
    // Putting a block into the page takes about half what sanitizing it does. Averaged, and
    // bounded, so that one slow slice (a collection) never makes the next ones crawl.
    if (fresh >= 5) {
      const measured = Math.min(2, Math.max(0.02, (1.5 * this.sanitizing.cleaning) / fresh));
      this.extent.showCost = 0.5 * this.extent.showCost + 0.5 * measured;
    }
    // What the render and the sanitizing took besides the new blocks, with showing as much again
    // as the sanitizing's walk.
    const walk = performance.now() - this.extent.began - this.extent.freshTime - 1.5 * this.sanitizing.cleaning;
    this.extent.overhead = Math.min(150, Math.max(0, walk * 1.3));
    return this.last!;
  }

  /** The pieces of `shown` when it is the last render's answer, else null. */
  piecesOf(shown: RenderedPreview): PreviewPiece[] | null {
    return this.last !== null && this.last === shown ? this.last.pieces : null;
  }
}
