// The macro definitions of a LaTeX document on their way into the equations' preamble. The
// preamble is typeset before every equation, and the LaTeX export writes it into its own preamble,
// so a definition that the equations cannot take is left out, and named in a warning, rather than
// make every equation fail: one of a command the typesetter does not read, one that copies with
// `\let` what the typesetter does not have, one that uses what was left out, and one that would
// turn a command the typesetter has into one it cannot typeset.

import { MATHJAX_COMMANDS } from '../document/math/mathjax-commands';
import { macroDefinition, numberingFormatOf, readDefinitionAt } from '../document/math/tex';
import { bracedAt, bracedAfterSpace, bracketAt, type BracketClosings, skipArgumentSpace } from './reading';
import { DEFINITION_COMMANDS, DEFINITION_SHAPES, importerWarnings as w } from './vocabulary';

/** A definition met in the text, and what keeping it depends on. */
export interface Definition {
  /** As written, trimmed. */
  text: string;
  /** How a warning names it: "\newcommand{\R}", "\def\x", "\let\a\b". */
  head: string;
  command: string;
  /** The control sequence it defines, without its backslash; "" for an environment. */
  key: string;
  /** The control sequences of letters it uses after its name (a `\let`'s target), without backslashes. */
  uses: string[];
  /** Why it cannot be kept whatever the other definitions are, as a warning. */
  problem?: string;
}

// A control sequence as LaTeX writes them in a package's or a preamble's code: "@" among the letters.
const CONTROL_SEQUENCE = /\\(?:[a-zA-Z@]+|[^a-zA-Z@])/y;
const CONTROL_SEQUENCES = /\\([a-zA-Z@]+)/g;
const LET_TARGET = /\s*=?\s*(\\(?:[a-zA-Z@]+|[^a-zA-Z@])|[^\s])/y;
// Parameter text ("#1#2", "#1.#2") stands between a \def's name and its body; it is short.
const MAX_PARAMETER_TEXT = 200;

/** A definition read where its command stands: where it ends, and what it is. */
export interface ReadDefinition {
  end: number;
  definition: Omit<Definition, 'text'> & { source: string };
}

/**
 * Reads the definition whose command (`command`, its star read up to `from`) stands at `at`.
 * Answers null when its arguments are not all there.
 */
export function readDefinition(
  src: string,
  at: number,
  from: number,
  command: string,
  counters: Iterable<string>,
  closings: BracketClosings,
): ReadDefinition | null {
  const shape = DEFINITION_SHAPES.get(command)!;
  const star = src[from - 1] === '*' ? '*' : '';
  const written = nameAt(src, from);
  // A name holding "@" is read as LaTeX reads it, as is a \let's target; the typesetter would
  // read "\@" and letters.
  if (DEFINITION_COMMANDS.has(command) && command !== 'let' && !written?.includes('@')) {
    let end = readDefinitionAt(src, at);
    let source = src.slice(at, end);
    if (end < 0) {
      const braced = SINGLE_TOKEN_BODIES.has(command) ? withBracedBody(src, at, from) : null;
      if (!braced) return null;
      ({ end, source } = braced);
    }
    const { name, rest } = macroDefinition(source, 0, source.length);
    const definition = describe(command, star, name, rest, counters);
    return { end, definition: { ...definition, source } };
  }
  const read = readShape(src, from, shape, closings);
  if (!read) return null;
  const definition = describe(command, star, read.name, read.rest, counters);
  return { end: read.end, definition: { ...definition, source: src.slice(at, read.end) } };
}

// The commands whose body LaTeX reads as one argument, so that one token stands for a braced body.
const SINGLE_TOKEN_BODIES = new Set(['newcommand', 'renewcommand', 'providecommand']);

/**
 * A `\newcommand` whose body is one token without braces (`\newcommand\eps\varepsilon`,
 * `\newcommand\one[1]x`), as LaTeX reads it: the same definition with that token braced, which
 * is how the equations read a body; null when the definition is not one of those.
 */
