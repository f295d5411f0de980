// The reading of a document's blocks that the numbering asks for where the parser may show math
// or citations as code or raw HTML (here: the large document with an HTML comment and an
// indented line), per keystroke in the middle: read whole, as it once was on every change, and
// read after an edit, where only the blocks around the change are read again. Also the document
// analysis per keystroke, which asks for that reading.
//   cd web && npx vitest bench --run --dir .. block-reading
import { bench, describe } from 'vitest';
import { largeDocument } from './large-document';
import { readAllBlocks, readBlocks } from '../../web/src/lib/document/block-reading';
import { analyzeDocument } from '../../web/src/lib/document/science/analysis';

const base = `<!-- draft: check the constants -->\n\n${largeDocument()}\n\n    indented $x$ line\n`;
const at = base.indexOf(' the ', base.length >> 1);
let typed = 0;
const keystroke = () => `${base.slice(0, at)}${'x'.repeat(++typed % 8)}${base.slice(at)}`;

const options = { time: 3000, warmupTime: 500 };

describe(`reading the blocks of ${(base.length / 1024 / 1024).toFixed(1)} MB after a keystroke`, () => {
  bench('whole text read again', () => {
    readAllBlocks(keystroke());
  }, options);
  bench('only the blocks around the change', () => {
    readBlocks(keystroke());
  }, options);
});

describe(`document analysis of ${(base.length / 1024 / 1024).toFixed(1)} MB after a keystroke`, () => {
  bench('analyzeDocument', () => {
    analyzeDocument(keystroke());
  }, options);
});
