// The page's Markdown parser: marked with GFM and without hard line breaks, extended with the
// math and scientific extensions and with our code-block renderer. The preview, the PDF and
// LaTeX exports and the publishing builder each make one with the same plugins, so they agree on
// every token.
//
// The math and scientific areas plug in as `MarkdownPlugin`s handed to the parser when it is
// made, always registered math first, then scientific, whatever order they were given in. A
// plugin's extensions number against scopes of its own, so each parser gets plugins of its own.

import { Lexer, Marked, type Token, type TokenizerAndRendererExtension, type Tokens, type TokensList } from 'marked';
import { markedRuleGuards } from './rule-guards';
import { escapeHtml } from './html';
import { fenceLanguage, highlightCode } from './highlight';
import { RoundMemo } from './memo';
import { commonEnds } from '../common-ends';
import { pushAll } from '../arrays';
import { changedBlocks, keepsTheBlocksAfter, lastAtOrBefore } from './changed-blocks';

// The last two texts compared and where they differ: a render asks it of the same two texts for
// its lex, its analyses and its slices.
let lastEnds: { a: string; b: string; ends: { prefix: number; suffix: number } } | null = null;

/** `commonEnds` of two texts, answered from memory when they are the last two asked. */
export function textEnds(a: string, b: string): { prefix: number; suffix: number } {
  if (lastEnds && lastEnds.a === a && lastEnds.b === b) return lastEnds.ends;
  lastEnds = { a, b, ends: commonEnds(a, b) };
  return lastEnds.ends;
}

/** The plug-in slots, in the order their extensions are registered with the parser. */
export const MARKDOWN_PLUGIN_ORDER = ['math', 'scientific'] as const;
export type MarkdownPluginName = (typeof MARKDOWN_PLUGIN_ORDER)[number];

/** What an area adds to the parser and to the preview render around it. */
export interface MarkdownPlugin {
  /** marked extensions, registered in this order. */
  extensions: TokenizerAndRendererExtension[];
  /**
   * Runs one render of the given Markdown inside the area's document scope (the equation or
   * document analysis that the extensions number against). Scopes of the plugins nest in slot
   * order: math outermost. With `sameAs`, the text whose analysis the scope made last, when
   * the caller knows that analysis holds for `markdown` too (an edit that changed nothing it reads).
   */
  withScope?: <T>(markdown: string, run: () => T, sameAs?: string) => T;
  /**
   * Inside the area's scope: a text that changes whenever the numbers or resolutions the
   * extensions give (at lexing or at rendering) may change. A block rendered under one value
   * renders alike under the same value.
   */
  numbering?: () => string;
  /**
   * Inside the area's scope: the part of `numbering` that a block without any numbered or
   * numbering construct reads (see `numberingFree`); a block rendered under one value renders
   * alike under the same value, whatever `numbering` does.
   */
  steadyNumbering?: () => string;
  /**
   * Whether a stretch of whole blocks, with blank lines around it, leaves the scope's analysis
   * as it was when `after` takes the place of `before`. Without it no edit is known to.
   */
  sameFindings?: (before: string, after: string) => boolean;
  /**
   * HTML that follows the document body in the preview (the reference list), computed inside
   * the scopes; "" when there is nothing to add.
   */
  appendix?: (markdown: string, renderInline: (text: string) => string) => string;
  /**
   * Fills the placeholders that the extensions left in the preview, once its HTML is in the page;
   * stops early once `current` answers false (a newer hydration of the same preview has begun).
   */
  hydrate?: (root: Element | readonly Element[], sanitizeSvg: (svg: string) => string, current?: () => boolean) => Promise<void>;
  /** Fills at once, before the page draws, the placeholders whose results are at hand. */
  hydrateAtOnce?: (root: Element | readonly Element[]) => void;
}

/** The plug-ins of a parser, by slot. */
export type MarkdownPlugins = Partial<Record<MarkdownPluginName, MarkdownPlugin>>;

