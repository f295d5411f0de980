// The scientific constructs' plugin for a Markdown parser: theorem, figure, table, bibliography
// and citation extensions, the document scope every render runs in (inside the equation scope,
// whose analysis it shares), and the reference list after the body.

import type { MarkdownPlugin } from '../markdown';
import type { EquationScope } from '../math/placeholders';
import { DocumentScopes, documentNumbering, lineFindings, type DocumentScope } from './analysis';
import { referencesHtml } from './citations';
import { scientificExtensions } from './extensions';

/** The scientific plugin, with the document scope of the render in progress for its readers. */
export interface ScientificPlugin extends MarkdownPlugin {
  /** Inside a render's scopes: its document scope (analysis and theorem cursor); null outside. */
  currentScope: () => DocumentScope | null;
}

/** A scientific plugin with a document scope of its own, inside the parser's `equations` scope. */
export function scientificPlugin(equations: EquationScope | null): ScientificPlugin {
  const scopes = new DocumentScopes(equations);
  return {
    currentScope: () => scopes.current(),
    extensions: scientificExtensions(scopes),
    withScope: (markdown, run, sameAs) => scopes.run(markdown, run, sameAs),
    // Blocks without citations, labels, figures, tables and theorems read nothing of the analysis.
    steadyNumbering: () => '',
    numbering: () => {
      const scope = scopes.current();
      return scope ? documentNumbering(scope.analysis) : '';
    },
    sameFindings: (before, after) => {
      const findings = lineFindings(before);
      return findings !== null && findings === lineFindings(after);
    },
    appendix: (_markdown, renderInline) => {
      const scope = scopes.current();
      return scope ? referencesHtml(scope.analysis, renderInline) : '';
    },
  };
}
