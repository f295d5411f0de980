// The grammar check as the panel drives it: running a check of the open document, the list of its
// suggestions kept in step with the editor, accepting, dismissing and showing them, and the
// writer's two options (ignored words, punctuation and capitals only) kept in local storage.

import type { DocumentMode } from '../shell/records';
import { readSetting, storageKeys, writeSetting } from '../shell/settings';
import { checkGrammar, type SentenceCorrector } from './client';
import type { GrammarModel } from './model.svelte';
import { filterSuggestion, relocateSuggestion, type SuggestionEdit, type Suggestion } from './suggestion';
import { checkerTexts } from './texts';
import { pushAll } from '../arrays';

/** The writer's options, as stored under "sorvane:grammar". */
export interface GrammarSettings {
  /** Lower-case words, without repeats, in code-unit order. */
  ignored: string[];
  punctuationOnly: boolean;
}

/** The stored settings; anything unreadable reads as the defaults. */
export function readGrammarSettings(stored: string | null): GrammarSettings {
  let value: unknown;
  try {
    value = JSON.parse(stored ?? '{}');
  } catch {
    return { ignored: [], punctuationOnly: false };
  }
  const record = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  const words = Array.isArray(record.ignored) ? record.ignored.filter((word): word is string => typeof word === 'string') : [];
  // Each word once: the group lists them keyed by the word itself.
  const ignored = [...new Set(words)];
  return { ignored, punctuationOnly: record.punctuationOnly === true };
}

/** What the checker needs of the open document and the editor. */
export interface GrammarEditor {
  /** The editor's present text, or null when there is no editor. */
  text(): string | null;
  mode(): DocumentMode;
  /** One programmatic, undoable edit of the present text. */
  apply(edits: SuggestionEdit[]): void;
  /** Selects a range, scrolls it to the centre and focuses the editor. */
  reveal(anchor: number, head: number): void;
}

export class GrammarChecker {
  grammarChecking = $state(false);
  grammarCheckProgress = $state<{ done: number; total: number } | null>(null);
  /** The suggestions of the last check, kept where their sentences are now. */
  grammarSuggestions = $state.raw<Suggestion[]>([]);
  settings = $state<GrammarSettings>(readGrammarSettings(readSetting(storageKeys.grammar)));

  /** The suggestions with the writer's options applied: what the panel lists and acts on. */
  readonly visibleSuggestions = $derived.by(() => {
    const options = { ignored: new Set(this.settings.ignored), punctuationOnly: this.settings.punctuationOnly };
    return this.grammarSuggestions.map((s) => filterSuggestion(s, options)).filter((s): s is Suggestion => s !== null);
  });

  // Counts the times the list was emptied because the document it belongs to went away (another
  // tab, another mode, the model removed): a check that was running then answers for a text
  // that is no longer shown, and its suggestions are not listed.
  private generation = 0;

  /** Counts the times a check asked for the group to be shown; the group scrolls into view at each. */
  shownCount = $state(0);

  /**
   * `showGroup` opens the grammar group where the writer can see it (the publish panel shown, the
   * group expanded): the shortcut works wherever the group is, and what a check says or finds
   * lands there.
   */
  constructor(
    private readonly model: GrammarModel,
    private readonly editor: GrammarEditor,
    private readonly correct: SentenceCorrector,
    private readonly showGroup: () => void = () => {},
  ) {}

  private say(type: 'ok' | 'err', text: string): void {
    this.model.grammarMessage = { type, text };
  }

  private show(): void {
    this.showGroup();
    this.shownCount++;
  }

