// The page's one Markdown parser: marked with GFM and without hard line breaks, extended with the
// math and scientific extensions and with our code-block renderer. The preview, the PDF and
// LaTeX exports and the publishing builder all parse through it, so they agree on every token.
//
// The math and scientific areas plug in through `registerMarkdownPlugin`; the parser is rebuilt
// on the next use after a registration, always with the math extensions before the scientific
// ones, whatever order the modules were loaded in.

import { Lexer, Marked, type Token, type TokenizerAndRendererExtension, type Tokens, type TokensList } from 'marked';
import { markedRuleGuards } from './rule-guards';
import { escapeHtml } from './html';
import { fenceLanguage, highlightCode } from './highlight';
import { RoundMemo } from './memo';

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
   * order: math outermost.
   */
  withScope?: <T>(markdown: string, run: () => T) => T;
  /**
   * Inside the area's scope: a text that changes whenever the numbers or resolutions the
   * extensions give (at lexing or at rendering) may change. A block rendered under one value
   * renders alike under the same value.
   */
  numbering?: () => string;
  /**
   * HTML that follows the document body in the preview (the reference list), computed inside
   * the scopes; "" when there is nothing to add.
   */
  appendix?: (markdown: string, renderInline: (text: string) => string) => string;
  /** Fills the placeholders that the extensions left in the preview, once its HTML is in the page. */
  hydrate?: (root: Element, sanitizeSvg: (svg: string) => string) => Promise<void>;
}

const plugins = new Map<MarkdownPluginName, MarkdownPlugin>();
let parser: Marked | null = null;

/** Installs (or replaces) an area's plugin; the parser picks it up at its next use. */
export function registerMarkdownPlugin(name: MarkdownPluginName, plugin: MarkdownPlugin): void {
  plugins.set(name, plugin);
  parser = null;
}

/** The registered plugins, in slot order. */
export function markdownPlugins(): MarkdownPlugin[] {
  return MARKDOWN_PLUGIN_ORDER.flatMap((name) => plugins.get(name) ?? []);
}

/** Whether the fence language is drawn as a diagram. */
export function isDiagramLanguage(language: string): boolean {
  return language === 'mermaid';
}

// The image addresses of the render in progress: the preview shows pasted and local images by
// their `blob:` URLs, while the text (and so every source position) keeps the written paths.
let imageSource: ((target: string) => string | undefined) | null = null;

/**
 * Runs a render in which every image target that `source` maps is shown at the mapped address
 * instead; the text itself is untouched. Nests; the previous mapping comes back afterwards.
 */
export function withImageSource<T>(source: ((target: string) => string | undefined) | null, run: () => T): T {
  const previous = imageSource;
  const previousShown = shownImages;
  imageSource = source;
  shownImages = [];
  try {
    return run();
  } finally {
    // Tokens outlive a render (the lexer keeps them for the next one): they get their written
    // targets back.
    for (const [token, href] of shownImages) token.href = href;
    imageSource = previous;
    shownImages = previousShown;
  }
}

// The image tokens a render showed at another address, with the targets they were written with.
let shownImages: [Tokens.Image, string][] = [];

// Highlighting is the dearest part of rendering a code block, and the preview renders every
// block of the document at every keystroke: the results for recent blocks are kept, the oldest
// dropped first.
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

// The image targets looked up during a recorded render, with the answers they got.
let imageLookups: [string, string | undefined][] | null = null;

/**
 * Runs a render and answers its result with every image target it looked up and the address it
 * got, so that a kept copy of the result can be checked against the current mapping.
 */
export function recordingImageLookups<T>(run: () => T): { result: T; lookups: [string, string | undefined][] } {
  const previous = imageLookups;
  const lookups: [string, string | undefined][] = [];
  imageLookups = lookups;
  try {
    return { result: run(), lookups };
  } finally {
    imageLookups = previous;
  }
}

/** Whether every recorded lookup would get the same address now. */
export function sameImageLookups(lookups: readonly [string, string | undefined][]): boolean {
  return lookups.every(([target, address]) => imageSource?.(target) === address);
}

function renderImage(token: Tokens.Image): false {
  const target = token.href.trim();
  const mapped = imageSource?.(target);
  imageLookups?.push([target, mapped]);
  if (mapped) {
    shownImages.push([token, token.href]);
    token.href = mapped;
  }
  return false;
}

