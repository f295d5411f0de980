// The areas of the page that are not built yet, each as one explicit stand-in: it does nothing,
// shows nothing and answers the neutral value. An area that is built replaces its entry here by
// providing its port when the page assembles itself (areas.ts); the port list test names every
// port as provided or pending.

import type { GrammarPort, PagePortSet } from './ports';

const pendingMarks = new WeakSet<object>();

/** Marks a stand-in as pending, so that the port list can tell it from a provided port. */
function pending<T extends object>(port: T): T {
  pendingMarks.add(port);
  return port;
}

/** Whether a port is the stand-in of an area not built yet. */
export function isPendingPort(port: object): boolean {
  return pendingMarks.has(port);
}

/** The stand-ins of every area not built yet, made fresh for each page. */
export function pendingPorts(): Pick<PagePortSet, 'grammar'> {
  return {
    grammar: pending<GrammarPort>({
      group: null,
      clearGrammarSuggestions: () => {},
      relocateGrammarSuggestions: () => {},
      runGrammarCheck: async () => {},
      loadGrammarStatus: async () => {},
    }),
  };
}