// What a block holds when it may read numbers or labels: display math, references, labels and
// tags, citations, figures, tables, theorems and reference entries.
const NUMBERING_MARKS = /\$\$|\\begin|\\\[|\\[a-z]*ref\b|\\label|\\tag|@|\{#|!\[|:::|Table:/i;

/** Whether a block's source holds nothing whose rendering reads more than the steady numbering. */
export function numberingFree(source: string): boolean {
  return !NUMBERING_MARKS.test(source);
}

/** Whether the fence language is drawn as a diagram. */
export function isDiagramLanguage(language: string): boolean {
  return language === 'mermaid';
}

// Highlighting is the dearest part of rendering a code block, and the preview renders every
// block of the document at every keystroke: the results for recent blocks are kept, the oldest
// dropped first. Keyed by the code and its language alone, so every parser shares them.
const HIGHLIGHT_MEMORY = 256;
const highlightMemory = new Map<string, string | null>();

function rememberedHighlight(code: string, language: string): string | null {
  const key = `${language}\n${code}`;
  let html = highlightMemory.get(key);
  if (html === undefined) {
    html = highlightCode(code, language);
    if (highlightMemory.size >= HIGHLIGHT_MEMORY) highlightMemory.delete(highlightMemory.keys().next().value!);
  } else {
    highlightMemory.delete(key);
  }
  highlightMemory.set(key, html);
  return html;
}

function renderCode(token: Tokens.Code): string | false {
  const language = fenceLanguage(token.lang);
  if (isDiagramLanguage(language)) {
    return `<div class="diagram" data-diagram="${escapeHtml(language)}" data-pending="true">${escapeHtml(token.text)}</div>\n`;
  }
  // As the parser's own rendering does, one line break ends the code however many it ended with.
  const highlighted = rememberedHighlight(token.text.replace(/\n$/, ''), language);
  if (highlighted === null) return false;
  return `<pre><code class="hljs language-${escapeHtml(language)}">${highlighted}\n</code></pre>\n`;
}

// The tags that GFM does not let raw HTML open or close: each would take what follows as its
// text, to the end of the page when it is left open.
const DISALLOWED_TAG = /<(?=\/?(?:title|textarea|xmp|iframe|noembed|noframes|plaintext)(?=[\s/>]|$))/gi;

/** Raw HTML as GFM shows it: the disallowed tags are written out as text. */
export function filterRawHtml(token: Tokens.HTML | Tokens.Tag): string {
  return token.text.replace(DISALLOWED_TAG, '&lt;');
}

const RAW_TEXT_OPENING = /<(style|script)(?=[\s/>]|$)/gi;

/**
 * A block's HTML with every style sheet or script that it leaves open written out as text: the
 * page's parser would take the rest of the page as its text, the next blocks' markup with it. A
 * document's own sheets and scripts close in their block and stay as they are.
 */
export function closeRawText(html: string): string {
  if (!html.includes('<s') && !html.includes('<S')) return html;
  const lower = html.toLowerCase();
  let out = '';
  let copied = 0;
  RAW_TEXT_OPENING.lastIndex = 0;
  for (let open = RAW_TEXT_OPENING.exec(html); open; open = RAW_TEXT_OPENING.exec(html)) {
    const close = lower.indexOf(`</${open[1].toLowerCase()}`, open.index);
    if (close >= 0) {
      RAW_TEXT_OPENING.lastIndex = close;
      continue;
    }
    out += `${html.slice(copied, open.index)}&lt;`;
    copied = open.index + 1;
  }
  return copied === 0 ? html : out + html.slice(copied);
}

interface KeptInline {
  tokens: Token[];
  /** The lexer state the run left behind. */
  after: InlineState;
}
type InlineState = Pick<Lexer['state'], 'inLink' | 'inRawBlock' | 'linkEmitted' | 'linkParenPossible' | 'top' | 'inBlockquote'>;

/**
 * Inline tokens lexed by the previous and by the current call of `MarkdownParser.lex` that is given this
 * memory. Lexing inline text is most of the lexer's time, and a keystroke changes the text of one
 * block: the others come back from here as long as nothing the inline rules depend on changed
 * (the link definitions, the parser, the lexer state a run starts in, and for a run with a
 * citation the numbering of the scopes).
 */
export class InlineLexMemory {
  readonly runs = new RoundMemo<string, KeptInline>();
  /** The link definitions the runs were lexed with. */
  context = '';
  /** The numbering of the scopes the last text was lexed in. */
  numbering = '';
  parser: Marked | null = null;
  /** The last text lexed with this memory and its tokens, for the next text to relex only what changed. */
  last: LexedText | null = null;
  /** Whether the last lex took all but the blocks around a change from the text before. */
  relexed = false;
  /** A lex of a whole text that stopped at its deadline, to go on with. */
  unfinished: UnfinishedLex | null = null;
  /**
   * How the last lex's tokens follow from the ones before (`before`), when it relexed only the
   * blocks around a change: `removed` tokens from `first` on gave way to `added` new ones, and the
   * rest are the very tokens of `before`. Null after any other lex.
   */
  splice: { before: TokensList; first: number; removed: number; added: number } | null = null;
}

// A whole-text lex between two slices: its block tokens are made up to `blocksAt` (the text's
// length once all are), and its inline runs before `next` are lexed.
interface UnfinishedLex {
  text: string;
  lexer: Lexer;
  /** The numbering and the parser the text is lexed under. */
  numbering: string;
  parser: Marked;
  blocksAt: number;
  next: number;
  /** The state every run starts in when the blocks are lexed alike, and whether they are so far. */
  first: string;
  alike: boolean;
  sameNumbering: boolean;
}

/** A lexed text: its block tokens and where each begins in it. */
interface LexedText {
  text: string;
  tokens: TokensList;
  starts: number[];
  /** How many texts in a row were lexed from this one's tokens. */
  reused: number;
  /** Whether no block holds an opener that did not find its closing mark (see `FAR_OPENERS`). */
  closed: boolean;
}

// Openers of blocks that reach as far as their closing mark, however far that is: relexing a
// stretch of text alone cannot tell whether one of them still closes beyond it, nor whether one
// before it now closes inside it. Where a block that is not such a block holds one, the whole
// text is lexed.
const FAR_OPENERS = /\\begin\{|\$\$|\\\[|(?:^|\n) {0,3}(?:<|```|~~~)/;
const CLOSED_BLOCKS = new Set(['mathBlock', 'code', 'html', 'space', 'hr']);
const holdsOpener = (token: Token): boolean => !CLOSED_BLOCKS.has(token.type) && FAR_OPENERS.test(token.raw);

// Lexes only the top-level blocks around what changed since the memory's last text, from a
// block after a blank line to a blank line after the change; the blocks before and after are
// the last text's. Null where that cannot be known to give the whole text's tokens: a block of
// the stretch reaches beyond it or takes numbers in document order, a link definition, an
// inline run that leaves lexer state behind, or a change of what the inline rules read.
function relexChange(parser: MarkdownParser, text: string, memory: InlineLexMemory): TokensList | null {
  const last = memory.last;
  if (!last || !last.closed || memory.parser !== parser.marked || last.reused >= 500 || !blocksLexedAlike(last.tokens)) return null;
  if (Object.keys(last.tokens.links).length > 0) return null;
  const { tokens, starts } = last;
  const count = tokens.length;
  if (count === 0) return null;
  if (text === last.text) return tokens;
  const changed = changedBlocks(tokens, starts, last.text.length, text.length, textEnds(last.text, text));
  if (!changed) return null;
  const { first, last: lastIndex, from, oldTo, to } = changed;
  const stretch = text.slice(from, to);
  if (/:::|\]:/.test(stretch) || /:::|\]:/.test(last.text.slice(from, oldTo))) return null;

  const lexer = new Lexer(parser.marked.defaults);
  const relexed = lexer.blockTokens(stretch, []);
  if (Object.keys(lexer.tokens.links).length > 0 || relexed.length === 0) return null;
  if (!keepsTheBlocksAfter(tokens, relexed, changed)) return null;
  if (relexed.some(holdsOpener)) return null;
  if (relexed.reduce((sum, token) => sum + token.raw.length, 0) !== stretch.length) return null;
  const initial = stateKey({ ...inlineState(lexer), inRawBlock: false });
  for (const run of lexer.inlineQueue) {
    lexer.state.inRawBlock = false;
    if (stateKey(inlineState(lexer)) !== initial) return null;
    lexer.inlineTokens(run.src, run.tokens);
  }
  lexer.state.inRawBlock = false;
  if (stateKey(inlineState(lexer)) !== initial) return null;

  const next = [...tokens.slice(0, first), ...relexed, ...tokens.slice(lastIndex + 1)] as Token[] as TokensList;
  next.links = tokens.links;
  const nextStarts = starts.slice(0, first);
  let at = from;
  for (const token of relexed) {
    nextStarts.push(at);
    at += token.raw.length;
  }
  const delta = to - oldTo;
  for (let i = lastIndex + 1; i < count; i++) nextStarts.push(starts[i] + delta);
  lexedAlike.add(next);
  memory.last = { text, tokens: next, starts: nextStarts, reused: last.reused + 1, closed: true };
  memory.splice = { before: tokens, first, removed: lastIndex + 1 - first, added: relexed.length };
  return next;
}

// Marks around which a change may reach the analyses of blocks beyond its own: display math,
// its ends, fences, tables, theorems and HTML.
const REACHING_MARKS = /\\begin\{|\\end\{|\$\$|\\\[|\\\]|:::|\||(?:^|\n) {0,3}(?:<|```|~~~)/;
const PLAIN_BLOCKS = new Set(['paragraph', 'heading', 'space']);

/**
 * The last text lexed with `memory` when the plugins' analyses of it hold for `text` too: the
 * two differ in paragraphs alone, between blank lines, and every plugin finds the same in them.
 */
export function analysesUnchangedSince(parser: MarkdownParser, text: string, memory: InlineLexMemory): string | undefined {
  const last = memory.last;
  if (!last || !last.closed || last.tokens.length === 0 || parser.plugins.some((plugin) => plugin.withScope && !plugin.sameFindings)) return undefined;
  if (text === last.text) return last.text;
  const { tokens, starts } = last;
  const { prefix, suffix } = textEnds(last.text, text);
  const changeEnd = last.text.length - suffix;
  let first = lastAtOrBefore(starts, prefix);
  while (first > 0 && tokens[first - 1].type !== 'space') first--;
  let lastIndex = lastAtOrBefore(starts, Math.max(prefix, changeEnd - 1));
  while (lastIndex < tokens.length - 1 && tokens[lastIndex + 1].type !== 'space') lastIndex++;
  for (let i = first; i <= lastIndex; i++) if (!PLAIN_BLOCKS.has(tokens[i].type)) return undefined;
  const from = starts[first];
  const oldTo = starts[lastIndex] + tokens[lastIndex].raw.length;
  if (oldTo < changeEnd) return undefined;
  const before = last.text.slice(from, oldTo);
  const after = text.slice(from, oldTo + text.length - last.text.length);
  if (REACHING_MARKS.test(before) || REACHING_MARKS.test(after)) return undefined;
  return parser.plugins.every((plugin) => !plugin.withScope || plugin.sameFindings!(before, after)) ? last.text : undefined;
}

function inlineState(lexer: Lexer): InlineState {
  const { inLink, inRawBlock, linkEmitted, linkParenPossible, top, inBlockquote } = lexer.state;
  return { inLink, inRawBlock, linkEmitted, linkParenPossible, top, inBlockquote };
}

const stateKey = (state: InlineState): string =>
  `${+state.inLink}${+state.inRawBlock}${+state.linkEmitted}${+state.linkParenPossible}${+state.top}${+state.inBlockquote}`;

// Token lists whose every inline run started in the lexer's first state. An inline HTML tag can
// leave state behind (an "a" element left open keeps later runs from making links); where none
// did, the tokens of a block follow from its source and the link definitions alone.
const lexedAlike = new WeakSet<TokensList>();

/** Whether the block tokens of `tokens` each follow from their own source and the link definitions. */
export function blocksLexedAlike(tokens: TokensList): boolean {
  return lexedAlike.has(tokens);
}

// A change of the text's length by more than this is lexed whole when the lex has a deadline.
const LONG_CHANGE = 50_000;

// What marked's own lexer does, with the inline runs answered from memory where it can. The
// inline runs of a whole text stop at `deadline` (performance.now()): then null, and a later call
// with the same text goes on from there.
function lexWithMemory(parser: MarkdownParser, text: string, memory: InlineLexMemory, deadline = Infinity): TokensList | null {
  // Read with a scan that finds nothing in nearly every text, rather than a replace that copies it.
  if (text.includes('\r')) text = text.replace(/\r\n|\r/g, '\n');
  const instance = parser.marked;
  // What the rules read must be as it was (the links are checked with the stretch).
  const numbering = parser.scopeNumbering();
  const unfinished = memory.unfinished;
  memory.unfinished = null;
  memory.splice = null;
  if (unfinished && unfinished.text === text && numbering === unfinished.numbering && instance === unfinished.parser) {
    return lexBlocks(unfinished, memory, deadline);
  }
  // The same text again with the same rules: the same tokens.
  const last = memory.last;
  if (last && last.text === text && numbering === memory.numbering && instance === memory.parser) {
    memory.relexed = true;
    memory.splice = { before: last.tokens, first: 0, removed: 0, added: 0 };
    return last.tokens;
  }
  // A long stretch brought in (a paste) is lexed with the whole text instead, whose inline runs
  // can stop at the deadline; the unchanged ones come from memory.
  const long = deadline !== Infinity && Math.abs(text.length - (last?.text.length ?? 0)) > LONG_CHANGE;
  if (numbering === memory.numbering && memory.context === '{}' && !long) {
    const relexed = relexChange(parser, text, memory);
    memory.relexed = relexed !== null;
    if (relexed) return relexed;
  }
  memory.relexed = false;
  const lexer = new Lexer(instance.defaults);
  const first = stateKey({ ...inlineState(lexer), inRawBlock: false });
  memory.last = null;
  const lex = { text, lexer, numbering, parser: instance, blocksAt: 0, next: 0, first, alike: true, sameNumbering: false };
  return lexBlocks(lex, memory, deadline);
}

// A whole text's blocks are made a stretch of about this many characters at a time (see
// `lexStretch`), so that a long text's lex in slices leaves the page free between them.
const BLOCK_STRETCH = 100_000;

// Makes the block tokens of a whole-text lex from where it stopped, a stretch at a time until
// `deadline` (at least one stretch a call), then lexes its inline runs.
function lexBlocks(lex: UnfinishedLex, memory: InlineLexMemory, deadline: number): TokensList | null {
  const { text, lexer } = lex;
  let made = 0;
  for (; lex.blocksAt < text.length; made++) {
    if (made > 0 && performance.now() > deadline) {
      memory.unfinished = lex;
      return null;
    }
    lex.blocksAt = lexStretch(lexer, text, lex.blocksAt);
  }
  if (lex.blocksAt === text.length) {
    // The blocks are all made: the inline runs start from here.
    lex.blocksAt = Infinity;
    const context = JSON.stringify(lexer.tokens.links);
    const kept = context === memory.context && lex.parser === memory.parser;
    lex.sameNumbering = lex.numbering === memory.numbering;
    memory.runs.nextRound(kept);
    memory.context = context;
    memory.numbering = lex.numbering;
    memory.parser = lex.parser;
  }
  return lexRuns(lex, memory, deadline, made > 0);
}

// Where the stretch of a text that begins at `from` ends: past its length, after a blank line
// followed by a line that begins with a letter, which only a paragraph (or a setext heading or a
// table) can begin with, and which nothing before a blank line can reach into, save what an
// opener left open. The text's length where there is no such place.
function stretchEnd(text: string, from: number): number {
  for (let at = text.indexOf('\n\n', from + BLOCK_STRETCH); at >= 0; at = text.indexOf('\n\n', at + 1)) {
    if (/[A-Za-z]/.test(text.charAt(at + 2))) return at + 2;
  }
  return text.length;
}

/**
 * Lexes the blocks of `text` from `from` (where a block begins) into the lexer's tokens, up to
 * the end of a stretch, and answers where the next stretch begins (the text's length once all
 * are made). A stretch ends at a blank line after which a paragraph begins, and its blocks are
 * kept only when they end in that blank line and none holds an opener that a later block could
 * close: then the blocks after it are those of the whole text, which the lexer makes from
 * nothing but the text after a blank line and what came before it as tokens. Otherwise the rest
 * of the text is lexed at once, and so it is from a theorem block on: theorems take their numbers
 * as the lexer meets them, which a stretch lexed twice would count twice.
 */
function lexStretch(lexer: Lexer, text: string, from: number): number {
  const end = stretchEnd(text, from);
  if (end === text.length || text.slice(from, end).includes(':::')) {
    lexer.blockTokens(from === 0 ? text : text.slice(from), lexer.tokens);
    return text.length;
  }
  const tokens = lexer.tokens;
  const count = tokens.length;
  const queued = lexer.inlineQueue.length;
  const links = { ...tokens.links };
  lexer.blockTokens(text.slice(from, end), tokens);
  const made = tokens.slice(count);
  if (made.at(-1)?.type === 'space' && !made.some(holdsOpener)) return end;
  tokens.length = count;
  lexer.inlineQueue.length = queued;
  tokens.links = links;
  lexer.blockTokens(text.slice(from), tokens);
  return text.length;
}

// Lexes the inline runs of a whole-text lex from its `next` one on, until `deadline`. A call that
// made blocks (`madeBlocks`) or lexed runs and ends past the deadline answers null all the same:
// what the caller does with the tokens (a render of the whole text) waits for the next slice.
function lexRuns(lex: UnfinishedLex, memory: InlineLexMemory, deadline: number, madeBlocks = false): TokensList | null {
  const { text, lexer, first } = lex;
  const runs = lexer.inlineQueue;
  const from = lex.next;
  // Every call lexes some runs, so that a lex in slices always ends.
  const least = lex.next + 16;
  for (; lex.next < runs.length; lex.next++) {
    if (lex.next >= least && lex.next % 16 === 0 && performance.now() > deadline) {
      memory.unfinished = lex;
      return null;
    }
    const run = runs[lex.next];
    lexer.state.inRawBlock = false;
    const start = stateKey(inlineState(lexer));
    if (start !== first) lex.alike = false;
    const key = `${start}\n${run.src}`;
    // A run met twice in one text is lexed twice: a token is never in two places of one tree,
    // so that a render may change a token and put it back.
    let found = memory.runs.inRound(key) ? undefined : memory.runs.previous(key);
    // Citations are resolved as they are lexed: a run with one is kept while the numbering holds.
    if (found && !lex.sameNumbering && run.src.includes('[@')) found = undefined;
    if (found) {
      pushAll(run.tokens, found.tokens);
      Object.assign(lexer.state, found.after);
    } else {
      const from = run.tokens.length;
      lexer.inlineTokens(run.src, run.tokens);
      found = { tokens: run.tokens.slice(from), after: inlineState(lexer) };
    }
    memory.runs.set(key, found);
  }
  if ((madeBlocks || lex.next > from) && performance.now() > deadline) {
    memory.unfinished = lex;
    return null;
  }
  lexer.inlineQueue = [];
  if (lex.alike) lexedAlike.add(lexer.tokens);
  const starts: number[] = [];
  let at = 0;
  for (const token of lexer.tokens) {
    starts.push(at);
    at += token.raw.length;
  }
  // The blocks' sources must tile the text for a later change to be found among them.
  memory.last = at === text.length ? { text, tokens: lexer.tokens, starts, reused: 0, closed: !lexer.tokens.some(holdsOpener) } : null;
  return lexer.tokens;
}

// The plugins' numberings as one text, made again only when one of them is another string.
class JoinedNumbering {
  private parts: string[] = [];
  private joined = '';

  of(parts: string[]): string {
    if (parts.length !== this.parts.length || parts.some((part, i) => part !== this.parts[i])) {
      this.parts = parts;
      this.joined = JSON.stringify(parts);
    }
    return this.joined;
  }
}

/**
 * One Markdown parser with its plugins: lexes, renders and runs renders inside the plugins'
 * scopes. Its marked instance is its own; so is the image mapping of the render in progress.
 */
export class MarkdownParser {
  /** The plugins, in slot order. */
  readonly plugins: readonly MarkdownPlugin[];
  /** The marked instance with the rule guards, the plugins' extensions and our renderers. */
  readonly marked: Marked;
  // The image addresses of the render in progress: the preview shows pasted and local images by
  // their `blob:` URLs, while the text (and so every source position) keeps the written paths.
  private imageSource: ((target: string) => string | undefined) | null = null;
  // The image tokens a render showed at another address, with the targets they were written with.
  private shownImages: [Tokens.Image, string][] = [];
  // The image targets looked up during a recorded render, with the answers they got.
  private imageLookups: [string, string | undefined][] | null = null;

  constructor(plugins: MarkdownPlugins = {}) {
    this.plugins = MARKDOWN_PLUGIN_ORDER.flatMap((name) => plugins[name] ?? []);
    this.marked = new Marked({ gfm: true, breaks: false });
    this.marked.use({ tokenizer: markedRuleGuards });
    const extensions = this.plugins.flatMap((plugin) => plugin.extensions);
    if (extensions.length > 0) this.marked.use({ extensions });
    this.marked.use({ renderer: { code: renderCode, html: filterRawHtml, image: (token: Tokens.Image) => this.renderImage(token) } });
  }

  /**
   * Runs a render in which every image target that `source` maps is shown at the mapped address
   * instead; the text itself is untouched. Nests; the previous mapping comes back afterwards.
   */
  withImageSource<T>(source: ((target: string) => string | undefined) | null, run: () => T): T {
    const previous = this.imageSource;
    const previousShown = this.shownImages;
    this.imageSource = source;
    this.shownImages = [];
    try {
      return run();
    } finally {
      // Tokens outlive a render (the lexer keeps them for the next one): they get their written
      // targets back.
      for (const [token, href] of this.shownImages) token.href = href;
      this.imageSource = previous;
      this.shownImages = previousShown;
    }
  }

  /**
   * Runs a render and answers its result with every image target it looked up and the address it
   * got, so that a kept copy of the result can be checked against the current mapping.
   */
  recordingImageLookups<T>(run: () => T): { result: T; lookups: [string, string | undefined][] } {
    const previous = this.imageLookups;
    const lookups: [string, string | undefined][] = [];
    this.imageLookups = lookups;
    try {
      return { result: run(), lookups };
    } finally {
      this.imageLookups = previous;
    }
  }

  /** Whether every recorded lookup would get the same address now. */
  sameImageLookups(lookups: readonly [string, string | undefined][]): boolean {
    return lookups.every(([target, address]) => this.imageSource?.(target) === address);
  }

  private renderImage(token: Tokens.Image): false {
    const target = token.href.trim();
    const mapped = this.imageSource?.(target);
    this.imageLookups?.push([target, mapped]);
    if (mapped) {
      this.shownImages.push([token, token.href]);
      token.href = mapped;
    }
    return false;
  }

  /** Block tokens of the text; `memory` carries inline runs over from the last text. */
  lex(text: string, memory: InlineLexMemory = new InlineLexMemory()): TokensList {
    return lexWithMemory(this, text, memory)!;
  }

  /**
   * As `lex`, but a lex of the whole text stops once `deadline` (performance.now()) has passed:
   * then null, and the next call with the same text and memory goes on where it stopped.
   */
  lexUntil(text: string, memory: InlineLexMemory, deadline: number): TokensList | null {
    return lexWithMemory(this, text, memory, deadline);
  }

  /** HTML of block tokens. */
  renderTokens(tokens: Token[]): string {
    return this.marked.parser(tokens);
  }

  /** HTML of inline tokens. */
  renderInlineTokens(tokens: Token[]): string {
    return this.marked.Parser.parseInline(tokens, this.marked.defaults);
  }

  /** HTML of a Markdown text rendered as inline content. */
  renderInline(text: string): string {
    return this.marked.parseInline(text) as string;
  }

  /** HTML of a Markdown text, rendered inside the scopes of every plugin. */
  parse(markdown: string): string {
    return this.withScopes(markdown, () => this.marked.parse(markdown) as string);
  }

  /** Inside the scopes of a render: the steady numbering of every plugin (see `MarkdownPlugin.steadyNumbering`). */
  steadyScopeNumbering(): string {
    return this.steadyNumbering.of(this.plugins.map((plugin) => plugin.steadyNumbering?.() ?? plugin.numbering?.() ?? ''));
  }

  /** Inside the scopes of a render: the numbering of every plugin (see `MarkdownPlugin.numbering`). */
  scopeNumbering(): string {
    return this.numbering.of(this.plugins.map((plugin) => plugin.numbering?.() ?? ''));
  }

  // A keystroke that leaves the numbering as it was asks for it a few times over: the plugins hand
  // over the very strings of their last analysis, and the joined text is the last one again.
  private readonly numbering = new JoinedNumbering();
  private readonly steadyNumbering = new JoinedNumbering();

  /**
   * Runs a render of the Markdown inside the scopes of every plugin (math outermost), so that the
   * extensions number against this text's analyses.
   */
  withScopes<T>(markdown: string, run: () => T, sameAs?: string): T {
    return this.plugins.reduceRight<() => T>(
      (inner, plugin) => (plugin.withScope ? () => plugin.withScope!(markdown, inner, sameAs) : inner),
      run,
    )();
  }
}

