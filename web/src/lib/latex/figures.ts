// The parts of a figure float, read apart before any of it is converted: its subfigures (each
// with its images, its caption and its labels), the panels that are figures of their own, and
// the figure's own text, which holds its own caption and label.
//
// Subfigures come in the forms of three packages: subcaption's `subfigure` environment (or a
// `minipage` with a `\subcaption`) and `\subcaptionbox`, whose references print "1a"; subfig's
// `\subfloat` and subfigure's `\subfigure`, whose references print "1(a)". LaTeX letters the
// subfigures that have a caption, in order; a subfigure without one has no letter, and its label
// points at the figure.

import { bracedAt, bracketAt, BracketClosings, bracketsAfterSpace, EnvironmentEnds, indexAtOrAfter, skipArgumentSpace } from './reading';

/** One subfigure of a figure. */
export interface Subfigure {
  /** Where it stands in the figure's text: its command or `\begin`, to the end of its last argument or its `\end`. */
  start: number;
  end: number;
  /** Its caption's source, or null when it has none (and so no letter). */
  caption: string | null;
  /** Its labels, trimmed, in order. */
  labels: string[];
  /** How a reference prints its letter after the figure's number: "1a" or "1(a)". */
  style: 'letter' | 'parenthesised';
  /** Its letter, when it has a caption. */
  letter?: string;
}

/** One image of a figure, and the subfigure it belongs to (-1 for the figure's own). */
export interface FigureImage {
  path: string;
  subfigure: number;
}

export interface FigureParts {
  subfigures: Subfigure[];
  /** The bodies of the minipages that hold a `\caption` of their own: figures beside each other. */
  panels: string[];
  /** The figure's text outside its subfigures and panels. */
  own: string;
  /** Every image outside the panels, in order. */
  images: FigureImage[];
}

const UNIT_START = /\\begin\s*\{\s*(subfigure|minipage)\s*\}|\\(subfloat|subfigure|subcaptionbox)(?![a-zA-Z])/g;
const ANY_UNIT = new RegExp(UNIT_START.source);
const INCLUDE = /\\includegraphics(?![a-zA-Z])\*?/g;
const LABELS = /\\label\s*\{([^{}]*)\}/g;
const CAPTION = /\\(?:sub)?caption(?![a-zA-Z])\*?/;
const SUBCAPTION = /\\subcaption(?![a-zA-Z])\*?/;
const FIGURE_CAPTION = /\\caption(?![a-zA-Z])\*?/;

/** The labels of a text, trimmed, in order. */
export function labelsOf(text: string): string[] {
  return [...text.matchAll(LABELS)].map((match) => match[1].trim());
}

/** The braced argument (after an optional bracket one) of the first caption command in a text, or null. */
function captionIn(text: string, command: RegExp, closings: BracketClosings): string | null {
  const match = command.exec(text);
  if (!match) return null;
  let at = skipArgumentSpace(text, match.index + match[0].length);
  const optional = bracketAt(text, at, closings);
  if (optional) at = skipArgumentSpace(text, optional.end);
  return bracedAt(text, at)?.content ?? null;
}

/**
 * Where the commands a minipage's kind depends on stand in a figure's text, found in one reading
 * each: a minipage left open holds the rest of the figure, and asking its body whether it holds
 * one would read that rest again for every such minipage.
 */
class Occurrences {
  private positions: Int32Array | null = null;

  constructor(
    private readonly text: string,
    private readonly pattern: RegExp,
  ) {}

  /** Whether one stands in the text from `from` up to `to`, where an `\end` or the text's end stands. */
  within(from: number, to: number): boolean {
    this.positions ??= Int32Array.from(this.text.matchAll(new RegExp(this.pattern.source, 'g')), (match) => match.index);
    const at = indexAtOrAfter(this.positions, from);
    return at < this.positions.length && this.positions[at] < to;
  }
}

/** What tells a minipage's kind: a subfigure holds a `\subcaption`; a panel a `\caption` and no unit of its own. */
interface MinipageMarks {
  subcaptions: Occurrences;
  captions: Occurrences;
  units: Occurrences;
}

/**
 * Reads a figure's text (after its placement argument) into its parts. What it learns of where
 * brackets and environments close is its own: the importer reads a figure's text twice (for its
 * labels first), each time from a string of its own, and a memory keyed by a text that another
 * string of the same characters asks would compare the two whole at every question.
 */