function withBracedBody(src: string, at: number, from: number): { end: number; source: string } | null {
  let i = skipArgumentSpace(src, from);
  if (src[i] === '{') i = bracedAt(src, i)!.end;
  else {
    CONTROL_SEQUENCE.lastIndex = i;
    if (!CONTROL_SEQUENCE.exec(src)) return null;
    i = CONTROL_SEQUENCE.lastIndex;
  }
  let optionals = 0;
  for (let k = 0; k < 2; k++) {
    const optional = /^[ \t]*(?:\n[ \t]*)?\[[^\]]*\]/.exec(src.slice(i, i + MAX_PARAMETER_TEXT));
    if (optional) {
      i += optional[0].length;
      optionals++;
    }
  }
  const bodyAt = skipArgumentSpace(src, i);
  CONTROL_SEQUENCE.lastIndex = bodyAt;
  const sequence = CONTROL_SEQUENCE.exec(src);
  let end: number;
  if (sequence) end = CONTROL_SEQUENCE.lastIndex;
  // Before the second optional argument LaTeX reads a "[" as the start of one, never as the body.
  else if (bodyAt < src.length && !/[\s{}%#]/.test(src[bodyAt]) && (src[bodyAt] !== '[' || optionals === 2)) {
    end = bodyAt + String.fromCodePoint(src.codePointAt(bodyAt)!).length;
  } else return null;
  const source = `${src.slice(at, bodyAt)}{${src.slice(bodyAt, end)}}`;
  return readDefinitionAt(source, 0) === source.length ? { end, source } : null;
}

/**
 * A definition that could not be read: how a warning names it (its command and, when it can be
 * read, its name) and the name it would have made, without its backslash ("" when none).
 */
export function unreadDefinition(src: string, from: number, command: string): { head: string; key: string } {
  const star = src[from - 1] === '*' ? '*' : '';
  const name = nameAt(src, from);
  // A braced name that is no control sequence may run to the end of the text: it is not quoted.
  if (!name || !/^\\(?:[a-zA-Z@]+|[^a-zA-Z@])$/.test(name)) return { head: `\\${command}${star}`, key: '' };
  const head = /def$|^let$/.test(command) ? `\\${command}${name}` : `\\${command}${star}{${name}}`;
  return { head, key: /^\\[a-zA-Z]+$/.test(name) ? name.slice(1) : '' };
}

// The name written after a definition command: a control sequence, or a braced one's content.
function nameAt(src: string, from: number): string | null {
  const at = skipArgumentSpace(src, from);
  if (src[at] === '{') return bracedAt(src, at)!.content.trim();
  CONTROL_SEQUENCE.lastIndex = at;
  return CONTROL_SEQUENCE.exec(src)?.[0] ?? null;
}

// Reads a definition's arguments by its shape: where it ends, the name, and the text after the name.
function readShape(src: string, from: number, shape: string, closings: BracketClosings): { end: number; name: string; rest: string } | null {
  let i = from;
  let name: string | null = null;
  let restFrom = from;
  for (const part of shape) {
    switch (part) {
      case 'N': {
        const at = skipArgumentSpace(src, i);
        if (src[at] === '{') {
          const group = bracedAt(src, at)!;
          name = group.content.trim();
          i = group.end;
        } else {
          CONTROL_SEQUENCE.lastIndex = at;
          const sequence = CONTROL_SEQUENCE.exec(src);
          if (!sequence) return null;
          name = sequence[0];
          i = CONTROL_SEQUENCE.lastIndex;
        }
        restFrom = i;
        break;
      }
      case 'm': {
        const group = bracedAfterSpace(src, i);
        if (!group) return null;
        if (name === null) {
          name = group.content.trim();
          restFrom = group.end;
        }
        i = group.end;
        break;
      }
      case 'o': {
        const optional = bracketAt(src, skipArgumentSpace(src, i), closings);
        if (optional) i = optional.end;
        break;
      }
      case 'p': {
        const brace = src.slice(i, i + MAX_PARAMETER_TEXT).indexOf('{');
        if (brace < 0 || /\n[ \t]*\n/.test(src.slice(i, i + brace))) return null;
        i += brace;
        break;
      }
      case 'l': {
        LET_TARGET.lastIndex = i;
        if (!LET_TARGET.exec(src)) return null;
        i = LET_TARGET.lastIndex;
        break;
      }
    }
  }
  return { end: i, name: name ?? '', rest: src.slice(restFrom, i) };
}

