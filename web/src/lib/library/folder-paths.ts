// Relative paths of the open folder as the explorer edits them: which paths an item's rename or
// deletion reaches, where they move to, and the full path of a relative one.

/** Whether a relative path is the item itself or lies below it. */
export function isAtOrUnder(path: string, item: string): boolean {
  return path === item || path.startsWith(`${item}/`);
}

/** A path at or under `from` moved to `to`; any other path unchanged. */
export function remapPath(path: string, from: string, to: string): string {
  if (path === from) return to;
  return path.startsWith(`${from}/`) ? to + path.slice(from.length) : path;
}

/**
 * The full path of a relative path of a folder, in the root's own separator style: "\" when the
 * root holds one and no "/", else "/"; one trailing separator of the root is dropped.
 */
export function fullPathOf(root: string, rel: string): string {
  const separator = root.includes('\\') && !root.includes('/') ? '\\' : '/';
  const base = root.endsWith(separator) ? root.slice(0, -separator.length) : root;
  return `${base}${separator}${rel.split('/').join(separator)}`;
}

const HAS_EXTENSION = /\.[\p{L}\p{N}]+$/u;

/** A typed document name with ".md" added unless it already ends in a dot and letters or digits. */
export function documentNameWithExtension(name: string): string {
  return HAS_EXTENSION.test(name) ? name : `${name}.md`;
}
