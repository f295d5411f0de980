// MathJax 3 (TeX in, SVG out), loaded from the page's own assets the first time a formula has
// to be typeset, so a document without math never fetches it. Every formula is typeset on its
// own: the TeX input is reset and the macro tables emptied first, so a definition can only come
// from the preamble passed with the formula, never from an earlier one.

import { recordStep } from '../../timings';
import { LazyLibrary, SerialQueue } from '../lazy-library';
import { MathJaxError } from './errors';
import { typesettingErrors } from '../../document/math/messages';

/** The page's folder of MathJax files: its start-up script, its components and the TeX extensions they load. */
export const MATHJAX_ROOT = '/mathjax';

/** Where the page serves MathJax's start-up script (its loader), which loads the components. */
export const MATHJAX_SCRIPT = `${MATHJAX_ROOT}/startup.js`;

/**
 * The components of MathJax's combined TeX-to-SVG script, loaded one script each: evaluated all at
 * once, the combined script held the page for one long task. Their own dependencies (the core, the
 * SVG font, the TeX packages) come with them.
 */
export const MATHJAX_COMPONENTS = ['input/tex', 'output/svg', 'ui/menu', 'a11y/assistive-mml'];

/** The part of MathJax's DOM adaptor that typesetting reads results with. */
export interface MathJaxAdaptor {
  tags(node: unknown, name: string): unknown[];
  getAttribute(node: unknown, name: string): string | null | undefined;
  outerHTML(node: unknown): string;
}

interface MacroTable {
  map?: Map<string, unknown>;
}

interface TexInputJax {
  name?: string;
  parseOptions?: { handlers: { retrieve(name: string): MacroTable | undefined } };
}

/** The part of the MathJax global object that the page uses. */
export interface MathJaxObject {
  tex2svgPromise(tex: string, options: { display: boolean }): Promise<unknown>;
  texReset(): void;
  startup: {
    adaptor: MathJaxAdaptor;
    document: { inputJax: TexInputJax[] | Record<string, TexInputJax> };
    defaultReady(): void;
    promise: Promise<unknown>;
  };
}

/**
 * TeX and SVG settings given to MathJax before it starts; MathJax in Node uses them too. Every
 * glyph is drawn as a path where it stands: with a cache of glyph definitions, each `use` of one
 * costs the web view a hidden copy of it, so a picture held more nodes and memory for the same look.
 */
export const MATHJAX_OPTIONS = {
  tex: { packages: { '[+]': ['ams', 'newcommand', 'configmacros'] } },
  svg: { fontCache: 'none' },
};

/**
 * What decides how a formula is typeset beside its TeX, display and preamble: MathJax's files, the
 * components and settings it starts with, and this module (named by its content in a build).
 */
export const TYPESETTING_BUILD = [__MATHJAX_FILES__, MATHJAX_COMPONENTS.join(' '), JSON.stringify(MATHJAX_OPTIONS), import.meta.url].join('\n');

// The macro tables of the newcommand and ams packages (\newcommand, \newenvironment, delimiters,
// \DeclareMathOperator); MathJax keeps their entries for the life of the page unless cleared.
const MACRO_TABLES = ['new-Command', 'new-Environment', 'new-Delimiter', 'ams-declare-ops'];

type MathJaxLoader = () => Promise<MathJaxObject>;

// A script of the page's own assets, as a classic script, as MathJax's components and its
// extension scripts are built to run.
function loadScript(url: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.addEventListener('load', () => resolve());
    script.addEventListener('error', () => {
      script.remove();
      reject(new MathJaxError(typesettingErrors.load));
    });
    document.head.appendChild(script);
  });
}

// Resolves in a task of its own.
const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

// Loads MathJax's scripts one after another, each fetched once the one before has run: scripts
// that arrive together are evaluated back to back, with no chance for the page to draw between.
function scriptsOneAfterAnother(): (url: string) => Promise<void> {
  let last: Promise<unknown> = Promise.resolve();
  return (url) => {
    const loaded = last.catch(() => undefined).then(nextTask).then(() => loadScript(url));
    last = loaded;
    return loaded;
  };
}