// What a definition makes, uses and how it is named; and why, if at all, it can never be kept.
function describe(command: string, star: string, name: string, rest: string, counters: Iterable<string>): Omit<Definition, 'text'> {
  const environment = command === 'newenvironment' || command === 'renewenvironment';
  let head: string;
  let uses: string[];
  if (command === 'let') {
    LET_TARGET.lastIndex = 0;
    const target = LET_TARGET.exec(rest)?.[1] ?? '';
    head = `\\let${name}${target}`;
    uses = /^\\[a-zA-Z@]+$/.test(target) ? [target.slice(1)] : [];
  } else {
    head = /def$/.test(command) ? `\\${command}${name}` : `\\${command}${star}{${name}}`;
    uses = [...rest.matchAll(CONTROL_SEQUENCES)].map((match) => match[1]);
  }
  const key = !environment && /^\\[a-zA-Z@]+$/.test(name) ? name.slice(1) : '';
  let problem: string | undefined;
  if (environment) problem = w.environmentDefinition(head);
  else if (!DEFINITION_COMMANDS.has(command)) problem = w.definitionNotRead(head);
  else if (name.includes('@') || (command === 'let' && uses.some((use) => use.includes('@')))) problem = w.definitionWithAt(head);
  else if (numberingFormatOf({ text: '', command, name, rest }, counters) !== null) problem = w.numberingFormat(head);
  return { head, command, key, uses, problem };
}

/**
 * The definitions that cannot be kept, each with the warning that names it. A definition is left
 * out when it has a problem of its own; when it is a `\let` whose target neither the typesetter
 * nor a definition kept before it has; when it uses a name that only definitions left out made
 * (a name that a `\renewcommand` redefines existed before, and is not missing); or when it
 * redefines a command of the typesetter with a name that neither the typesetter nor a kept
 * definition has. Leaving one out may leave out others: each is looked at again when a name it
 * needs loses its last definition, or a `\let` loses what it copied, so the work stays in
 * proportion to the definitions and their names.
 */
export function leftOutDefinitions(definitions: readonly Definition[]): Map<Definition, string> {
  const left = new Map<Definition, string>();
  const makers = new Map<string, number[]>();
  const renewed = new Set<string>();
  const bodyUsers = new Map<string, number[]>();
  const letUsers = new Map<string, number[]>();
  const add = (map: Map<string, number[]>, key: string, index: number) => {
    const list = map.get(key);
    if (list) list.push(index);
    else map.set(key, [index]);
  };
  definitions.forEach((definition, i) => {
    if (definition.key) add(makers, definition.key, i);
    if (definition.command === 'renewcommand') renewed.add(definition.key);
    for (const use of new Set(definition.uses)) add(definition.command === 'let' ? letUsers : bodyUsers, use, i);
  });
  const keptCount = new Map([...makers].map(([key, list]) => [key, list.length]));
  // The first maker of a name that is still kept, by its place in `makers`, and how many of the
  // name's \let users have been looked at again since it moved.
  const firstKept = new Map<string, number>();
  const letsSeen = new Map<string, number>();
  const firstKeptAt = (key: string): number => {
    const list = makers.get(key);
    if (!list) return Infinity;
    let k = firstKept.get(key) ?? 0;
    while (k < list.length && left.has(definitions[list[k]])) k++;
    firstKept.set(key, k);
    return k < list.length ? list[k] : Infinity;
  };
  const known = (key: string) => MATHJAX_COMMANDS.has(key) || (keptCount.get(key) ?? 0) > 0;

  const why = (i: number): string | null => {
    const definition = definitions[i];
    if (definition.problem !== undefined) return definition.problem;
    if (definition.command === 'let') {
      const [target] = definition.uses;
      if (target !== undefined && !MATHJAX_COMMANDS.has(target) && firstKeptAt(target) >= i) return w.letWithoutTarget(definition.head, `\\${target}`);
      return null;
    }
    for (const use of definition.uses) {
      if (!known(use) && makers.has(use) && !renewed.has(use)) return w.definitionNeedsLeftOut(definition.head, `\\${use}`);
    }
    if (MATHJAX_COMMANDS.has(definition.key)) {
      for (const use of definition.uses) if (!known(use)) return w.definitionWouldBreak(definition.head, `\\${use}`, `\\${definition.key}`);
    }
    return null;
  };

  const queue = definitions.map((_, i) => i);
  for (let q = 0; q < queue.length; q++) {
    const i = queue[q];
    const definition = definitions[i];
    if (left.has(definition)) continue;
    const warning = why(i);
    if (warning === null) continue;
    left.set(definition, warning);
    const key = definition.key;
    if (!key) continue;
    const count = keptCount.get(key)! - 1;
    keptCount.set(key, count);
    if (count === 0) for (const j of bodyUsers.get(key) ?? []) queue.push(j);
    // A \let copies only what was defined before it: those before the first kept maker now copy nothing.
    const lets = letUsers.get(key) ?? [];
    const first = firstKeptAt(key);
    let seen = letsSeen.get(key) ?? 0;
    while (seen < lets.length && lets[seen] <= first) queue.push(lets[seen++]);
    letsSeen.set(key, seen);
  }
  return left;
}
