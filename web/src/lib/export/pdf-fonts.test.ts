import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import * as fontkit from 'fontkit';
import { describe, expect, it } from 'vitest';
import { theoremTitles } from '../document/science/blocks';
import { PDF_FONT_FAMILIES } from './pdf-fonts';

// The embedded faces, read from the font packages the renderer takes them from.
const require = createRequire(import.meta.url);
const FILES: Record<string, string> = {
  'FiraSans-Regular.ttf': '@expo-google-fonts/fira-sans/400Regular/FiraSans_400Regular.ttf',
  'FiraSans-Bold.ttf': '@expo-google-fonts/fira-sans/700Bold/FiraSans_700Bold.ttf',
  'FiraSans-Italic.ttf': '@expo-google-fonts/fira-sans/400Regular_Italic/FiraSans_400Regular_Italic.ttf',
  'FiraSans-BoldItalic.ttf': '@expo-google-fonts/fira-sans/700Bold_Italic/FiraSans_700Bold_Italic.ttf',
  'FiraMono-Regular.ttf': '@expo-google-fonts/fira-mono/400Regular/FiraMono_400Regular.ttf',
  'FiraMono-Bold.ttf': '@expo-google-fonts/fira-mono/700Bold/FiraMono_700Bold.ttf',
};
const faces = Object.entries(FILES).map(([name, path]) => {
  const font = fontkit.create(readFileSync(require.resolve(path)));
  return { name, font };
});

// What the PDF prints of its own (placeholders, captions, theorem heads, task boxes, the
// footer, equation numbers and unresolved references), and what the bibliography writes for
// BibTeX's accents, dashes and quotes.
const PRINTED = [
  '[Image: ]', '[Image]', 'Figure 12: ', 'Table 3: ', ' (', ').', '[x] ', '[ ] ', '7 / 9', '    (2a) (??) ??',
  ...Object.values(theoremTitles),
  'ß ø Ø æ Æ å Å ł Ł œ Œ ı ç š ă ő ą ā ż ô ñ à é í', '— –', '‘’ “” « » · … • −',
].join('');

describe('the embedded Fira faces', () => {
  it('are every face the families name', () => {
    const named = new Set(Object.values(PDF_FONT_FAMILIES).flatMap((family) => Object.values(family)));
    expect([...named].sort()).toEqual(Object.keys(FILES).sort());
  });

  it.each(faces)('$name has a glyph for every character the PDF prints of its own', ({ font }) => {
    const missing = [...new Set(PRINTED)].filter((char) => !font.hasGlyphForCodePoint(char.codePointAt(0)!));
    expect(missing).toEqual([]);
  });

  it.each(faces)('$name has no end-of-proof mark, which the PDF therefore draws', ({ font }) => {
    expect(font.hasGlyphForCodePoint(0x220e)).toBe(false);
  });
});
