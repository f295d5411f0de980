// Plugs the scientific constructs into the page's one Markdown parser: theorem, figure, table,
// bibliography and citation extensions, the document scope every render runs in (inside the
// equation scope, whose analysis it shares), and the reference list after the body.

import { registerMarkdownPlugin } from '../markdown';
import './science.css';
import { currentDocumentScope, documentNumbering, withDocumentScope } from './analysis';
import { referencesHtml } from './citations';
import { scientificExtensions } from './extensions';

registerMarkdownPlugin('scientific', {
  extensions: scientificExtensions,
  withScope: withDocumentScope,
  numbering: () => {
    const scope = currentDocumentScope();
    return scope ? documentNumbering(scope.analysis) : '';
  },
  appendix: (_markdown, renderInline) => {
    const scope = currentDocumentScope();
    return scope ? referencesHtml(scope.analysis, renderInline) : '';
  },
});
