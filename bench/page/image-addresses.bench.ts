// @vitest-environment jsdom
// Leaving the address of a pasted image stored nowhere out of a saved document: the time of one
// save's look at 1x, 2x, 4x and 8x a document of about 240 KiB, whose last paragraph holds the
// address as an image's source and a code block holds it as text. It should about double from one
// size to the next (the block reading of the whole text; inline runs only where the address is).
//   cd web && npx vitest bench --run --dir .. image-addresses
import { bench, describe } from 'vitest';
import { withoutImageAddresses } from '../../web/src/lib/document/image-addresses';

const PREFIX = 'blob:sorvane://app/';
const ADDRESS = `${PREFIX}0f8fad5b-d9cb-469f-a165-70867728950e`;
const PARAGRAPH = 'Some words with *emphasis*, `code` and a [link](https://example.com/page) in a sentence.\n\n';
const options = { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 };

describe('an image address left out of a saved document (240 KiB at 1x)', () => {
  for (const scale of [1, 2, 4, 8]) {
    const body = PARAGRAPH.repeat(2_700 * scale);
    const text = `${body}\`\`\`md\n![shot](${ADDRESS})\n\`\`\`\n\n![pasted](${ADDRESS})\n`;
    let round = 0;
    bench(`${scale}x (${(text.length / 1024).toFixed(0)} KiB)`, () => {
      // A text of its own each round: the answer for the last text is kept.
      withoutImageAddresses(`${text}${round++}`, PREFIX, false);
    }, options);
  }
});
