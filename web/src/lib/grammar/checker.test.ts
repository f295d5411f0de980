// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { undo } from '@codemirror/commands';
import type { EditorView } from '@codemirror/view';
import { applyEditorChanges, selectAndReveal } from '../editor/editor';
import { testEditor, warmUpEditor } from '../editor/editor-testing';
import type { DocumentMode, GrammarStatus } from '../shell/records';
import { GrammarChecker, readGrammarSettings } from './checker.svelte';
import { correctionCache } from './client';
import { GrammarModel } from './model.svelte';
import { checkerTexts, grammarTexts } from './texts';

warmUpEditor();

const installed: GrammarStatus = {
  supported: true,
  installed: true,
  downloading: false,
  downloadBytes: 1,
  updateAvailable: false,
  missingBytes: 0,
  modelSourceConfigured: true,
  modelFilesPresent: true,
};

// Answers by masked input; every input it is not told about comes back unchanged.
const ANSWERS: Record<string, string> = {
  'She go home.': 'She goes home.',
  'We utilize the tool daily.': 'We use the tool daily!',
  'Its a fine day today': 'It’s a fine day today.',
};

let view: EditorView | null = null;

function setUp(text: string, options: { mode?: DocumentMode; status?: Partial<GrammarStatus>; answers?: Record<string, string> } = {}) {
  const core = { status: vi.fn(), download: vi.fn(), remove: vi.fn(async () => ({ ...installed, installed: false })), listenGrammarDownloadProgress: vi.fn() };
  let checker: GrammarChecker | null = null;
  const model = new GrammarModel(core, () => checker?.clearSuggestions());
  model.grammarModelStatus = { ...installed, ...options.status };
  const answers = options.answers ?? ANSWERS;
  const sent: string[][] = [];
  const correct = vi.fn(async (inputs: string[]) => {
    sent.push(inputs);
    return inputs.map((input) => answers[input] ?? input);
  });
  const editor = testEditor(text, { onDocumentChange: (t) => checker?.relocateSuggestions(t()) });
  view = editor;
  const showGroup = vi.fn();
  checker = new GrammarChecker(
    model,
    {
      text: () => editor.state.doc.toString(),
      mode: () => options.mode ?? 'markdown',
      apply: (edits) => applyEditorChanges(editor, edits),
      reveal: (anchor, head) => selectAndReveal(editor, anchor, head),
    },
    correct,
    showGroup,
  );
  return { checker, model, editor, sent, correct, showGroup };
}

const docText = (v: EditorView) => v.state.doc.toString();
const type = (v: EditorView, from: number, insert: string, to = from) => v.dispatch({ changes: { from, to, insert }, userEvent: 'input.type' });

beforeEach(() => {
  localStorage.clear();
  correctionCache.clear();
});
afterEach(() => {
  view?.destroy();
  view = null;
});