// Loads MathJax into the page from the page's own assets: its start-up script, which loads the
// components.
function loadMathJaxScript(): Promise<MathJaxObject> {
  const start = performance.now();
  return new Promise<MathJaxObject>((resolve, reject) => {
    const page = globalThis as unknown as { MathJax?: unknown };
    page.MathJax = {
      ...MATHJAX_OPTIONS,
      // MathJax loads extensions such as \color and \cancel from script elements beneath its
      // own folder. Named here, the folder never depends on how MathJax guesses it (from the
      // running script element, which a module script does not have).
      loader: {
        load: MATHJAX_COMPONENTS,
        paths: { mathjax: MATHJAX_ROOT },
        require: scriptsOneAfterAnother(),
        failed: () => reject(new MathJaxError(typesettingErrors.load)),
      },
      // The page's build carries the context menu; equations are pictures here, not widgets.
      options: { enableMenu: false },
      startup: {
        typeset: false,
        ready() {
          const mathJax = page.MathJax as MathJaxObject;
          mathJax.startup.defaultReady();
          mathJax.startup.promise.then(
            () => {
              recordStep('mathjax load', start);
              // The first formula is typeset in a task of its own, after the page has drawn.
              setTimeout(() => resolve(mathJax), 0);
            },
            (error: unknown) => reject(error instanceof Error ? error : new MathJaxError(typesettingErrors.load)),
          );
        },
      },
    };
    loadScript(MATHJAX_SCRIPT).catch(reject);
  });
}

// MathJax is one global object of the page, so there is one of it for every renderer.
const mathJax = new LazyLibrary(loadMathJaxScript);
// Typesetting calls run one after another: the macro tables are shared by all formulas of every
// renderer.
const typesetting = new SerialQueue();

/**
 * Replaces where MathJax comes from (the Node tests and benchmarks start MathJax in Node);
 * null puts the page's script back. Forgets any MathJax loaded so far.
 */
export function setMathJaxLoader(next: MathJaxLoader | null): void {
  mathJax.loadWith(next ?? loadMathJaxScript);
}

/** The page's one MathJax, loaded on the first call; a failed load is retried on the next call. */
export function loadMathJax(): Promise<MathJaxObject> {
  return mathJax.get();
}

function texInput(mathJax: MathJaxObject): TexInputJax | undefined {
  const jax = Object.values(mathJax.startup.document.inputJax);
  return jax.find((input) => input.name === 'TeX') ?? jax[0];
}

function resetTex(mathJax: MathJaxObject): void {
  mathJax.texReset();
  const handlers = texInput(mathJax)?.parseOptions?.handlers;
  for (const name of MACRO_TABLES) handlers?.retrieve(name)?.map?.clear();
}

// The error text of the first error node under `node`, "" when it has none, null without one.
function errorText(adaptor: MathJaxAdaptor, node: unknown): string | null {
  for (const group of adaptor.tags(node, 'g')) {
    if (adaptor.getAttribute(group, 'data-mml-node') === 'merror') {
      return adaptor.getAttribute(group, 'data-mjx-error') ?? '';
    }
  }
  return null;
}

async function typeset(tex: string, display: boolean, preamble: string): Promise<string> {
  const mathJax = await loadMathJax();
  const adaptor = mathJax.startup.adaptor;
  resetTex(mathJax);
  if (preamble) {
    const definitions = await mathJax.tex2svgPromise(preamble, { display: false });
    const error = errorText(adaptor, definitions);
    if (error !== null) throw new MathJaxError(typesettingErrors.macros(error));
  }
  const node = await mathJax.tex2svgPromise(tex, { display });
  const svg = adaptor.tags(node, 'svg')[0];
  if (!svg) throw new MathJaxError(typesettingErrors.noSvg(tex));
  const error = errorText(adaptor, svg);
  if (error !== null) throw new MathJaxError(typesettingErrors.tex(error, tex));
  if (adaptor.tags(svg, 'text').length > 0) throw new MathJaxError(typesettingErrors.textFallback(tex));
  return adaptor.outerHTML(svg);
}

/**
 * The SVG markup of the typeset formula, with the preamble's definitions in force; throws a
 * `MathJaxError` whose message says what went wrong.
 */
export function renderTexSvg(tex: string, display: boolean, preamble = ''): Promise<string> {
  return typesetting.run(() => typeset(tex, display, preamble));
}
