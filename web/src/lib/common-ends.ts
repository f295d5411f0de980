// Where two versions of a long text differ: an edit leaves nearly all of it as it was, and what
// follows a text's change is found from the ends that did not change.

/**
 * The length of the text that `a` and `b` begin with alike, and of the text they end with alike
 * after that.
 */
export function commonEnds(a: string, b: string): { prefix: number; suffix: number } {
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  // Compared in long runs first: a keystroke leaves nearly all of a long text as it was.
  for (let step = 4096; step >= 1; step >>= 4) {
    while (prefix + step <= shorter && a.slice(prefix, prefix + step) === b.slice(prefix, prefix + step)) prefix += step;
  }
  let suffix = 0;
  const room = shorter - prefix;
  for (let step = 4096; step >= 1; step >>= 4) {
    while (suffix + step <= room && a.slice(a.length - suffix - step, a.length - suffix) === b.slice(b.length - suffix - step, b.length - suffix)) {
      suffix += step;
    }
  }
  return { prefix, suffix };
}