export function figureParts(content: string): FigureParts {
  const closings = new BracketClosings();
  const ends = new EnvironmentEnds();
  const subfigures: Subfigure[] = [];
  const panels: { start: number; end: number; body: string }[] = [];
  const marks: MinipageMarks = {
    subcaptions: new Occurrences(content, SUBCAPTION),
    captions: new Occurrences(content, FIGURE_CAPTION),
    units: new Occurrences(content, ANY_UNIT),
  };
  let reached = 0;
  UNIT_START.lastIndex = 0;
  for (let match = UNIT_START.exec(content); match; match = UNIT_START.exec(content)) {
    const start = match.index;
    if (start < reached) continue;
    const found = match[1] ? environment(content, UNIT_START.lastIndex, match[1], closings, ends, marks) : command(content, UNIT_START.lastIndex, match[2], closings);
    if (!found) continue;
    if ('panel' in found) {
      panels.push({ start, end: found.end, body: found.panel });
    } else {
      subfigures.push({ start, ...found });
    }
    reached = found.end;
    UNIT_START.lastIndex = found.end;
  }
  let letters = 0;
  for (const subfigure of subfigures) {
    if (subfigure.caption !== null) subfigure.letter = String.fromCharCode(97 + (letters++ % 26));
  }

  // The stretches taken by subfigures (by index) and panels (-1), in order.
  const taken = [
    ...subfigures.map((subfigure, index) => ({ start: subfigure.start, end: subfigure.end, index })),
    ...panels.map((panel) => ({ start: panel.start, end: panel.end, index: -1 })),
  ].sort((a, b) => a.start - b.start);
  let own = '';
  let from = 0;
  for (const part of taken) {
    own += `${content.slice(from, part.start)} `;
    from = part.end;
  }
  own += content.slice(from);

  // Images and parts both come in order: one walk pairs them.
  const images: FigureImage[] = [];
  let part = 0;
  INCLUDE.lastIndex = 0;
  for (let match = INCLUDE.exec(content); match; match = INCLUDE.exec(content)) {
    const at = match.index;
    while (part < taken.length && taken[part].end <= at) part++;
    const within = part < taken.length && taken[part].start <= at ? taken[part] : null;
    const path = bracedAt(content, skipArgumentSpace(content, bracketsAfterSpace(content, INCLUDE.lastIndex, closings).end));
    if (!path) continue;
    INCLUDE.lastIndex = path.end;
    if (within?.index === -1) continue;
    images.push({ path: path.content, subfigure: within ? within.index : -1 });
  }
  return { subfigures, panels: panels.map((panel) => panel.body), own, images };
}

// A subfigure environment, or a minipage holding a subcaption (a subfigure) or a caption (a
// panel); any other minipage is part of the figure's own text.
function environment(
  content: string,
  from: number,
  name: string,
  closings: BracketClosings,
  ends: EnvironmentEnds,
  marks: MinipageMarks,
): (Omit<Subfigure, 'start'> | { panel: string; end: number }) | null {
  const { bodyEnd, end } = ends.end(content, from, name);
  const body = content.slice(from, bodyEnd);
  if (name === 'minipage' && !marks.subcaptions.within(from, bodyEnd)) {
    if (!marks.captions.within(from, bodyEnd) || marks.units.within(from, bodyEnd)) return null;
    // The minipage's position arguments and its width go; the rest is a figure's body.
    const width = bracedAt(body, skipArgumentSpace(body, bracketsAfterSpace(body, 0, closings).end));
    return { panel: width ? body.slice(width.end) : body, end };
  }
  return { end, caption: captionIn(body, CAPTION, closings), labels: labelsOf(body), style: 'letter' };
}

// \subfloat[list][caption]{content} and \subfigure[list][caption]{content}; \subcaptionbox[list]{caption}[width][position]{content}.
function command(content: string, from: number, name: string, closings: BracketClosings): Omit<Subfigure, 'start'> | null {
  if (name === 'subcaptionbox') {
    const list = bracketAt(content, skipArgumentSpace(content, from), closings);
    const caption = bracedAt(content, skipArgumentSpace(content, list ? list.end : from));
    if (!caption) return null;
    const box = bracedAt(content, skipArgumentSpace(content, bracketsAfterSpace(content, caption.end, closings).end));
    if (!box) return null;
    return { end: box.end, caption: caption.content, labels: labelsOf(content.slice(caption.end - caption.content.length - 1, box.end)), style: 'letter' };
  }
  const brackets = bracketsAfterSpace(content, from, closings);
  const box = bracedAt(content, skipArgumentSpace(content, brackets.end));
  if (!box) return null;
  const caption = brackets.contents.length > 0 ? brackets.contents[brackets.contents.length - 1] : null;
  return { end: box.end, caption, labels: labelsOf(content.slice(from, box.end)), style: 'parenthesised' };
}
