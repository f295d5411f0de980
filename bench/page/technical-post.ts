// A technical post of a given length for the tag-suggestion benchmarks: headings, emphasis,
// links, code with comments, math, and the taxonomy's topics among ordinary prose. It is
// generated from a fixed seed, so every run and every machine measures the same text.
import { countWords } from '../../web/src/lib/shell/open-document';
import { seeded } from './reference-document';

const PROSE = (
  'the team moved every service onto one cluster after months of slow releases and noisy alerts while ' +
  'nobody could say which deploy broke the nightly import so we wrote down what each step does and why ' +
  'latency budgets matter more than raw throughput for readers who open the page on a train with a weak ' +
  'signal harbour tide lantern meadow copper signal ledger orchard quarry timber'
).split(' ');
const TOPICS = [
  'Kubernetes', 'Docker', 'Python', 'machine learning', 'software as a service', 'PostgreSQL', 'Redis',
  'observability', 'CI/CD', 'TypeScript', 'React', 'web development', 'data engineering', 'Kafka',
  'side projects', 'technical writing', 'open source', 'Rust', 'SQLite', 'DuckDB', 'Go', 'GraphQL',
];

/** Markdown of at least `words` words, as the status bar counts them. */
export function technicalPost(words: number): string {
  const random = seeded(20_000);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const sentence = () => {
    const parts: string[] = [];
    const length = 8 + Math.floor(random() * 14);
    for (let i = 0; i < length; i++) {
      const roll = random();
      if (roll < 0.08) parts.push(pick(TOPICS));
      else if (roll < 0.1) parts.push(`**${pick(TOPICS)}**`);
      else if (roll < 0.11) parts.push(`[${pick(PROSE)} ${pick(PROSE)}](https://example.com/${pick(PROSE)})`);
      else if (roll < 0.12) parts.push(`\`${pick(PROSE)}\``);
      else if (roll < 0.125) parts.push(`$x_${i} + y$`);
      else parts.push(pick(PROSE));
    }
    return `${parts.join(' ')}.`;
  };
  const lines: string[] = ['---', 'title: Running everything on one cluster', '---', '', '# Running everything on one cluster', ''];
  for (let section = 0; countWords(lines.join('\n')) < words; section++) {
    lines.push(`## ${pick(TOPICS)} in ${pick(PROSE)} ${section}`, '');
    for (let paragraph = 0; paragraph < 4; paragraph++) {
      lines.push(Array.from({ length: 5 }, sentence).join(' '), '');
    }
    if (section % 3 === 0) lines.push(`### ${pick(TOPICS)} notes`, '', `- ${sentence()}`, `- ${sentence()}`, '');
    if (section % 4 === 0) lines.push('```python', `# ${sentence()}`, 'def handler(event):', '    return event', '```', '');
    if (section % 5 === 0) lines.push('$$', '\\sum_{i=1}^{n} x_i \\label{eq:s' + section + '}', '$$', '');
  }
  return lines.join('\n');
}
