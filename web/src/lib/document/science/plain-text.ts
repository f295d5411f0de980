// The document as plain Markdown with every number filled in, for platforms that know nothing of
// theorem blocks, labels or citations: captions become italic lines, theorems bold headings,
// citations their printed numbers, and the reference list a numbered section at the end.

import { closingFencePattern, fenceOpening } from '../math/spans';
import type { DocumentAnalysis, TheoremEntry } from '../types';
import { findCaptionedTable, isClosingLine, readFigureLine, readTheoremOpening, theoremHeading } from './blocks';
import { citationText, readReferenceEntry, scanCitationGroups, stripBibliographyBlocks } from './citations';
import { pushAll } from '../../arrays';

function resolveCitations(text: string, analysis: DocumentAnalysis): string {
  const groups = scanCitationGroups(text);
  if (groups.length === 0) return text;
  let out = '';
  let copied = 0;
  for (const group of groups) {
    out += text.slice(copied, group.start) + citationText(analysis.resolve(group.items));
    copied = group.end;
  }
  return out + text.slice(copied);
}

// The index after the fenced block that opens at `at`, or `at` when the line opens none.
function fencedBlockEnd(lines: string[], at: number): number {
  const marker = fenceOpening(lines[at]);
  if (marker === null) return at;
  const closing = closingFencePattern(marker);
  let end = at + 1;
  while (end < lines.length && !closing.test(lines[end])) end++;
  return Math.min(end + 1, lines.length);
}

// The list item and block quote markers, and the indent, before the text of a line.
const CONTAINER_PREFIX = /^(?:[ \t]*(?:>|[-+*](?=[ \t])|\d{1,9}[.)](?=[ \t])))*[ \t]*/;

function theoremBlockHeading(entry: TheoremEntry, title: string): string {
  if (entry.kind === 'proof') return title ? `*${title}.*` : '*Proof.*';
  return title ? `**${theoremHeading(entry)}** (${title}).` : `**${theoremHeading(entry)}**.`;
}

/**
 * The document as plain Markdown: bibliography blocks and reference entry lines removed,
 * captions, figures and theorems written out with their numbers, citations printed, and a
 * numbered "References" section appended. `isBlockStart` says whether a line starts a Markdown
 * block (a heading goes above such a line rather than in front of it); `referenceText` rewrites
 * the text of each BibTeX reference (publishing turns its math into pictures).
 */
export function resolveReferencesText(
  markdown: string,
  analysis: DocumentAnalysis,
  isBlockStart: (line: string) => boolean,
  referenceText: (text: string) => string = (text) => text,
): string {
  const lines = stripBibliographyBlocks(markdown).split('\n');
  const written = new Map<string, string>();
  const out: string[] = [];
  const resolve = (text: string) => resolveCitations(text, analysis);
  let theoremIndex = 0;
  // How many theorems inside list items or quotes were opened and not yet closed.
  let openNested = 0;
  // The analysis's entry for a theorem opening: the next one of the same kind, title and label.
  const nextTheorem = (opening: TheoremEntry): TheoremEntry | undefined => {
    const entry = analysis.theorems
      .slice(theoremIndex)
      .find((t) => t.kind === opening.kind && t.title === opening.title && t.label === opening.label);
    if (entry) theoremIndex = analysis.theorems.indexOf(entry) + 1;
    return entry;
  };

  for (let i = 0; i < lines.length; ) {
    const line = lines[i];
    const fenceEnd = fencedBlockEnd(lines, i);
    if (fenceEnd > i) {
      pushAll(out, lines.slice(i, fenceEnd));
      i = fenceEnd;
      continue;
    }
    const entry = readReferenceEntry(line);
    if (entry) {
      written.set(entry.key, entry.text);
      i++;
      continue;
    }
    const table = findCaptionedTable(lines, i);
    if (table) {
      const number = analysis.tables.get(table.label) ?? '';
      const caption = table.caption ? `*Table ${number}: ${resolve(table.caption)}*` : `*Table ${number}*`;
      out.push(caption, '');
      pushAll(out, lines.slice(table.tableFrom, table.tableTo).map(resolve));
      out.push('');
      i = table.end;
      continue;
    }
    const figure = readFigureLine(line);
    if (figure) {
      const number = analysis.figures.get(figure.label) ?? '';
      const caption = figure.caption ? `*Figure ${number}: ${resolve(figure.caption)}*` : `*Figure ${number}*`;
      out.push(`![${figure.caption}](${figure.path})`, caption, '');
      i++;
      continue;
    }
    if (isClosingLine(line)) {
      out.push('');
      i++;
      continue;
    }
    const opening = readTheoremOpening(line);
    if (opening) {
      const numbered = nextTheorem(opening);
      const heading = theoremBlockHeading(numbered ?? opening, resolve(opening.title));
      const body: string[] = [];
      let j = i + 1;
      while (j < lines.length && !isClosingLine(lines[j])) {
        const end = fencedBlockEnd(lines, j);
        if (end > j) {
          pushAll(body, lines.slice(j, end));
          j = end;
        } else {
          body.push(resolve(lines[j]));
          j++;
        }
      }
      while (body.length > 0 && body[0].trim() === '') body.shift();
      while (body.length > 0 && body[body.length - 1].trim() === '') body.pop();
      if (body.length === 0) body.push(heading);
      else if (!isBlockStart(body[0])) body[0] = `${heading} ${body[0]}`;
      else body.unshift(heading, '');
      if (opening.kind === 'proof') {
        const last = body[body.length - 1];
        if (isBlockStart(last) && last !== heading) body.push('', '∎');
        else body[body.length - 1] = `${last} ∎`;
      }
      out.push('');
      pushAll(out, body);
      out.push('');
      i = j + 1;
      continue;
    }
    // Inside a list item or a block quote the constructs the analysis numbered there are written
    // out in place, after the item's or quote's markers: a theorem's heading before its body, a
    // figure's caption line under its image, its closing line a blank line of the container.
    const prefix = CONTAINER_PREFIX.exec(line)![0];
    const content = line.slice(prefix.length);
    // The markers that go on with the same item or quote on the lines after the first.
    const goingOn = prefix.replace(/[-+*]|\d{1,9}[.)]/g, (marker) => ' '.repeat(marker.length));
    const nested = prefix === '' ? null : readTheoremOpening(content);
    if (nested) {
      const numbered = nextTheorem(nested);
      if (numbered) {
        out.push(`${prefix}${theoremBlockHeading(numbered, resolve(nested.title))}`);
        openNested++;
        i++;
        continue;
      }
    }
    if (openNested > 0 && prefix !== '' && isClosingLine(content)) {
      out.push(goingOn.trimEnd());
      openNested--;
      i++;
      continue;
    }
    const nestedFigure = prefix === '' ? null : readFigureLine(content);
    const figureNumber = nestedFigure && analysis.figures.get(nestedFigure.label);
    if (nestedFigure && figureNumber) {
      const caption = nestedFigure.caption ? `*Figure ${figureNumber}: ${resolve(nestedFigure.caption)}*` : `*Figure ${figureNumber}*`;
      out.push(`${prefix}![${nestedFigure.caption}](${nestedFigure.path})`, `${goingOn}${caption}`);
      i++;
      continue;
    }
    out.push(resolve(line));
    i++;
  }

  let text = out.join('\n');
  if (analysis.references.length > 0) {
    const list = analysis.references.map((ref) => {
      const own = written.get(ref.key);
      return `${ref.number}. ${own ?? referenceText(ref.text)}\n`;
    });
    text += `\n\n## References\n\n${list.join('')}`;
  }
  return text;
}
