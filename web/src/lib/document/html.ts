// The page's one HTML escaper: every writer of HTML or SVG text in the page uses it.

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Escapes "&", "<", ">" and the double quote; the apostrophe stays as it is. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ESCAPES[c]);
}
