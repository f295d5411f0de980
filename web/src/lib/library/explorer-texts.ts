// The explorer's own texts, and how it words a rejected command.

/** The explorer's own texts. */
export const EXPLORER_MESSAGES = {
  libraryUnavailable: (error: string) => `The library isn't available: ${error}`,
  couldNotCreateInLibrary: (error: string) =>
    `Could not create a document in the library, so this one is unsaved: ${error}`,
  duplicated: (name: string) => `Duplicated as ${name}`,
  movedToLibraryTrash: (name: string, root: string) =>
    root ? `Moved ${name} to ${root}/.trash` : `Moved ${name} to the library's .trash folder`,
  savedToLibrary: (name: string) => `Saved to the library as ${name}`,
  couldNotSaveToLibrary: (error: string) => `Could not save to the library: ${error}`,
  couldNotOpenFolder: (error: string) => `Could not open the folder: ${error}`,
  couldNotOpenRecent: (path: string, error: string) => `Could not open ${path}: ${error}`,
  notEditable: (name: string) => `Sorvane edits .md, .tex and .txt files; ${name} isn't one.`,
  typeAName: 'Type a name',
  movedToFolderTrash: (path: string, trash: string) => `Moved ${path} to ${trash}/ in this folder`,
  /** A move to the trash, and the documents whose unsaved text stayed open without their file. */
  movedKeepingUnsaved: (moved: string, kept: readonly string[]) =>
    kept.length === 0
      ? moved
      : `${moved}. ${kept.join(', ')} had unsaved changes, which stay open in ${kept.length === 1 ? 'an untitled tab' : 'untitled tabs'}`,
} as const;

/** The text of a rejected command, as the core sent it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
