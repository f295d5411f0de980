// The exports read a document through a Markdown parser with the preview's plugins, inside the
// same equation and document scopes, so every number they print is the preview's number.

import { Lexer, type Token } from 'marked';
import { MarkdownParser } from '../document/markdown';
import { mathPlugin } from '../document/math/plugin';
import { scientificPlugin } from '../document/science/plugin';
import type { DocumentAnalysis } from '../document/types';

/** What an export reads of a document: its block tokens and its analysis. */
export interface ParsedDocument {
  tokens: Token[];
  analysis: DocumentAnalysis;
  /** The inline tokens of a text (a reference entry), in the same scopes. */
  inline: (text: string) => Token[];
}

/**
 * Runs `run` inside the scopes of `markdown` with the tokens of `markdown` + `extra(analysis)`
 * (the exports append text that depends on the analysis, such as the reference list).
 */
export function withParsedDocument<T>(
  written: string,
  extra: (analysis: DocumentAnalysis) => string,
  run: (parsed: ParsedDocument) => T,
): T {
  // The lexer reads "\n" line ends only; the analyses that number what it finds must read the
  // same text.
  const markdown = written.includes('\r') ? written.replace(/\r\n?/g, '\n') : written;
  // A parser of its own for each export: its plugins keep the scopes of its renders.
  const math = mathPlugin();
  const scientific = scientificPlugin(math.scope);
  const parser = new MarkdownParser({ math, scientific });
  return parser.withScopes(markdown, () => {
    const analysis = scientific.currentScope()?.analysis;
    if (!analysis) throw new Error('the document scope is missing');
    const appended = extra(analysis);
    const text = appended ? `${markdown}\n\n${appended}` : markdown;
    const inline = (source: string) => Lexer.lexInline(source, parser.marked.defaults);
    return run({ tokens: [...parser.lex(text)], analysis, inline });
  });
}

const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'", '&#x27;': "'" };

/** A parser text with the entities of "&", "<", ">", '"' and the apostrophe decoded. */
export function decodeEntities(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39|#x27);/g, (entity) => ENTITIES[entity]);
}
