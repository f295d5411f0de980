// The exact texts of the document analysis and of the BibTeX reader. Code and tests both use
// these.

/** Problems of the document analysis (theorems, figures, tables, references). */
export const documentProblems = {
  nested: (kind: string, open: string) =>
    `a :::${kind} starts inside a :::${open} that was never closed; environments can't be nested -- close each with its own :::`,
  unclosed: (kind: string) => `a :::${kind} is never closed -- end it with a line containing only :::`,
  environmentLabel: (label: string) => `the label "${label}" is used on more than one environment`,
  figureLabel: (label: string) => `the label "${label}" is used on more than one figure`,
  tableLabel: (label: string) => `the label "${label}" is used on more than one table`,
  referenceKey: (key: string) => `the reference "${key}" is defined more than once`,
  strayCaption: (label: string) =>
    `the table caption {#${label}} isn't next to a table -- put it on the line just before the table, or one blank line after it`,
  clash: (key: string, earlier: string, later: string) => `"${key}" names both ${earlier} and ${later}`,
  unknownKey: (key: string) =>
    `[@${key}] refers to nothing -- add a "[@${key}]: ..." reference entry or a {#${key}} label`,
};

/** Problems of the BibTeX reader: the entry's start and the reason. */
export const bibtexProblems = {
  entry: (start: string, reason: string) => `could not read the BibTeX entry "${start}": ${reason}`,
  unterminatedValue: 'an unterminated value',
  missingValue: 'a missing value',
  stringWithoutName: 'a @string without a name',
  stringWithoutEquals: 'a @string without =',
  entryWithoutKey: 'an entry without a key',
  neverClosed: (key: string) => `entry "${key}" is never closed`,
  malformedField: (key: string) => `a malformed field in "${key}"`,
};

/** The title of a citation that names something nothing defines. */
export const MISSING_CITATION_TITLE = 'Nothing has this label or reference key';
