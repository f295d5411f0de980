// The Fira faces of the PDF export, carried inside the renderer's chunk as Base64 text (about
// 3 MB), so that the export works without reading a file or fetching anything. Loaded only with
// the renderer, at the first export.

import sansRegular from '@expo-google-fonts/fira-sans/400Regular/FiraSans_400Regular.ttf?inline';
import sansBold from '@expo-google-fonts/fira-sans/700Bold/FiraSans_700Bold.ttf?inline';
import sansItalic from '@expo-google-fonts/fira-sans/400Regular_Italic/FiraSans_400Regular_Italic.ttf?inline';
import sansBoldItalic from '@expo-google-fonts/fira-sans/700Bold_Italic/FiraSans_700Bold_Italic.ttf?inline';
import monoRegular from '@expo-google-fonts/fira-mono/400Regular/FiraMono_400Regular.ttf?inline';
import monoBold from '@expo-google-fonts/fira-mono/700Bold/FiraMono_700Bold.ttf?inline';

const base64 = (dataUrl: string): string => dataUrl.slice(dataUrl.indexOf(',') + 1);

/** The font files by the names pdfmake knows them under, as Base64. */
export const PDF_FONT_FILES: Record<string, string> = {
  'FiraSans-Regular.ttf': base64(sansRegular),
  'FiraSans-Bold.ttf': base64(sansBold),
  'FiraSans-Italic.ttf': base64(sansItalic),
  'FiraSans-BoldItalic.ttf': base64(sansBoldItalic),
  'FiraMono-Regular.ttf': base64(monoRegular),
  'FiraMono-Bold.ttf': base64(monoBold),
};

const sans = {
  normal: 'FiraSans-Regular.ttf',
  bold: 'FiraSans-Bold.ttf',
  italics: 'FiraSans-Italic.ttf',
  bolditalics: 'FiraSans-BoldItalic.ttf',
};
const mono = {
  normal: 'FiraMono-Regular.ttf',
  bold: 'FiraMono-Bold.ttf',
  italics: 'FiraMono-Regular.ttf',
  bolditalics: 'FiraMono-Bold.ttf',
};

/**
 * The font families of the export. An SVG image of a document may name the faces "Fira Sans"
 * and "Fira Mono", as a system would; those names reach the same files.
 */
export const PDF_FONT_FAMILIES = {
  FiraSans: sans,
  FiraMono: mono,
  'Fira Sans': sans,
  'Fira Mono': mono,
};
