// The HTML of a post, built from the document's Markdown by a small line-based converter of our
// own rather than the preview's parser: each platform takes a different subset of HTML, and
// equations, code blocks, tables and diagrams become uploaded pictures where the platform cannot
// show them. The builder never calls the core and never throws for content: what is still
// missing comes back in lists, which the publish flow refuses to publish with.

import { escapeHtml } from '../document/html';
import { fenceLanguage } from '../document/highlight';
import { isDiagramLanguage } from '../document/markdown';
import { equationKey } from '../document/math/numbering';
import { findMathSpans } from '../document/math/spans';
import { analyzeDocument } from '../document/science/analysis';
import { splitTableRow, tableEnd } from '../document/science/blocks';
import { resolveReferencesText } from '../document/science/plain-text';
import type { Equation } from '../document/types';
import type { PublishPlatform } from '../shell/records';
import { PLATFORM_PROFILES, type PlatformProfile } from './platform-profiles';
import { maxOf } from '../arrays';

/** An image already on the platform, with its size in CSS pixels. */
export interface UploadedImage {
  url: string;
  width: number;
  height: number;
}

export type ColumnAlign = 'left' | 'center' | 'right';

/** A pipe table as plain cell texts. */
export interface PublishTable {
  header: string[];
  rows: string[][];
  align: ColumnAlign[];
}

/** A code block, diagram or table that may go out as a picture. */
export interface PublishBlock {
  /** The fence's language word, lower-case, or "table". */
  language: string;
  /** The code, or the table as aligned plain text. */
  code: string;
  table?: PublishTable;
}

export type BlockStyle = 'text' | 'light' | 'dark';

/** Which blocks become pictures, and the pictures uploaded so far by block key. */
export interface BlockImageOptions {
  code: BlockStyle;
  tables: BlockStyle;
  diagrams: boolean;
  map: Map<string, UploadedImage>;
}

export interface PublishHtml {
  html: string;
  warnings: string[];
  /** Image paths, as written, that have no uploaded address. */
  missingImages: string[];
  /** TeX of the equations without a picture. */
  missingEquations: string[];
  /** Blocks that should be pictures and have none yet, one per block key. */
  pendingBlocks: PublishBlock[];
}

export const PUBLISH_WARNINGS = {
  inlineEquations: (count: number, name: string) =>
    `This post has ${count} inline ${count === 1 ? 'equation' : 'equations'}. ${name} lays images out as their own ` +
    'block, so inline equations may break onto a separate line in the published post. Display equations ($$...$$) ' +
    'are unaffected.',
  downloadCommands:
    "Medium's filter may reject posts containing `curl -fsSL https://` or `wget https://` commands. Reword the " +
    'install command (e.g. point readers to the URL as text) before publishing.',
} as const;

/** How much of a block's code its picture's alt text carries. */
const ALT_CODE_LIMIT = 1500;

const MARKER = /\u0001EQ(\d+)\u0001/g;
const MARKER_LINE = /^\u0001EQ\d+\u0001$/;
const FENCE = /^(`{3,})([^`]*)$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^-{3,}\s*$/;
const LIST_ITEM = /^(\s*)([-*+]|\d+\.)\s+(.*)$/;
const WHOLE_IMAGE = /^!\[([^\]]*)\]\(([^)]*)\)\s*$/;
const IMAGE = /!\[([^\]]*)\]\(([^)]*)\)/g;
const CAPTION = /^(?:\*(.+)\*|_(.+)_)$/;

/**
 * The image key of a block (also the key of its uploaded picture), or null when the block
 * goes out as text.
 */
export function blockImageKey(block: PublishBlock, options: BlockImageOptions): string | null {
  if (block.code.trim() === '') return null;
  if (block.table) {
    if (!options.tables || options.tables === 'text') return null;
    return `table:${options.tables}\n${JSON.stringify(block.table)}`;
  }
  if (isDiagramLanguage(block.language)) return options.diagrams ? `diagram:${block.language}\n${block.code}` : null;
  if (!options.code || options.code === 'text') return null;
  return `code:${options.code}:${block.language}\n${block.code}`;
}