function buildParser(): Marked {
  const built = new Marked({ gfm: true, breaks: false });
  built.use({ tokenizer: markedRuleGuards });
  const extensions = markdownPlugins().flatMap((plugin) => plugin.extensions);
  if (extensions.length > 0) built.use({ extensions });
  built.use({ renderer: { code: renderCode, image: renderImage } });
  return built;
}

/** The one parser instance (rebuilt only after a plugin registration). */
export function markdownParser(): Marked {
  parser ??= buildParser();
  return parser;
}

interface KeptInline {
  tokens: Token[];
  /** The lexer state the run left behind. */
  after: InlineState;
}
type InlineState = Pick<Lexer['state'], 'inLink' | 'inRawBlock' | 'linkEmitted' | 'linkParenPossible' | 'top' | 'inBlockquote'>;

/**
 * Inline tokens lexed by the previous and by the current call of `lexMarkdown` that is given this
 * memory. Lexing inline text is most of the lexer's time, and a keystroke changes the text of one
 * block: the others come back from here as long as nothing the inline rules depend on changed
 * (the link definitions, the numbering of the scopes, the parser, the lexer state a run starts in).
 */
export class InlineLexMemory {
  readonly runs = new RoundMemo<string, KeptInline>();
  context = '';
  parser: Marked | null = null;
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

/** Block tokens of the text, through the one parser; `memory` carries inline runs over from the last text. */
export function lexMarkdown(text: string, memory: InlineLexMemory = new InlineLexMemory()): TokensList {
  const instance = markdownParser();
  // What the parser's own lexer does, with the inline runs answered from memory where it can.
  const lexer = new Lexer(instance.defaults);
  const first = stateKey({ ...inlineState(lexer), inRawBlock: false });
  let alike = true;
  lexer.blockTokens(text.replace(/\r\n|\r/g, '\n'), lexer.tokens);
  const context = scopeNumbering() + JSON.stringify(lexer.tokens.links);
  const kept = context === memory.context && instance === memory.parser;
  memory.runs.nextRound(kept);
  memory.context = context;
  memory.parser = instance;
  for (const run of lexer.inlineQueue) {
    lexer.state.inRawBlock = false;
    const start = stateKey(inlineState(lexer));
    if (start !== first) alike = false;
    const key = `${start}\n${run.src}`;
    // A run met twice in one text is lexed twice: a token is never in two places of one tree,
    // so that a render may change a token and put it back.
    let found = memory.runs.inRound(key) ? undefined : memory.runs.previous(key);
    if (found) {
      run.tokens.push(...found.tokens);
      Object.assign(lexer.state, found.after);
    } else {
      const from = run.tokens.length;
      lexer.inlineTokens(run.src, run.tokens);
      found = { tokens: run.tokens.slice(from), after: inlineState(lexer) };
    }
    memory.runs.set(key, found);
  }
  lexer.inlineQueue = [];
  if (alike) lexedAlike.add(lexer.tokens);
  return lexer.tokens;
}

/** HTML of block tokens. */
export function renderTokens(tokens: Token[]): string {
  return markdownParser().parser(tokens);
}

/** HTML of inline tokens. */
export function renderInlineTokens(tokens: Token[]): string {
  const instance = markdownParser();
  return instance.Parser.parseInline(tokens, instance.defaults);
}

/** HTML of a Markdown text rendered as inline content. */
export function renderInlineMarkdown(text: string): string {
  return markdownParser().parseInline(text) as string;
}

/** Inside the scopes of a render: the numbering of every plugin (see `MarkdownPlugin.numbering`). */
export function scopeNumbering(): string {
  return JSON.stringify(markdownPlugins().map((plugin) => plugin.numbering?.() ?? ''));
}

/**
 * Runs a render of the Markdown inside the scopes of every plugin (math outermost), so that the
 * extensions number against this text's analyses.
 */
export function withMarkdownScopes<T>(markdown: string, run: () => T): T {
  return markdownPlugins().reduceRight<() => T>(
    (inner, plugin) => (plugin.withScope ? () => plugin.withScope!(markdown, inner) : inner),
    run,
  )();
}
