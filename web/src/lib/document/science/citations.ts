// Citations in square brackets ("[@tide84, p. 7; @moon]"), one-line reference entries
// ("[@tide84]: text"), ```bibtex blocks, the printed citation and the numbered reference list.

import { escapeHtml } from '../html';
import { TextSearch } from '../lexed-text';
import { closingFencePattern, fenceRuns, inlineCodeEnd, type LineRun } from '../math/spans';
import type { CitationItem, DocumentAnalysis, ResolvedItem } from '../types';
import { CITATION_KEY, referenceEntryKey } from './blocks';

const CITATION_ITEM = new RegExp(String.raw`^@(${CITATION_KEY})(?:\s*,([\s\S]*))?$`, 'u');
/** A citation group in running text; group 1 is the content between the brackets. */
export const CITATION_GROUP = /\[(@[^[\]\n]*)\](?![(:])/g;
const BIBLIOGRAPHY_OPENING = /^ {0,3}(`{3,}|~{3,})[ \t]*(?:bibtex|bib)[ \t]*$/;

/**
 * The items of a citation group's content (the text between its brackets), or null when the
 * group is not a citation.
 */
export function findCitations(content: string): CitationItem[] | null {
  const items: CitationItem[] = [];
  for (const part of content.split(';')) {
    const match = CITATION_ITEM.exec(part.trim());
    if (!match) return null;
    const locator = match[2]?.trim();
    items.push(locator ? { key: match[1], locator } : { key: match[1] });
  }
  return items;
}

/** The text with every inline code span (backtick runs and content) turned into spaces. */
export function maskInlineCode(text: string): string {
  if (!text.includes('`')) return text;
  let out = '';
  let copied = 0;
  // A run without a partner sends its search to the end of the text: each answer found once.
  const search = new TextSearch(text);
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) !== 96) continue;
    const end = inlineCodeEnd(text, i, search);
    if (end < 0) {
      while (text.charCodeAt(i + 1) === 96) i++;
      continue;
    }
    out += text.slice(copied, i) + ' '.repeat(end - i);
    copied = end;
    i = end - 1;
  }
  return out + text.slice(copied);
}

/** One citation group found in a text: where it stands and its items. */
export interface CitationGroup {
  start: number;
  end: number;
  items: CitationItem[];
}

/** The valid citation groups of a text, outside inline code, in order. */
export function scanCitationGroups(text: string): CitationGroup[] {
  if (!text.includes('[@')) return [];
  const groups: CitationGroup[] = [];
  for (const match of maskInlineCode(text).matchAll(CITATION_GROUP)) {
    const items = findCitations(match[1]);
    if (items) groups.push({ start: match.index, end: match.index + match[0].length, items });
  }
  return groups;
}

/** A reference entry line's key and text (trimmed), or null. Code spans keep a line from being one. */
export function readReferenceEntry(line: string): { key: string; text: string } | null {
  if (!line.startsWith('[@')) return null;
  const key = referenceEntryKey(maskInlineCode(line));
  return key === null ? null : { key, text: line.slice(`[@${key}]:`.length).trim() };
}

/** A bibliography block: its first and last line (inclusive) and the text between the fences. */
export interface BibliographyBlock {
  start: number;
  end: number;
  body: string;
}

/** The ```bibtex and ```bib blocks of the text, in order. */
export function findBibliographyBlocks(markdown: string): BibliographyBlock[] {
  if (!markdown.includes('bib')) return [];
  return bibliographyBlocksOf(fenceRuns(markdown.split('\n')));
}

/** The bibliography blocks among a document's runs of lines (`fenceRuns`). */
export function bibliographyBlocksOf(runs: LineRun[]): BibliographyBlock[] {
  const blocks: BibliographyBlock[] = [];
  for (const run of runs) {
    if (!run.fenced || !BIBLIOGRAPHY_OPENING.test(run.lines[0])) continue;
    const marker = /[`~]+/.exec(run.lines[0])![0];
    const closed = run.lines.length > 1 && closingFencePattern(marker).test(run.lines[run.lines.length - 1]);
    const bodyLines = run.lines.slice(1, closed ? -1 : undefined);
    blocks.push({ start: run.start, end: run.start + run.lines.length - 1, body: bodyLines.join('\n') });
  }
  return blocks;
}

/** The text without its bibliography blocks. */
export function stripBibliographyBlocks(markdown: string): string {
  const blocks = findBibliographyBlocks(markdown);
  if (blocks.length === 0) return markdown;
  const lines = markdown.split('\n');
  for (const block of [...blocks].reverse()) lines.splice(block.start, block.end - block.start + 1);
  return lines.join('\n');
}

function isNumbered(item: ResolvedItem): item is Extract<ResolvedItem, { kind: 'citation' | 'missing' }> {
  return item.kind === 'citation' || item.kind === 'missing';
}

function numberText(item: Extract<ResolvedItem, { kind: 'citation' | 'missing' }>): string {
  if (item.kind === 'missing') return '?';
  return item.locator ? `${item.number}, ${item.locator}` : String(item.number);
}

/** The printed citation of one group's resolved items: "[1, 3]", "[2, p. 7; 4]", "Figure 2, [1]". */
export function citationText(items: ResolvedItem[]): string {
  if (items.every(isNumbered)) {
    const joiner = items.some((item) => item.kind === 'citation' && item.locator) ? '; ' : ', ';
    return `[${items.map(numberText).join(joiner)}]`;
  }
  return items.map((item) => (isNumbered(item) ? `[${numberText(item)}]` : item.text)).join(', ');
}

/** The reference list as Markdown ("## References" and "n. text" lines), or "" when nothing is cited. */
export function referencesMarkdown(analysis: DocumentAnalysis): string {
  if (analysis.references.length === 0) return '';
  return `## References\n\n${analysis.references.map((ref) => `${ref.number}. ${ref.text}\n`).join('')}`;
}

/** The preview's reference section, each entry's text rendered by `renderInline`; "" when nothing is cited. */
export function referencesHtml(analysis: DocumentAnalysis, renderInline: (text: string) => string): string {
  if (analysis.references.length === 0) return '';
  const items = analysis.references
    .map((ref) => `<li id="ref-${escapeHtml(ref.key)}" value="${ref.number}">${renderInline(ref.text)}</li>`)
    .join('');
  return `<section class="references" data-source=""><h2>References</h2><ol>${items}</ol></section>`;
}