/** The text without a leading level-1 heading that repeats the title (and the blank lines before it). */
export function stripTitleHeading(markdown: string, title: string): string {
  const wanted = title.trim();
  if (wanted === '') return markdown;
  const match = /^(?:[ \t]*\r?\n)*#[ \t]+([^\r\n]*)(?:\r?\n|$)/.exec(markdown);
  return match && match[1].trim() === wanted ? markdown.slice(match[0].length) : markdown;
}

/** Whether a line starts a block of the converter. */
export function isPublishBlockStart(line: string): boolean {
  return (
    FENCE.test(line) ||
    /^#{1,6}\s/.test(line) ||
    line.startsWith('>') ||
    RULE.test(line) ||
    LIST_ITEM.test(line) ||
    WHOLE_IMAGE.test(line) ||
    /^\s*\|/.test(line) ||
    MARKER_LINE.test(line)
  );
}

function round(value: number): number {
  return Math.floor(value + 0.5);
}

function imageTag(src: string, alt: string, extra = ''): string {
  return `<img src="${escapeHtml(src)}" alt="${alt}"${extra}>`;
}

function sizeAttributes(image: UploadedImage): string {
  return ` width="${round(image.width)}" height="${round(image.height)}"`;
}

function cutCode(code: string): string {
  return code.length > ALT_CODE_LIMIT ? `${code.slice(0, ALT_CODE_LIMIT)}…` : code;
}

function blockImageHtml(block: PublishBlock, image: UploadedImage): string {
  const alt = (block.language ? `${block.language}: ` : '') + cutCode(block.code);
  return `<figure>${imageTag(image.url, escapeHtml(alt), sizeAttributes(image))}</figure>`;
}

function equationNumbers(equation: Equation): string[] {
  if (equation.rowNumbers) return equation.rowNumbers.filter((n): n is string => n !== null);
  return equation.number !== undefined ? [equation.number] : [];
}

// WordPress keeps only the style properties it allows in an author's post, and "display" is not
// one of them; an image is inline there by default, so it goes without it.
function inlineEquationStyle(platform: PublishPlatform): string {
  return platform === 'wordpress' ? 'vertical-align:middle' : 'display:inline;vertical-align:middle';
}

function equationHtml(equation: Equation, image: UploadedImage, platform: PublishPlatform): string {
  // A number is the author's own `\tag{…}` text, so it is escaped like the TeX beside it.
  const alt = escapeHtml([equation.tex, ...equationNumbers(equation)].join(' '));
  if (equation.display) return `<figure>${imageTag(image.url, alt, sizeAttributes(image))}</figure>`;
  return imageTag(image.url, alt, `${sizeAttributes(image)} style="${inlineEquationStyle(platform)}"`);
}

