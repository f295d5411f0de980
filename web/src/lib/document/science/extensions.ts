// The Markdown extensions of the scientific blocks: theorem blocks, numbered figures, captioned
// tables, bibliography blocks, reference entries and citations. They number and resolve
// against the current document scope, so the preview and the exports agree with the analysis.

import type { Token, TokenizerAndRendererExtension, Tokens } from 'marked';
import { escapeHtml } from '../html';
import type {
  BibliographyToken,
  CitationToken,
  FigureToken,
  ReferenceEntryToken,
  ResolvedItem,
  TableFigureToken,
  TheoremEntry,
  TheoremToken,
} from '../types';
import type { DocumentScopes } from './analysis';
import {
  blockLineStart,
  captionedTableAt,
  captionedTableStart,
  readFigureLine,
  theoremBlockAt,
  theoremHeading,
  theoremTitles,
} from './blocks';
import { citationText, findCitations, readReferenceEntry } from './citations';
import { MISSING_CITATION_TITLE } from './messages';
import { indexInLexed } from '../lexed-text';

// marked hands extensions these; only the parts used here are named.
interface LexerLike {
  blockTokens(src: string, tokens?: Token[]): Token[];
  inline(src: string, tokens?: Token[]): Token[];
}
interface ParserLike {
  parse(tokens: Token[]): string;
  parseInline(tokens: Token[]): string;
}

// The first line of the text and the index after its line break (or the text's end). The line
// break is found from the lexer's memory: a line that holds many blocks is asked at each.
function firstLine(src: string): { line: string; next: number } {
  const eol = indexInLexed(src, '\n');
  return eol < 0 ? { line: src, next: src.length } : { line: src.slice(0, eol), next: eol + 1 };
}

// The theorem entry for a block: the scope's next theorem when it is this block, else the parsed
// opening (outside a scope, or where the analysis saw the block differently).
function theoremEntry(scopes: DocumentScopes, parsed: TheoremEntry): TheoremEntry {
  const scope = scopes.current();
  if (!scope) return parsed;
  const { theorems } = scope.analysis;
  for (let i = scope.theoremCursor; i < theorems.length; i++) {
    const entry = theorems[i];
    if (entry.kind === parsed.kind && entry.title === parsed.title && entry.label === parsed.label) {
      scope.theoremCursor = i + 1;
      return entry;
    }
  }
  return parsed;
}

