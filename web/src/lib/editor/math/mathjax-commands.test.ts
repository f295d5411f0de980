// The importer's list of what the typesetter knows, checked against MathJax as the page starts it.
import { describe, expect, it } from 'vitest';
import { MATHJAX_COMMANDS } from '../../document/math/mathjax-commands';
import { startNodeMathJax } from './testing/node-mathjax';

interface SymbolTable {
  map?: Map<string, unknown>;
}

// MathJax keeps each handler's tables in a prioritised list of its own; the test reads them there.
interface SubHandler {
  _configuration: Iterable<{ item: SymbolTable }>;
}

describe('the control sequences MathJax knows', () => {
  it('are the list the importer keeps definitions by', async () => {
    const mathJax = await startNodeMathJax();
    const jax = mathJax.startup.document.inputJax;
    const tex = (Array.isArray(jax) ? jax : Object.values(jax)).find((input) => input.parseOptions) as unknown as {
      parseOptions: { handlers: { get(name: string): SubHandler } };
    };
    const names = new Set<string>();
    for (const [handler, prefix] of [['macro', ''], ['delimiter', '\\']] as const) {
      for (const { item } of tex.parseOptions.handlers.get(handler)._configuration) {
        for (const key of item.map?.keys() ?? []) {
          if (key.startsWith(prefix) && /^[a-zA-Z]+$/.test(key.slice(prefix.length))) names.add(key.slice(prefix.length));
        }
      }
    }
    expect([...MATHJAX_COMMANDS].sort()).toEqual([...names].sort());
  }, 120_000);
});