// Inline formatting of text that is already escaped: code spans, links, strong and emphasis,
// and the editor's underline.
function formatInline(escaped: string): string {
  const kept: string[] = [];
  const keep = (html: string) => `\u0002${kept.push(html) - 1}\u0002`;
  let text = escaped.replace(/<[^>]+>/g, keep);
  text = text.replace(/`([^`]+)`/g, (_, code: string) => keep(`<code>${code}</code>`));
  text = text.replace(/\[([^\]]*)\]\(([^)\s]*)\)/g, (_, label: string, href: string) => `${keep(`<a href="${href}">`)}${label}${keep('</a>')}`);
  text = text.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>');
  text = text.replace(/(^|[^*])\*([^*\n]+)\*/g, '$1<em>$2</em>');
  text = text.replace(/&lt;u&gt;/g, '<u>').replace(/&lt;\/u&gt;/g, '</u>');
  return text.replace(/\u0002(\d+)\u0002/g, (_, n: string) => kept[Number(n)]);
}

// A cell or caption reduced to plain text: math as its TeX, links and images as their text,
// code spans and emphasis as their content.
function plainCell(cell: string, sources: string[]): string {
  return cell
    .replace(MARKER, (_, n: string) => sources[Number(n)])
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\*\*(.+?)\*\*|__(.+?)__|~~(.+?)~~/g, (_, a?: string, b?: string, c?: string) => a ?? b ?? c ?? '')
    .replace(/\*([^*]+)\*|_([^_]+)_/g, (_, a?: string, b?: string) => a ?? b ?? '');
}

function columnAlign(separatorCell: string): ColumnAlign {
  const cell = separatorCell.trim();
  if (!cell.endsWith(':')) return 'left';
  return cell.startsWith(':') ? 'center' : 'right';
}

function fitRow(cells: string[], width: number): string[] {
  return Array.from({ length: width }, (_, i) => cells[i] ?? '');
}

function pad(text: string, width: number, align: ColumnAlign): string {
  const room = width - [...text].length;
  if (room <= 0) return text;
  if (align === 'right') return ' '.repeat(room) + text;
  if (align === 'center') {
    const left = Math.floor(room / 2);
    return ' '.repeat(left) + text + ' '.repeat(room - left);
  }
  return text + ' '.repeat(room);
}

/** A table as aligned plain text: header, a rule of dashes, then the rows. */
export function plainTableText(table: PublishTable): string {
  const widths = table.header.map((cell, column) =>
    maxOf(table.rows.map((row) => [...(row[column] ?? '')].length), Math.max(1, [...cell].length)),
  );
  const line = (cells: string[]) =>
    cells.map((cell, column) => pad(cell, widths[column], table.align[column])).join('  ').replace(/ +$/, '');
  return [line(table.header), widths.map((w) => '-'.repeat(w)).join('  '), ...table.rows.map(line)].join('\n');
}

class PostBuilder {
  readonly missingImages: string[] = [];
  readonly missingEquations: string[] = [];
  readonly pendingBlocks: PublishBlock[] = [];
  private readonly pendingKeys = new Set<string>();

  constructor(
    private readonly profile: PlatformProfile,
    private readonly images: ReadonlyMap<string, string>,
    private readonly options: BlockImageOptions | undefined,
    private readonly sources: string[],
  ) {}

  resolveImage(path: string): string {
    const trimmed = path.trim();
    const direct = this.images.get(trimmed);
    if (direct !== undefined) return direct;
    // An image on the web is already where every platform can fetch it: it keeps its address.
    if (/^https?:\/\//i.test(trimmed)) return trimmed;
    const last = trimmed.split('/').pop();
    for (const [key, url] of this.images) if (key.split('/').pop() === last) return url;
    if (!this.missingImages.includes(path)) this.missingImages.push(path);
    return path;
  }

  // Text with images in it: each image closes the paragraph and stands as a figure.
  paragraph(text: string): string {
    let html = '';
    let copied = 0;
    for (const match of text.matchAll(IMAGE)) {
      html += formatInline(escapeHtml(text.slice(copied, match.index)));
      html += `</p><figure>${imageTag(this.resolveImage(match[2]), escapeHtml(match[1]))}</figure><p>`;
      copied = match.index + match[0].length;
    }
    return `<p>${html}${formatInline(escapeHtml(text.slice(copied)))}</p>`;
  }

  // Text with images in it that stay in the line: a table cell, a heading, a quote, a list item.
  inline(text: string): string {
    let html = '';
    let copied = 0;
    for (const match of text.matchAll(IMAGE)) {
      html += formatInline(escapeHtml(text.slice(copied, match.index)));
      html += imageTag(this.resolveImage(match[2]), escapeHtml(match[1]));
      copied = match.index + match[0].length;
    }
    return html + formatInline(escapeHtml(text.slice(copied)));
  }

  block(block: PublishBlock, codeClass: boolean): string {
    const key = this.options ? blockImageKey(block, this.options) : null;
    const image = key !== null ? this.options?.map.get(key) : undefined;
    if (image) return blockImageHtml(block, image);
    if (key !== null && !this.pendingKeys.has(key)) {
      this.pendingKeys.add(key);
      this.pendingBlocks.push(block);
    }
    const cls = codeClass && block.language ? ` class="language-${escapeHtml(block.language)}"` : '';
    return `<pre><code${cls}>${escapeHtml(block.code)}</code></pre>`;
  }

  table(lines: string[]): string {
    const header = splitTableRow(lines[0]);
    const align = fitRow(splitTableRow(lines[1]), header.length).map(columnAlign);
    const rows = lines.slice(2).map((line) => fitRow(splitTableRow(line), header.length));
    if (this.profile.tables) {
      const style = (column: number) => (align[column] === 'left' ? '' : ` style="text-align:${align[column]}"`);
      const head = header.map((cell, i) => `<th${style(i)}>${this.inline(cell)}</th>`).join('');
      const body = rows.map((row) => `<tr>${row.map((cell, i) => `<td${style(i)}>${this.inline(cell)}</td>`).join('')}</tr>`);
      return `<table><thead><tr>${head}</tr></thead>${body.length ? `<tbody>${body.join('')}</tbody>` : ''}</table>`;
    }
    const table: PublishTable = {
      header: header.map((cell) => plainCell(cell, this.sources)),
      rows: rows.map((row) => row.map((cell) => plainCell(cell, this.sources))),
      align,
    };
    return this.block({ language: 'table', code: plainTableText(table), table }, false);
  }

  list(lines: string[]): string {
    const items = lines.map((line) => {
      const [, indent, bullet, text] = LIST_ITEM.exec(line) as RegExpExecArray;
      return { indent: indent.length, ordered: /\d/.test(bullet), text };
    });
    const render = (at: number): [string, number] => {
      const { indent, ordered } = items[at];
      const tag = ordered ? 'ol' : 'ul';
      let html = `<${tag}>`;
      let i = at;
      while (i < items.length && items[i].indent === indent && items[i].ordered === ordered) {
        let item = `<li>${this.inline(items[i].text)}`;
        i++;
        while (i < items.length && items[i].indent > indent) {
          const [nested, next] = render(i);
          item += nested;
          i = next;
        }
        html += `${item}</li>`;
      }
      return [`${html}</${tag}>`, i];
    };
    let html = '';
    for (let i = 0; i < items.length; ) {
      const [list, next] = render(i);
      html += list;
      i = next;
    }
    return html;
  }

  convert(lines: string[]): string[] {
    const blocks: string[] = [];
    for (let i = 0; i < lines.length; ) {
      const line = lines[i];
      const fence = FENCE.exec(line);
      if (fence) {
        const closing = new RegExp(`^\`{${fence[1].length},}\\s*$`);
        let end = i + 1;
        while (end < lines.length && !closing.test(lines[end])) end++;
        blocks.push(this.block({ language: fenceLanguage(fence[2]), code: lines.slice(i + 1, end).join('\n') }, true));
        i = Math.min(end + 1, lines.length);
        continue;
      }
      const heading = HEADING.exec(line);
      if (heading) {
        const level = Math.min(heading[1].length, this.profile.maxHeading);
        blocks.push(`<h${level}>${this.inline(heading[2].trim())}</h${level}>`);
        i++;
        continue;
      }
      if (line.startsWith('>')) {
        const quoted: string[] = [];
        for (; i < lines.length && lines[i].startsWith('>'); i++) quoted.push(lines[i].replace(/^> ?/, ''));
        blocks.push(`<blockquote>${this.inline(quoted.join(' '))}</blockquote>`);
        continue;
      }
      if (RULE.test(line)) {
        blocks.push('<hr/>');
        i++;
        continue;
      }
      if (LIST_ITEM.test(line)) {
        const start = i;
        while (i < lines.length && LIST_ITEM.test(lines[i])) i++;
        blocks.push(this.list(lines.slice(start, i)));
        continue;
      }
      const figure = WHOLE_IMAGE.exec(line);
      if (figure) {
        let html = `<figure>${imageTag(this.resolveImage(figure[2]), escapeHtml(figure[1]))}`;
        i++;
        const at = lines[i]?.trim() === '' ? i + 1 : i;
        const caption = CAPTION.exec(lines[at] ?? '');
        if (caption && (at + 1 >= lines.length || lines[at + 1].trim() === '')) {
          html += `<figcaption>${formatInline(escapeHtml(caption[1] ?? caption[2]))}</figcaption>`;
          i = at + 1;
        }
        blocks.push(`${html}</figure>`);
        continue;
      }
      const tableTo = tableEnd(lines, i);
      if (tableTo >= 0) {
        blocks.push(this.table(lines.slice(i, tableTo)));
        i = tableTo;
        continue;
      }
      if (MARKER_LINE.test(line)) {
        blocks.push(line);
        i++;
        continue;
      }
      if (line.trim() === '') {
        i++;
        continue;
      }
      const start = i;
      i++;
      while (
        i < lines.length &&
        lines[i].trim() !== '' &&
        tableEnd(lines, i) < 0 &&
        (/^\s*\|/.test(lines[i]) || !isPublishBlockStart(lines[i]))
      ) {
        i++;
      }
      blocks.push(this.paragraph(lines.slice(start, i).join('\n')));
    }
    return blocks;
  }
}

