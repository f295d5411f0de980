// For tests of cost without a clock: how many characters the string searches of a piece of work
// pass over. A scan that searches from every place of a text to its far end reads the square of
// the text's length; a linear one reads a few times the text.

type Search = (this: string, needle: string, position?: number) => number;

/**
 * Runs `work` while counting the characters that `indexOf`, `lastIndexOf` and `includes` of every
 * string pass over (from the start of the search to what it found, or to the end it reached).
 * Searches by regular expressions are not counted.
 */
export function charactersSearched<T>(work: () => T): { result: T; characters: number } {
  const counting = countSearches();
  try {
    return { result: work(), characters: counting.characters() };
  } finally {
    counting.stop();
  }
}

/**
 * `charactersSearched`, counting the searches of regular expressions too: every `exec` (and so
 * `test`, `match`, `matchAll`, `replace`, `search` and `split` with a regular expression) passes
 * over the characters from where it starts (0, or `lastIndex` for a global or sticky expression)
 * to the end of what it found, or, finding nothing, to the end of the text; a sticky expression
 * that finds nothing counts nothing, as it looked at one place only.
 */
export function charactersRead<T>(work: () => T): { result: T; characters: number } {
  const counting = countSearches();
  const prototype = RegExp.prototype as unknown as { exec: (this: RegExp, text: string) => RegExpExecArray | null };
  const exec = prototype.exec;
  let matched = 0;
  prototype.exec = function (text) {
    const string = String(text);
    const from = this.global || this.sticky ? Math.min(this.lastIndex, string.length) : 0;
    const match = exec.call(this, string);
    if (match) matched += match.index + match[0].length - from;
    else if (!this.sticky) matched += string.length - from;
    return match;
  };
  try {
    const result = work();
    return { result, characters: counting.characters() + matched };
  } finally {
    prototype.exec = exec;
    counting.stop();
  }
}

/** `charactersSearched` for work that ends when its promise settles. */
export async function charactersSearchedBy<T>(work: () => Promise<T>): Promise<{ result: T; characters: number }> {
  const counting = countSearches();
  try {
    const result = await work();
    return { result, characters: counting.characters() };
  } finally {
    counting.stop();
  }
}

function countSearches(): { characters: () => number; stop: () => void } {
  const prototype = String.prototype as unknown as Record<'indexOf' | 'lastIndexOf' | 'includes', Search>;
  const indexOf = prototype.indexOf;
  const lastIndexOf = prototype.lastIndexOf;
  const includes = prototype.includes;
  let characters = 0;
  const forward = (text: string, needle: string, position: number | undefined, at: number) => {
    const from = Math.min(Math.max(Math.trunc(position ?? 0) || 0, 0), text.length);
    characters += (at < 0 ? text.length : at + String(needle).length) - from;
  };
  prototype.indexOf = function (needle, position) {
    const at = indexOf.call(this, needle, position);
    forward(String(this), needle, position, at);
    return at;
  };
  const counted = function (this: string, needle: string, position?: number): boolean {
    const at = indexOf.call(this, needle, position);
    forward(String(this), needle, position, at);
    return at >= 0;
  };
  prototype.includes = counted as unknown as Search;
  prototype.lastIndexOf = function (needle, position) {
    const text = String(this);
    const at = lastIndexOf.call(this, needle, position);
    const from = position === undefined || Number.isNaN(Number(position)) ? text.length : Math.min(Math.max(Math.trunc(position), 0), text.length);
    characters += from - (at < 0 ? 0 : at);
    return at;
  };
  return {
    characters: () => characters,
    stop() {
      prototype.indexOf = indexOf;
      prototype.lastIndexOf = lastIndexOf;
      prototype.includes = includes;
    },
  };
}