function numberPart(className: string, label: string, text: string | undefined, hasCaption: boolean): string {
  if (text === undefined) return '';
  return (
    `<span class="${className}" data-source="${escapeHtml(`{#${label}}`)}">${escapeHtml(text)}` +
    `${hasCaption ? ':' : ''}</span>${hasCaption ? ' ' : ''}`
  );
}

const THEOREM_END = '<span class="thm-end" data-source=":::"></span>';

function renderTheorem(parser: ParserLike, token: TheoremToken): string {
  const { entry } = token;
  const title = parser.parseInline(token.titleTokens);
  let heading: string;
  if (entry.kind === 'proof') {
    heading = `<em>${entry.title ? title : escapeHtml(theoremTitles.proof)}.</em>`;
  } else {
    heading = `<strong>${escapeHtml(theoremHeading(entry))}</strong>${entry.title ? ` (${title})` : ''}.`;
  }
  const head = `<span class="thm-head" data-source="${escapeHtml(token.opening)}">${heading}</span>`;
  let body = parser.parse(token.tokens).trim();
  body = body.startsWith('<p>') ? `<p>${head} ${body.slice(3)}` : `<p>${head}</p>\n${body}`;
  body = body.endsWith('</p>') ? `${body.slice(0, -4)}${THEOREM_END}</p>` : `${body}\n<p>${THEOREM_END}</p>`;
  const id = entry.label !== undefined ? ` id="thm-${escapeHtml(entry.label)}"` : '';
  return `<div class="theorem"${id} data-kind="${entry.kind}">${body}</div>\n`;
}

const theorem = (scopes: DocumentScopes): TokenizerAndRendererExtension => ({
  name: 'theorem',
  level: 'block',
  start: (src: string) => blockLineStart(src, /\n:::/),
  tokenizer(this: { lexer: LexerLike }, src: string) {
    const block = theoremBlockAt(src);
    if (!block) return undefined;
    const token: TheoremToken = {
      type: 'theorem',
      raw: block.raw,
      entry: theoremEntry(scopes, block.entry),
      opening: block.opening.trim(),
      titleTokens: [],
      tokens: this.lexer.blockTokens(block.body, []),
    };
    this.lexer.inline(block.entry.title, token.titleTokens);
    return token as unknown as Tokens.Generic;
  },
  renderer(this: { parser: ParserLike }, token: Tokens.Generic) {
    return renderTheorem(this.parser, token as unknown as TheoremToken);
  },
  childTokens: ['titleTokens', 'tokens'],
});

const figure = (scopes: DocumentScopes): TokenizerAndRendererExtension => ({
  name: 'figure',
  level: 'block',
  start: (src: string) => blockLineStart(src, /\n!\[/),
  tokenizer(this: { lexer: LexerLike }, src: string) {
    const { line, next } = firstLine(src);
    const found = readFigureLine(line);
    if (!found) return undefined;
    const token: FigureToken = {
      type: 'figure',
      raw: src.slice(0, next),
      ...found,
      number: scopes.current()?.analysis.figures.get(found.label),
      tokens: [],
      captionTokens: [],
    };
    this.lexer.inline(`![${found.caption}](${found.path})`, token.tokens);
    this.lexer.inline(found.caption, token.captionTokens);
    return token as unknown as Tokens.Generic;
  },
  renderer(this: { parser: ParserLike }, generic: Tokens.Generic) {
    const token = generic as unknown as FigureToken;
    const number = token.number === undefined ? undefined : `Figure ${token.number}`;
    return (
      `<figure id="fig-${escapeHtml(token.label)}">${this.parser.parseInline(token.tokens)}<figcaption>` +
      `${numberPart('fig-num', token.label, number, token.caption !== '')}${this.parser.parseInline(token.captionTokens)}` +
      `</figcaption></figure>\n`
    );
  },
  childTokens: ['tokens', 'captionTokens'],
});

const tableFigure = (scopes: DocumentScopes): TokenizerAndRendererExtension => ({
  name: 'tableFigure',
  level: 'block',
  start: captionedTableStart,
  tokenizer(this: { lexer: LexerLike }, src: string) {
    const block = captionedTableAt(src, (text) => {
      const tables = this.lexer.blockTokens(text, []).filter((token) => token.type !== 'space');
      return tables.length === 1 && tables[0].type === 'table' ? (tables[0] as Tokens.Table) : null;
    });
    if (!block) return undefined;
    const token: TableFigureToken = {
      type: 'tableFigure',
      raw: block.raw,
      caption: block.caption,
      label: block.label,
      number: scopes.current()?.analysis.tables.get(block.label),
      captionTokens: [],
      table: block.table,
    };
    this.lexer.inline(block.caption, token.captionTokens);
    return token as unknown as Tokens.Generic;
  },
  renderer(this: { parser: ParserLike }, generic: Tokens.Generic) {
    const token = generic as unknown as TableFigureToken;
    const number = token.number === undefined ? undefined : `Table ${token.number}`;
    return (
      `<figure class="table-figure" id="tbl-${escapeHtml(token.label)}"><figcaption>` +
      `${numberPart('tbl-num', token.label, number, token.caption !== '')}${this.parser.parseInline(token.captionTokens)}` +
      `</figcaption>${this.parser.parse([token.table])}</figure>\n`
    );
  },
  childTokens: ['captionTokens'],
});

const BIBLIOGRAPHY_OPENING = /^( {0,3})(`{3,}|~{3,})[ \t]*(?:bibtex|bib)[ \t]*(?:\n|$)/;

const bibliography: TokenizerAndRendererExtension = {
  name: 'bibliography',
  level: 'block',
  start: (src: string) => {
    return blockLineStart(src, /\n {0,3}(?:`{3,}|~{3,}) *bib/);
  },
  tokenizer(src: string) {
    const opening = BIBLIOGRAPHY_OPENING.exec(src);
    if (!opening) return undefined;
    const fence = opening[2];
    const closing = new RegExp(`^ {0,3}${fence[0] === '~' ? '~' : '`'}{${fence.length},} *(?:\\n|$)`, 'm');
    const rest = src.slice(opening[0].length);
    const close = closing.exec(rest);
    if (!close) return undefined;
    const raw = src.slice(0, opening[0].length + close.index + close[0].length);
    const token: BibliographyToken = { type: 'bibliography', raw, source: raw.trim() };
    return token as unknown as Tokens.Generic;
  },
  renderer(generic: Tokens.Generic) {
    const token = generic as unknown as BibliographyToken;
    return `<div class="ref-entry bib-block" data-source="${escapeHtml(token.source)}"></div>\n`;
  },
};

