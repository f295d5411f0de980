// The text comparison behind the change gutter and the diffs: a one-line edit of a 10,000-line
// document (what the gutter computes 300 ms after typing stops), and 2,001 lines replaced by
// 2,001 others, where the search runs to its bound and gives up. The second also prints the
// memory that one comparison adds to the heap and to typed arrays.
import { bench, describe } from 'vitest';
import { diffSequences, lineChangeMarkers } from '../../web/src/lib/git/diff';

const base = Array.from({ length: 10_000 }, (_, i) => `Line ${i} of a long document, with some words on it.`).join('\n');
const edited = base.replace('Line 5000 of', 'Line 5000, edited, of');

const before = Array.from({ length: 2_001 }, (_, i) => `old line ${i}`);
const after = Array.from({ length: 2_001 }, (_, i) => `new line ${i}`);

function memoryOfOneComparison(): void {
  const start = process.memoryUsage();
  const ops = diffSequences(before, after);
  const end = process.memoryUsage();
  const mib = (bytes: number) => (bytes / 1048576).toFixed(2);
  console.log(
    `2,001 vs 2,001 replaced lines: ${ops.length} ops; heap +${mib(end.heapUsed - start.heapUsed)} MiB, ` +
      `typed arrays +${mib(end.arrayBuffers - start.arrayBuffers)} MiB`,
  );
}
memoryOfOneComparison();

describe('text comparison', () => {
  bench('lineChangeMarkers: 10,000 lines, one line edited', () => {
    lineChangeMarkers(base, edited);
  });
  bench('diffSequences: 2,001 lines replaced by 2,001 others', () => {
    diffSequences(before, after);
  }, { iterations: 3, time: 0 });
});
