// The reference tokenizer library's side of the tokenizer benchmark: loading a tokenizer file
// and encoding one text, each timed over many runs in one Node process. Prints one JSON line:
// {"loadNs": mean per load, "encodeNs": mean per encoding, "ids": the encoding}.
//   node tokenizer_reference_bench.mjs TOKENIZER_FILE TEXT_FILE LOADS ENCODES
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../web/package.json'));
const { Tokenizer } = require('tokenizers');

const [file, textFile, loads, encodes] = process.argv.slice(2);
const text = readFileSync(textFile, 'utf8');

let tokenizer = Tokenizer.fromFile(file);
let start = process.hrtime.bigint();
for (let i = 0; i < Number(loads); i++) tokenizer = Tokenizer.fromFile(file);
const loadNs = Number(process.hrtime.bigint() - start) / Number(loads);

let ids = (await tokenizer.encode(text)).getIds();
for (let i = 0; i < 50; i++) await tokenizer.encode(text);
start = process.hrtime.bigint();
for (let i = 0; i < Number(encodes); i++) ids = (await tokenizer.encode(text)).getIds();
const encodeNs = Number(process.hrtime.bigint() - start) / Number(encodes);
console.log(JSON.stringify({ loadNs, encodeNs, ids }));
