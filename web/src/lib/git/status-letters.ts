// The one-letter marks of the git status words.

export const STATUS_LETTERS: Readonly<Record<string, string>> = {
  modified: 'M',
  untracked: 'U',
  added: 'A',
  deleted: 'D',
  renamed: 'R',
  conflict: 'C',
};
