// Markdown's syntax tree, made when something asks for it. Nothing in Markdown mode draws from the
// tree (the mode has no highlighting); only a few commands read it: Enter continuing a list or a
// quote, Backspace taking markup away, comment toggling, moves by syntax, bracket matching and
// indentation. CodeMirror's language support parses on every change, in the keystroke's own task,
// before the frame that shows the key; here a keystroke only maps what the last tree left valid,
// the tree is brought up to date when the writer pauses, and a command that needs it finishes it
// from there. The commands see the very tree CodeMirror's own support would give them: the same
// parser, language data and key bindings.

import {
  defaultKeymap,
  cursorMatchingBracket,
  cursorSyntaxLeft,
  cursorSyntaxRight,
  indentSelection,
  insertNewlineAndIndent,
  selectSyntaxLeft,
  selectSyntaxRight,
  toggleBlockComment,
  toggleComment,
} from '@codemirror/commands';
import { markdown, markdownKeymap } from '@codemirror/lang-markdown';
import { Language, indentUnit } from '@codemirror/language';
import { EditorState, Prec, StateEffect, StateField, Transaction, type Extension, type Text } from '@codemirror/state';
import { EditorView, ViewPlugin, keymap, type Command, type KeyBinding, type ViewUpdate } from '@codemirror/view';
import { Parser, TreeFragment, type ChangedRange, type Input, type PartialParse, type Tree } from '@lezer/common';

// The language CodeMirror's `markdown()` sets up, whose parser and data the commands expect.
const language = markdown({ addKeymap: false }).language;

/** A document as the parser's input, read a line at a time like CodeMirror's own. */
class TextInput implements Input {
  private cursor;
  private cursorPos = 0;
  private string = '';

  constructor(private readonly doc: Text) {
    this.cursor = doc.iter();
  }

  get length(): number {
    return this.doc.length;
  }

  get lineChunks(): boolean {
    return true;
  }

  chunk(pos: number): string {
    const start = this.cursorPos - this.string.length;
    if (pos >= start && pos < this.cursorPos) return this.string.slice(pos - start);
    // The cursor only moves forward: a read behind it starts a new one.
    if (pos < start) {
      this.cursor = this.doc.iter();
      this.cursorPos = 0;
      this.string = '';
    }
    this.string = this.cursor.next(pos - this.cursorPos).value;
    this.cursorPos = pos + this.string.length;
    return this.string;
  }

  read(from: number, to: number): string {
    const start = this.cursorPos - this.string.length;
    if (from < start || to >= this.cursorPos) return this.doc.sliceString(from, to);
    return this.string.slice(from - start, to - start);
  }
}

/** What a state knows of its tree: the pieces still valid, and the whole tree once it is made. */
interface Parsed {
  readonly fragments: readonly TreeFragment[];
  readonly tree: Tree | null;
}

// The tree of the document a transaction starts from, made meanwhile: the whole of it, or a part
// (from its start) that the next tree can still build on.
const treeMade = StateEffect.define<{ doc: Text; tree: Tree; partial: boolean }>();

const parsedField = StateField.define<Parsed>({
  create: () => ({ fragments: [], tree: null }),
  update(parsed, tr) {
    let next = parsed;
    for (const effect of tr.effects) {
      if (!effect.is(treeMade) || effect.value.doc !== tr.startState.doc) continue;
      const { tree, partial } = effect.value;
      next = partial
        ? { fragments: TreeFragment.addTree(tree, parsed.fragments, true), tree: null }
        : { fragments: TreeFragment.addTree(tree), tree };
    }
    if (!tr.docChanged) return next;
    const ranges: ChangedRange[] = [];
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => ranges.push({ fromA, toA, fromB, toB }));
    return { fragments: TreeFragment.applyChanges(next.fragments, ranges), tree: null };
  },
});

// Trees a command made for a document whose state has not recorded them (the command's own
// transaction changes the document at once); keyed weakly by the document.
const madeFor = new WeakMap<Text, Tree>();

function startParse(state: EditorState): PartialParse {
  const parsed = state.field(parsedField, false);
  return language.parser.startParse(new TextInput(state.doc), parsed?.fragments ?? []);
}

// How long a command may parse before it settles for the tree up to its selections, as
// CodeMirror's own support settles for what its background parse has reached.
const COMMAND_BUDGET_MS = 50;

/**
 * The syntax tree of the state's document, made now from what is known of it if need be: the
 * whole of it, or, when that takes longer than a command may wait, the part up to the end of the
 * last selected line. `made` says whether the state records it already, or it was made whole or
 * in part.
 */
export function markdownTree(state: EditorState): { tree: Tree; made: 'known' | 'whole' | 'partial' } {
  const recorded = state.field(parsedField, false)?.tree;
  if (recorded) return { tree: recorded, made: 'known' };
  const made = madeFor.get(state.doc);
  if (made) return { tree: made, made: 'whole' };
  const parse = startParse(state);
  const deadline = performance.now() + COMMAND_BUDGET_MS;
  let tree: Tree | null;
  while (!(tree = parse.advance())) {
    if (parse.stoppedAt === null && performance.now() > deadline) {
      const last = state.doc.lineAt(state.selection.ranges[state.selection.ranges.length - 1].to).to;
      parse.stopAt(Math.max(parse.parsedPos, last));
    }
  }
  if (parse.stoppedAt !== null) return { tree, made: 'partial' };
  madeFor.set(state.doc, tree);
  return { tree, made: 'whole' };
}

/** A parser that answers one tree already made, whatever it is asked. */
class MadeTree extends Parser {
  constructor(private readonly tree: Tree) {
    super();
  }

  createParse(input: Input): PartialParse {
    const tree = this.tree;
    return { parsedPos: input.length, stoppedAt: null, stopAt: () => {}, advance: () => tree };
  }
}