const referenceEntry: TokenizerAndRendererExtension = {
  name: 'referenceEntry',
  level: 'block',
  start: (src: string) => blockLineStart(src, /\n\[@/),
  tokenizer(src: string) {
    const { line, next } = firstLine(src);
    const entry = readReferenceEntry(line);
    if (!entry) return undefined;
    const token: ReferenceEntryToken = { type: 'referenceEntry', raw: src.slice(0, next), ...entry };
    return token as unknown as Tokens.Generic;
  },
  renderer(generic: Tokens.Generic) {
    // The parser may add the blank line after the entry to its raw text.
    const line = (generic as unknown as ReferenceEntryToken).raw.replace(/\n+$/, '');
    return `<div class="ref-entry" data-source="${escapeHtml(line)}"></div>\n`;
  },
};

const CITATION_AT_START = /^\[(@[^[\]\n]*)\](?![(:])/;

const citation = (scopes: DocumentScopes): TokenizerAndRendererExtension => ({
  name: 'citation',
  level: 'inline',
  start: (src: string) => {
    const at = indexInLexed(src, '[@');
    return at < 0 ? undefined : at;
  },
  tokenizer(src: string) {
    const match = CITATION_AT_START.exec(src);
    const items = match && findCitations(match[1]);
    if (!match || !items) return undefined;
    const analysis = scopes.current()?.analysis;
    const resolved: ResolvedItem[] = analysis
      ? analysis.resolve(items)
      : items.map((item) => ({ kind: 'missing', key: item.key }));
    const token: CitationToken = { type: 'citation', raw: match[0], items, resolved, text: citationText(resolved) };
    return token as unknown as Tokens.Generic;
  },
  renderer(generic: Tokens.Generic) {
    const token = generic as unknown as CitationToken;
    const missing = token.resolved.some((item) => item.kind === 'missing');
    const extra = `data-source="${escapeHtml(token.raw)}"${missing ? ` data-missing="true" title="${MISSING_CITATION_TITLE}"` : ''}`;
    const only = token.resolved.length === 1 ? token.resolved[0] : null;
    if (only && only.kind !== 'missing') {
      const anchor = escapeHtml(only.anchor);
      return `<a class="cite" href="#${anchor}" data-anchor="${anchor}" ${extra}>${escapeHtml(token.text)}</a>`;
    }
    return `<span class="cite" ${extra}>${escapeHtml(token.text)}</span>`;
  },
});

/** The six scientific extensions, in the order the parser registers them, numbered in `scopes`. */
export function scientificExtensions(scopes: DocumentScopes): TokenizerAndRendererExtension[] {
  return [theorem(scopes), figure(scopes), tableFigure(scopes), bibliography, referenceEntry, citation(scopes)];
}
