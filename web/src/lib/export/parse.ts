// The exports read a document through the page's one Markdown parser, inside the same equation
// and document scopes as the preview, so every number they print is the preview's number.

import { Lexer, type Token } from 'marked';
import '../editor/math/plugin';
import '../editor/science/plugin';
import { lexMarkdown, markdownParser, withMarkdownScopes } from '../editor/markdown';
import { currentDocumentScope } from '../editor/science/analysis';
import type { DocumentAnalysis } from '../editor/types';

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
  markdown: string,
  extra: (analysis: DocumentAnalysis) => string,
  run: (parsed: ParsedDocument) => T,
): T {
  return withMarkdownScopes(markdown, () => {
    const analysis = currentDocumentScope()?.analysis;
    if (!analysis) throw new Error('the document scope is missing');
    const appended = extra(analysis);
    const text = appended ? `${markdown}\n\n${appended}` : markdown;
    const inline = (source: string) => Lexer.lexInline(source, markdownParser().defaults);
    return run({ tokens: [...lexMarkdown(text)], analysis, inline });
  });
}

const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'", '&#x27;': "'" };

/** A parser text with the entities of "&", "<", ">", '"' and the apostrophe decoded. */
export function decodeEntities(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39|#x27);/g, (entity) => ENTITIES[entity]);
}