/**
 * The state as CodeMirror's Markdown support would have it, its tree made: the document, the
 * selections and the settings the commands read, with the language over the made tree.
 */
function stateWithTree(state: EditorState, tree: Tree): EditorState {
  const separator = state.facet(EditorState.lineSeparator);
  return EditorState.create({
    doc: state.doc,
    selection: state.selection,
    extensions: [
      new Language(language.data, new MadeTree(tree), [], language.name),
      EditorState.allowMultipleSelections.of(state.facet(EditorState.allowMultipleSelections)),
      EditorState.tabSize.of(state.tabSize),
      indentUnit.of(state.facet(indentUnit)),
      separator ? EditorState.lineSeparator.of(separator) : [],
    ],
  });
}

/**
 * A command run on the state with its tree; what it does is done to the view. Commands that take
 * the view read its state, dispatch and text direction, and nothing else.
 */
function withTree(command: Command): Command {
  return (view) => {
    const { tree, made } = markdownTree(view.state);
    const state = stateWithTree(view.state, tree);
    let done: Transaction | null = null;
    const stand = {
      state,
      dispatch: (tr: Transaction) => (done = tr),
      textDirectionAt: (pos: number) => view.textDirectionAt(pos),
    } as unknown as EditorView;
    if (!command(stand)) return false;
    const tr = done as Transaction | null;
    if (!tr) return true;
    // The view's state keeps what was made, for the next tree to start from.
    const keep =
      made !== 'known' && view.state.field(parsedField, false)
        ? [treeMade.of({ doc: view.state.doc, tree, partial: made === 'partial' })]
        : [];
    view.dispatch({
      changes: tr.changes,
      selection: tr.selection,
      effects: [...tr.effects, ...keep],
      scrollIntoView: tr.scrollIntoView,
      userEvent: tr.annotation(Transaction.userEvent),
    });
    return true;
  };
}

// CodeMirror's bindings that read the tree, for the keys that run them.
const TREE_COMMANDS = new Set<Command>([
  insertNewlineAndIndent,
  cursorSyntaxLeft,
  cursorSyntaxRight,
  selectSyntaxLeft,
  selectSyntaxRight,
  cursorMatchingBracket,
  indentSelection,
  toggleComment,
  toggleBlockComment,
]);

const wrap = (binding: KeyBinding): KeyBinding => ({
  ...binding,
  run: binding.run && withTree(binding.run),
  shift: binding.shift && withTree(binding.shift),
});

/** Markdown's own Enter and Backspace, over the made tree; they come before other bindings. */
export const markdownTreeKeymap: Extension = Prec.high(keymap.of(markdownKeymap.map(wrap)));

/**
 * The default key map's bindings that read the tree, over the made tree, for a key map placed
 * before the default one (the mode's own bindings keep the keys they take).
 */
export const defaultTreeBindings: readonly KeyBinding[] = defaultKeymap
  .filter((binding) => (binding.run && TREE_COMMANDS.has(binding.run)) || (binding.shift && TREE_COMMANDS.has(binding.shift)))
  .map(wrap);

const whenIdle = (run: (deadline: IdleDeadline) => void): number =>
  typeof requestIdleCallback === 'function'
    ? requestIdleCallback(run, { timeout: 2000 })
    : (setTimeout(() => run({ didTimeout: true, timeRemaining: () => SLICE_MS }), 0) as unknown as number);
const cancelIdle = (handle: number): void =>
  typeof cancelIdleCallback === 'function' ? cancelIdleCallback(handle) : clearTimeout(handle);

// How long the document must rest before the tree is brought up to date.
const REST_MS = 300;
// The longest slice of parsing in one idle period.
const SLICE_MS = 10;

/** Brings the tree up to date in idle time once the document rests, a slice at a time. */
const idleParser = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | null = null;
    private idle: number | null = null;
    private parse: { doc: Text; parse: PartialParse } | null = null;

    constructor(private readonly view: EditorView) {
      this.schedule();
    }

    update(update: ViewUpdate): void {
      if (update.docChanged || update.startState.field(parsedField, false) !== update.state.field(parsedField, false)) {
        this.schedule();
      }
    }

    destroy(): void {
      this.cancel();
    }

    private cancel(): void {
      if (this.timer !== null) clearTimeout(this.timer);
      if (this.idle !== null) cancelIdle(this.idle);
      this.timer = this.idle = null;
    }

    private schedule(): void {
      this.cancel();
      if (this.view.state.field(parsedField, false)?.tree) return;
      this.timer = setTimeout(() => {
        this.timer = null;
        this.idle = whenIdle(this.work);
      }, REST_MS);
    }

    private work = (deadline: IdleDeadline): void => {
      this.idle = null;
      const state = this.view.state;
      if (state.field(parsedField, false)?.tree) return;
      const made = madeFor.get(state.doc);
      if (made) {
        this.view.dispatch({ effects: treeMade.of({ doc: state.doc, tree: made, partial: false }) });
        return;
      }
      if (this.parse?.doc !== state.doc) this.parse = { doc: state.doc, parse: startParse(state) };
      const end = performance.now() + Math.min(SLICE_MS, Math.max(1, deadline.timeRemaining()));
      for (;;) {
        const tree = this.parse.parse.advance();
        if (tree) {
          this.parse = null;
          this.view.dispatch({ effects: treeMade.of({ doc: state.doc, tree, partial: false }) });
          return;
        }
        if (performance.now() >= end) break;
      }
      this.idle = whenIdle(this.work);
    };
  },
);

/** Markdown's tree, kept as described above: the state's record of it and the idle parser. */
export const markdownTreeSupport: Extension = [parsedField, idleParser];