describe('running a check', () => {
  test('suggestions are listed with the count, and accepting one changes the text in one undo step', async () => {
    const { checker, model, editor } = setUp('Intro here.\n\nShe go home. We utilize the tool daily.');
    await checker.runGrammarCheck();
    expect(model.grammarMessage).toEqual({ type: 'ok', text: '2 suggestions to review.' });
    expect(checker.visibleSuggestions.map((s) => s.corrected)).toEqual(['She goes home.', 'We use the tool daily!']);
    checker.acceptSuggestion(checker.visibleSuggestions[0]);
    expect(docText(editor)).toBe('Intro here.\n\nShe goes home. We utilize the tool daily.');
    // The second suggestion moved with the edit and still lands on its sentence.
    checker.acceptSuggestion(checker.visibleSuggestions[0]);
    expect(docText(editor)).toBe('Intro here.\n\nShe goes home. We use the tool daily!');
    expect(checker.grammarSuggestions).toEqual([]);
    undo(editor);
    expect(docText(editor)).toBe('Intro here.\n\nShe goes home. We utilize the tool daily.');
  });

  test('nothing to change, one suggestion, and a failing core read as their messages', async () => {
    const clean = setUp('All is well here.');
    await clean.checker.runGrammarCheck();
    expect(clean.model.grammarMessage).toEqual({ type: 'ok', text: checkerTexts.none });
    view?.destroy();
    const one = setUp('She go home.');
    await one.checker.runGrammarCheck();
    expect(one.model.grammarMessage.text).toBe('1 suggestion to review.');
    one.correct.mockRejectedValueOnce('grammar checker: the grammar model is not downloaded');
    one.editor.dispatch({ changes: { from: 0, insert: 'New words here. ' } });
    await one.checker.runGrammarCheck();
    expect(one.model.grammarMessage).toEqual({ type: 'err', text: 'grammar checker: the grammar model is not downloaded' });
    expect(one.checker.grammarSuggestions).toHaveLength(1);
    expect(one.checker.grammarChecking).toBe(false);
    expect(one.checker.grammarCheckProgress).toBeNull();
  });

  test('two quick starts run one check, and progress is shown while it runs', async () => {
    const { checker, correct } = setUp('She go home. One more. Two more. Three more. Four more.');
    const progress: unknown[] = [];
    correct.mockImplementation(async (inputs: string[]) => {
      progress.push(checker.grammarCheckProgress);
      return inputs;
    });
    const first = checker.runGrammarCheck();
    const second = checker.runGrammarCheck();
    expect(checker.grammarChecking).toBe(true);
    await Promise.all([first, second]);
    expect(correct).toHaveBeenCalledTimes(2);
    expect(progress).toEqual([{ done: 0, total: 5 }, { done: 4, total: 5 }]);
  });

  // What a check that cannot run shows: nothing at all while a download can still bring the
  // model, else the group, opened where the writer can see it, saying why once.
  const quiet = { type: '', text: '' };
  test.each([
    ['not installed, no update', { status: { installed: false, modelFilesPresent: false } }, quiet, false],
    ['a download running', { status: { installed: false, downloading: true } }, quiet, false],
    ['a build with no model source', { status: { installed: false, modelSourceConfigured: false, modelFilesPresent: false } }, quiet, true],
    [
      'a build with no model source and an older model',
      { status: { installed: false, modelSourceConfigured: false, updateAvailable: true } },
      quiet,
      true,
    ],
    ['no checker on this computer', { status: { installed: false, supported: false } }, quiet, true],
    ['an update is due', { status: { installed: false, updateAvailable: true } }, { type: 'err', text: checkerTexts.updateFirst }, true],
    ['LaTeX mode', { mode: 'latex' as const }, { type: 'err', text: checkerTexts.markdownOnly }, true],
  ])('%s: nothing is sent', async (_name, options, message, shown) => {
    const { checker, model, correct, showGroup } = setUp('She go home.', options);
    await checker.runGrammarCheck();
    expect(correct).not.toHaveBeenCalled();
    expect(model.grammarMessage).toEqual(message);
    expect(showGroup).toHaveBeenCalledTimes(shown ? 1 : 0);
  });

  test('a check that runs shows the group, where its progress and suggestions appear', async () => {
    const { checker, showGroup } = setUp('She go home.');
    await checker.runGrammarCheck();
    expect(showGroup).toHaveBeenCalledTimes(1);
    expect(checker.grammarSuggestions).toHaveLength(1);
  });
});

describe('keeping suggestions in step', () => {
  test('typing above moves a suggestion; editing its sentence drops it silently', async () => {
    const { checker, editor, model } = setUp('She go home. We utilize the tool daily.');
    await checker.runGrammarCheck();
    type(editor, 0, 'Yes. ');
    expect(checker.grammarSuggestions.map((s) => s.from)).toEqual([5, 18]);
    type(editor, 25, 'X');
    expect(checker.grammarSuggestions.map((s) => s.original)).toEqual(['She go home.']);
    expect(model.grammarMessage.text).toBe('2 suggestions to review.');
  });

  test('a suggestion whose sentence changed during the check is dropped with a message when accepted', async () => {
    const { checker, editor, model } = setUp('She go home.');
    const running = checker.runGrammarCheck();
    editor.dispatch({ changes: { from: 4, to: 6, insert: 'went' } });
    await running;
    expect(checker.visibleSuggestions).toHaveLength(1);
    checker.acceptSuggestion(checker.visibleSuggestions[0]);
    expect(model.grammarMessage).toEqual({ type: 'err', text: checkerTexts.sentenceChanged });
    expect(docText(editor)).toBe('She went home.');
    expect(checker.grammarSuggestions).toEqual([]);
  });

  test('a check that ends after its document went away lists nothing', async () => {
    const { checker, model } = setUp('She go home.');
    const running = checker.runGrammarCheck();
    checker.clearSuggestions();
    await running;
    expect(checker.grammarSuggestions).toEqual([]);
    expect(model.grammarMessage.text).toBe('');
    expect(checker.grammarChecking).toBe(false);
  });

  test('show selects the sentence in the editor', async () => {
    const { checker, editor } = setUp('Intro here. She go home.');
    await checker.runGrammarCheck();
    checker.showSuggestion(checker.visibleSuggestions[0]);
    expect(editor.state.selection.main).toMatchObject({ anchor: 12, head: 24 });
  });

  test('dismiss removes one, dismiss all and clearing empty the list', async () => {
    const { checker } = setUp('She go home. We utilize the tool daily.');
    await checker.runGrammarCheck();
    checker.dismissSuggestion(checker.visibleSuggestions[0]);
    expect(checker.visibleSuggestions.map((s) => s.original)).toEqual(['We utilize the tool daily.']);
    checker.dismissAllSuggestions();
    expect(checker.visibleSuggestions).toEqual([]);
  });

  test('removing the model empties the list', async () => {
    const { checker, model } = setUp('She go home.');
    await checker.runGrammarCheck();
    await model.removeGrammarModel();
    expect(checker.grammarSuggestions).toEqual([]);
  });
});

