// The git status words of a file as the core answers them, and the one-letter mark each is shown
// with (the folder tree's badges and the source-control panel's rows).

import type { GitFileStatus } from './records';

export type GitStatusWord = GitFileStatus['status'];

const STATUS_LETTERS: Readonly<Record<GitStatusWord, string>> = {
  modified: 'M',
  untracked: 'U',
  added: 'A',
  deleted: 'D',
  renamed: 'R',
  conflict: 'C',
};

/** The one-letter mark of a file's git status. */
export function statusLetter(status: GitStatusWord): string {
  return STATUS_LETTERS[status];
}
