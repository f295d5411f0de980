// The commands that an imported document's equations use and that neither the equation
// typesetter knows nor the document defines (a package's \mathds, a command of a file that was
// not read): each is named once in a warning, since every equation that uses it fails to typeset,
// and a LaTeX export of the Markdown stops at it.

import { MATHJAX_COMMANDS } from '../document/math/mathjax-commands';

/** Where the warning about a command stands among the others, until the whole document is read. */
export interface UnknownCommand {
  unknown: string;
}

// A control sequence: a run of letters (captured), or a backslash and the one character it takes.
const CONTROL_SEQUENCE = /\\(?:([a-zA-Z]+)|[^])/g;
// The name a definition written inside math makes.
const DEFINED_IN_MATH = /\\(?:(?:re)?newcommand|providecommand|DeclareMathOperator)\*?\s*\{?\s*\\([a-zA-Z]+)|\\(?:[gex]?def|let)\s*\\([a-zA-Z]+)/g;

interface Met {
  marker: UnknownCommand;
  /** Met in math the document shows, not only in definitions. */
  inMath: boolean;
  /** The definitions whose text uses it. */
  definitions: Set<object>;
}

/** The commands of one document's math, and the names its definitions make. */
export class MathCommands {
  private readonly met = new Map<string, Met>();
  private readonly defined = new Set<string>();

  /** A name that a definition of the document makes (kept or left out: one left out has a warning of its own). */
  define(name: string): void {
    if (name) this.defined.add(name);
  }

  /**
   * Reads the commands of a math text, or of a definition's text (`definition`); answers the
   * markers of those met for the first time, in order.
   */
  note(tex: string, definition?: object): UnknownCommand[] {
    DEFINED_IN_MATH.lastIndex = 0;
    for (let match = DEFINED_IN_MATH.exec(tex); match; match = DEFINED_IN_MATH.exec(tex)) this.defined.add(match[1] ?? match[2]);
    const first: UnknownCommand[] = [];
    CONTROL_SEQUENCE.lastIndex = 0;
    for (let match = CONTROL_SEQUENCE.exec(tex); match; match = CONTROL_SEQUENCE.exec(tex)) {
      const name = match[1];
      if (name === undefined || MATHJAX_COMMANDS.has(name)) continue;
      let met = this.met.get(name);
      if (!met) {
        met = { marker: { unknown: name }, inMath: false, definitions: new Set() };
        this.met.set(name, met);
        first.push(met.marker);
      }
      if (definition) met.definitions.add(definition);
      else met.inMath = true;
    }
    return first;
  }

  /**
   * Whether the command of a marker is still unknown once the document is read: nothing defines
   * it, and math the document shows, or a definition that is kept, uses it.
   */
  unknown(marker: UnknownCommand, kept: (definition: object) => boolean): boolean {
    const met = this.met.get(marker.unknown)!;
    if (this.defined.has(marker.unknown)) return false;
    return met.inMath || [...met.definitions].some(kept);
  }
}