describe('accept all', () => {
  test('applies every placeable suggestion in one undo step and empties the list', async () => {
    const { checker, editor } = setUp('She go home. We utilize the tool daily. Its a fine day today');
    await checker.runGrammarCheck();
    checker.acceptAllSuggestions();
    expect(docText(editor)).toBe('She goes home. We use the tool daily! It’s a fine day today.');
    expect(checker.grammarSuggestions).toEqual([]);
    undo(editor);
    expect(docText(editor)).toBe('She go home. We utilize the tool daily. Its a fine day today');
  });

  test('two copies of a sentence relocated onto one place are applied once', async () => {
    const { checker, editor } = setUp('She go home. Other text. She go home.');
    await checker.runGrammarCheck();
    expect(checker.grammarSuggestions).toHaveLength(2);
    // Both copies lose their place; each is relocated onto the one that remains.
    editor.dispatch({ changes: [{ from: 0, to: 12, insert: 'Gone.' }, { from: 25, to: 37, insert: 'Still. She go home.' }] });
    checker.acceptAllSuggestions();
    expect(docText(editor)).toBe('Gone. Other text. Still. She goes home.');
  });
});

describe('options', () => {
  test('ignoring a word hides its change at once, stores it once, and stopping brings it back', async () => {
    const { checker } = setUp('We utilize the tool daily.');
    await checker.runGrammarCheck();
    checker.ignoreWord('Utilize');
    checker.ignoreWord('utilize');
    expect(checker.settings.ignored).toEqual(['utilize']);
    expect(checker.visibleSuggestions.map((s) => s.corrected)).toEqual(['We utilize the tool daily!']);
    expect(JSON.parse(localStorage.getItem('sorvane:grammar')!)).toEqual({ ignored: ['utilize'], punctuationOnly: false });
    checker.stopIgnoringWord('utilize');
    expect(checker.visibleSuggestions.map((s) => s.corrected)).toEqual(['We use the tool daily!']);
  });

  test('punctuation and capitals only hides word changes and shows them again', async () => {
    const { checker } = setUp('She go home. Its a fine day today');
    await checker.runGrammarCheck();
    checker.togglePunctuationOnly();
    expect(checker.visibleSuggestions.map((s) => s.corrected)).toEqual(['Its a fine day today.']);
    checker.togglePunctuationOnly();
    expect(checker.visibleSuggestions).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem('sorvane:grammar')!).punctuationOnly).toBe(false);
  });

  test.each([
    [null, { ignored: [], punctuationOnly: false }],
    ['{"ignored":[3,"teh"],"punctuationOnly":"yes"}', { ignored: ['teh'], punctuationOnly: false }],
    ['{"ignored":"teh","punctuationOnly":true}', { ignored: [], punctuationOnly: true }],
    ['not json', { ignored: [], punctuationOnly: false }],
    ['null', { ignored: [], punctuationOnly: false }],
    ['{"ignored":["a","b","a"]}', { ignored: ['a', 'b'], punctuationOnly: false }],
  ])('stored %s reads as %j', (stored, settings) => {
    expect(readGrammarSettings(stored)).toEqual(settings);
  });

  test('settings that cannot be written stay in effect and are logged', () => {
    const { checker } = setUp('x');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const write = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    checker.togglePunctuationOnly();
    expect(checker.settings.punctuationOnly).toBe(true);
    expect(error).toHaveBeenCalledWith(checkerTexts.saveFailed, expect.any(Error));
    write.mockRestore();
    error.mockRestore();
  });
});