  /** Checks the open document (the button and Ctrl/Cmd+Shift+G). */
  runGrammarCheck = async (): Promise<void> => {
    if (this.grammarChecking) return;
    if (!this.model.grammarModelStatus.installed) {
      const view = this.model.view;
      // Where no model can ever come (no checker for this computer, no source to download it
      // from), the group itself says why: it is shown, and says it once. An update that is due
      // is said; a model not downloaded yet is the group's offer, and the key does nothing.
      if (view === 'unavailable' || view === 'unconfigured') this.show();
      else if (view === 'offer' && this.model.grammarModelStatus.updateAvailable) {
        this.say('err', checkerTexts.updateFirst);
        this.show();
      }
      return;
    }
    if (this.editor.mode() === 'latex') {
      this.say('err', checkerTexts.markdownOnly);
      this.show();
      return;
    }
    this.show();
    this.grammarChecking = true;
    this.model.grammarMessage = { type: '', text: '' };
    const generation = this.generation;
    try {
      const found = await checkGrammar(this.editor.text() ?? '', this.correct, (done, total) => {
        this.grammarCheckProgress = { done, total };
      });
      if (generation !== this.generation) return;
      this.grammarSuggestions = found;
      const count = this.visibleSuggestions.length;
      this.say('ok', count === 0 ? checkerTexts.none : checkerTexts.count(count));
    } catch (error) {
      this.say('err', typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));
    } finally {
      this.grammarChecking = false;
      this.grammarCheckProgress = null;
    }
  };

  private remove(id: number): void {
    this.grammarSuggestions = this.grammarSuggestions.filter((s) => s.id !== id);
  }

  acceptSuggestion = (suggestion: Suggestion): void => {
    const text = this.editor.text();
    const placed = text === null ? null : relocateSuggestion(text, suggestion);
    this.remove(suggestion.id);
    if (!placed) {
      this.say('err', checkerTexts.sentenceChanged);
      return;
    }
    this.editor.apply(placed.edits);
  };

  /**
   * Applies every visible suggestion that can still be placed, in one edit. Two suggestions can
   * land on one range (a sentence that occurs twice, both copies relocated onto the one left), and
   * their edits would then overlap: only the first suggestion of any overlapping range is applied.
   */
  acceptAllSuggestions = (): void => {
    const text = this.editor.text();
    if (text === null) return;
    const placed = this.visibleSuggestions
      .map((s) => relocateSuggestion(text, s))
      .filter((s): s is Suggestion => s !== null)
      .sort((a, b) => a.from - b.from || a.to - b.to);
    const edits: SuggestionEdit[] = [];
    let end = -1;
    for (const suggestion of placed) {
      if (suggestion.from < end) continue;
      pushAll(edits, suggestion.edits);
      end = suggestion.to;
    }
    this.grammarSuggestions = [];
    if (edits.length > 0) this.editor.apply(edits);
  };

  dismissSuggestion = (suggestion: Suggestion): void => this.remove(suggestion.id);

  dismissAllSuggestions = (): void => {
    this.grammarSuggestions = [];
  };

  showSuggestion = (suggestion: Suggestion): void => {
    const text = this.editor.text();
    const placed = text === null ? null : relocateSuggestion(text, suggestion);
    if (placed) this.editor.reveal(placed.from, placed.to);
  };

  /** Keeps the suggestions on their sentences after a change of the text; lost ones go silently. */
  relocateSuggestions = (text: string): void => {
    if (this.grammarSuggestions.length === 0) return;
    let moved = false;
    const kept: Suggestion[] = [];
    for (const suggestion of this.grammarSuggestions) {
      const placed = relocateSuggestion(text, suggestion);
      if (placed !== suggestion) moved = true;
      if (placed) kept.push(placed);
    }
    if (moved) this.grammarSuggestions = kept;
  };

  clearSuggestions = (): void => {
    this.generation++;
    if (this.grammarSuggestions.length > 0) this.grammarSuggestions = [];
  };

  ignoreWord = (word: string): void => {
    const key = word.toLocaleLowerCase();
    if (!this.settings.ignored.includes(key)) {
      this.settings.ignored = [...this.settings.ignored, key].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    }
    this.saveGrammarSettings();
  };

  stopIgnoringWord = (word: string): void => {
    this.settings.ignored = this.settings.ignored.filter((entry) => entry !== word);
    this.saveGrammarSettings();
  };

  togglePunctuationOnly = (): void => {
    this.settings.punctuationOnly = !this.settings.punctuationOnly;
    this.saveGrammarSettings();
  };

  saveGrammarSettings(): void {
    try {
      const { ignored, punctuationOnly } = this.settings;
      writeSetting(storageKeys.grammar, JSON.stringify({ ignored, punctuationOnly }));
    } catch (error) {
      console.error(checkerTexts.saveFailed, error);
    }
  }
}
