// Runs the reference tokenizer library over a tokenizer file and a list of inputs, and writes
// what it answers, for the tests to compare with ours.
//   node reference_tokenizer.mjs TOKENIZER_FILE INPUTS_JSON OUTPUT_JSON
// INPUTS_JSON: {"texts": [string...], "ids": [[number...]...]}
// OUTPUT_JSON: {"encoded": [[ids with special tokens]], "encodedPlain": [[ids without]],
//               "decoded": [text, special tokens skipped], "decodedKept": [text, kept]}
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { Tokenizer } = require('tokenizers');

const [tokenizerFile, inputsFile, outputFile] = process.argv.slice(2);
const tokenizer = Tokenizer.fromFile(tokenizerFile);
const inputs = JSON.parse(readFileSync(inputsFile, 'utf8'));
const output = { encoded: [], encodedPlain: [], decoded: [], decodedKept: [] };
for (const text of inputs.texts) {
  output.encoded.push((await tokenizer.encode(text)).getIds());
  output.encodedPlain.push((await tokenizer.encode(text, null, { addSpecialTokens: false })).getIds());
}
for (const ids of inputs.ids) {
  output.decoded.push(await tokenizer.decode(ids, true));
  output.decodedKept.push(await tokenizer.decode(ids, false));
}
writeFileSync(outputFile, JSON.stringify(output));
