// The page's one syntax highlighter (highlight.js) and the colours of highlighted code. The
// preview colours its code blocks with `codeHighlightRules` in the colours of `codePaletteCss`;
// code images reuse the palettes and the scope styles so that a block looks the same as a
// picture and in the page.

import hljs from 'highlight.js/lib/common';
import dart from 'highlight.js/lib/languages/dart';
import dockerfile from 'highlight.js/lib/languages/dockerfile';
import fortran from 'highlight.js/lib/languages/fortran';
import haskell from 'highlight.js/lib/languages/haskell';
import julia from 'highlight.js/lib/languages/julia';
import latex from 'highlight.js/lib/languages/latex';
import matlab from 'highlight.js/lib/languages/matlab';
import powershell from 'highlight.js/lib/languages/powershell';
import scala from 'highlight.js/lib/languages/scala';

const EXTRA_LANGUAGES = { dart, dockerfile, fortran, haskell, julia, latex, matlab, powershell, scala };
for (const [name, language] of Object.entries(EXTRA_LANGUAGES)) {
  if (!hljs.getLanguage(name)) hljs.registerLanguage(name, language);
}

/** The language word of a fence's info string: its first word, lower-cased, or "". */
export function fenceLanguage(info: string | null | undefined): string {
  const word = (info ?? '').trim().split(/\s+/, 1)[0];
  return (word ?? '').toLowerCase();
}

/** Whether highlight.js knows the language by its name or one of its aliases. */
export function isKnownLanguage(language: string): boolean {
  return language !== '' && hljs.getLanguage(language) !== undefined;
}

/** highlight.js's display name of a known language, or the language as written. */
export function languageDisplayName(language: string): string {
  return hljs.getLanguage(language)?.name ?? language;
}

/** The highlighted HTML of the code, or null when the language is empty or unknown. */
export function highlightCode(code: string, language: string): string | null {
  if (!isKnownLanguage(language)) return null;
  return hljs.highlight(code, { language, ignoreIllegals: true }).value;
}

/** The colours of one theme's code blocks. */
export interface CodePalette {
  background: string;
  border: string;
  text: string;
  label: string;
  keyword: string;
  title: string;
  constant: string;
  string: string;
  builtin: string;
  comment: string;
  tag: string;
  section: string;
  bullet: string;
  addition: string;
  deletion: string;
}

export type CodeTheme = 'light' | 'dark';
export type CodeColour = Exclude<keyof CodePalette, 'background' | 'border' | 'text' | 'label'>;

export const codePalettes: Record<CodeTheme, CodePalette> = {
  light: {
    background: '#F6F8FA', border: '#E1E4E8', text: '#24292E', label: '#8A9199',
    keyword: '#D73A49', title: '#6F42C1', constant: '#005CC5', string: '#032F62',
    builtin: '#E36209', comment: '#6A737D', tag: '#22863A', section: '#005CC5',
    bullet: '#735C0F', addition: '#22863A', deletion: '#B31D28',
  },
  dark: {
    background: '#0D1117', border: '#30363D', text: '#C9D1D9', label: '#6E7681',
    keyword: '#FF7B72', title: '#D2A8FF', constant: '#79C0FF', string: '#A5D6FF',
    builtin: '#FFA657', comment: '#8B949E', tag: '#7EE787', section: '#1F6FEB',
    bullet: '#F2CC60', addition: '#AFF5B4', deletion: '#FFDCD7',
  },
};

/** How one highlight.js scope is drawn: a palette colour (none: inherited) and emphasis. */
export interface ScopeStyle {
  colour: CodeColour | null;
  bold?: boolean;
  italic?: boolean;
}

function scopes(names: string, style: ScopeStyle): [string, ScopeStyle][] {
  return names.split(' ').map((name) => [name, style]);
}

/** highlight.js scope to its style, the same in both themes. */
export const codeScopeStyles: ReadonlyMap<string, ScopeStyle> = new Map([
  ...scopes('keyword doctag template-tag template-variable type variable.language', { colour: 'keyword' }),
  ...scopes('title title.class title.function', { colour: 'title' }),
  ...scopes(
    'attr attribute literal meta number operator variable selector-attr selector-class selector-id',
    { colour: 'constant' },
  ),
  ...scopes('regexp string meta.string', { colour: 'string' }),
  ...scopes('built_in symbol', { colour: 'builtin' }),
  ...scopes('comment', { colour: 'comment', italic: true }),
  ...scopes('code formula', { colour: 'comment' }),
  ...scopes('name quote selector-tag selector-pseudo', { colour: 'tag' }),
  ...scopes('section', { colour: 'section', bold: true }),
  ...scopes('bullet', { colour: 'bullet' }),
  ...scopes('addition', { colour: 'addition' }),
  ...scopes('deletion', { colour: 'deletion' }),
  ...scopes('strong', { colour: null, bold: true }),
  ...scopes('emphasis', { colour: null, italic: true }),
]);

/** The style of a scope such as "title.class.inherited", trying ever shorter prefixes; or null. */
export function scopeStyle(scope: string): ScopeStyle | null {
  const parts = scope.split('.');
  for (let n = parts.length; n > 0; n--) {
    const style = codeScopeStyles.get(parts.slice(0, n).join('.'));
    if (style) return style;
  }
  return null;
}

/** The CSS selector of a scope: ".hljs-title.class_" for "title.class". */
function scopeSelector(scope: string): string {
  const [first, ...rest] = scope.split('.');
  return `.hljs-${first}` + rest.map((part) => `.${part}_`).join('');
}

// The palette entries highlighted code is drawn with, each carried by a custom property.
const HIGHLIGHT_COLOURS: (keyof CodePalette)[] = [
  'text',
  ...new Set([...codeScopeStyles.values()].flatMap((style) => (style.colour ? [style.colour] : []))),
];
const colourProperty = (colour: keyof CodePalette) => `--code-${colour}`;

function paletteProperties(palette: CodePalette, selector: string): string {
  return `${selector} { ${HIGHLIGHT_COLOURS.map((colour) => `${colourProperty(colour)}: ${palette[colour]}`).join('; ')}; }`;
}

/**
 * The colours of highlighted code as custom properties of the page: the dark theme's on the
 * root, the light theme's under "body.light". They reach a document's shadow tree by
 * inheritance, where `codeHighlightRules` draws with them.
 */
export const codePaletteCss: string = [
  paletteProperties(codePalettes.dark, ':root'),
  paletteProperties(codePalettes.light, 'body.light'),
].join('\n');

/** The rules of highlighted code blocks inside `container`, in the colours of `codePaletteCss`. */
export function codeHighlightRules(container: string): string {
  const base = `${container} pre code.hljs`;
  const rules = [`${base} { color: var(${colourProperty('text')}); }`];
  for (const [scope, style] of codeScopeStyles) {
    const declarations: string[] = [];
    if (style.colour) declarations.push(`color: var(${colourProperty(style.colour)})`);
    if (style.bold) declarations.push('font-weight: 600');
    if (style.italic) declarations.push('font-style: italic');
    rules.push(`${base} ${scopeSelector(scope)} { ${declarations.join('; ')}; }`);
  }
  return rules.join('\n');
}