/**
 * The post's HTML for a platform from the document's Markdown, the uploaded images by path as
 * written, the equation pictures by `equationKey` and, when given, the block pictures; with the
 * warnings and what is still missing.
 */
export function buildPublishHtml(
  markdown: string,
  images: ReadonlyMap<string, string>,
  equationImages: ReadonlyMap<string, UploadedImage>,
  options?: BlockImageOptions,
  post: { platform?: PublishPlatform; title?: string } = {},
): PublishHtml {
  const profile = PLATFORM_PROFILES[post.platform ?? 'medium'];
  const text = profile.titleInBody ? markdown : stripTitleHeading(markdown, post.title ?? '');
  const analysis = analyzeDocument(text);

  const equationsHtml: string[] = [];
  const sources: string[] = [];
  const missingEquations: string[] = [];
  let inlineImages = 0;
  const substitute = (source: string) =>
    findMathSpans(source, (span) => {
      const resolved = analysis.equations.resolve(span);
      if (resolved.kind === 'reference') return resolved.text;
      if (resolved.kind === 'definitions') return '';
      const equation = resolved.equation;
      const written = equation.display ? `$$${equation.tex}$$` : `$${equation.tex}$`;
      const image = equationImages.get(equationKey(equation));
      if (!image) {
        missingEquations.push(equation.tex);
        return written;
      }
      const marker = `\u0001EQ${equationsHtml.length}\u0001`;
      equationsHtml.push(equationHtml(equation, image, profile.id));
      sources.push(written);
      if (!equation.display) {
        inlineImages++;
        return marker;
      }
      return `\n\n${marker}\n\n`;
    });

  const plain = resolveReferencesText(substitute(text), analysis, isPublishBlockStart, substitute);
  const builder = new PostBuilder(profile, images, options, sources);
  let html = builder.convert(plain.replace(/\r\n/g, '\n').split('\n')).join('\n');
  // Every attribute value was escaped when it was written, so none holds a double quote and each
  // ends at the next one. An equation inside one (an image's alt text, a link's address) is its
  // TeX, escaped; everywhere else it is the equation's picture.
  html = html.replace(/(\s[\w-]+=")([^"]*)"/g, (_, name: string, value: string) =>
    `${name}${value.replace(MARKER, (__, n: string) => escapeHtml(sources[Number(n)]))}"`,
  );
  html = html.replace(MARKER, (_, n: string) => equationsHtml[Number(n)]);

  const warnings: string[] = [];
  if (inlineImages > 0 && profile.blockImages) warnings.push(PUBLISH_WARNINGS.inlineEquations(inlineImages, profile.name));
  if (profile.cloudflareFilter && /\b(?:curl|wget)\b[^\n]*https?:\/\//i.test(html)) {
    warnings.push(PUBLISH_WARNINGS.downloadCommands);
  }
  return {
    html,
    warnings,
    missingImages: builder.missingImages,
    missingEquations,
    pendingBlocks: builder.pendingBlocks,
  };
}
