// Plugs the math area into the page's one Markdown parser: the two math extensions, the
// equation scope every render runs in, and the hydration of the preview's equations.

import { registerMarkdownPlugin } from '../markdown';
import './math.css';
import { hydrateEquations } from './hydrate';
import { currentEquationNumbering, mathExtensions, withEquationScope } from './placeholders';

registerMarkdownPlugin('math', {
  extensions: mathExtensions,
  withScope: withEquationScope,
  numbering: currentEquationNumbering,
  hydrate: hydrateEquations,
});
