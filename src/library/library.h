// The document library: a flat folder of Markdown and LaTeX documents in the home folder,
// with a trash inside it. Every operation works beneath an open handle of the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_dirs.h"
#include "base/owned_fd.h"
#include "base/result.h"

namespace sorvane::library {

/// The library folder's path and an open handle of it.
struct LibraryDir {
  std::string path;
  OwnedFd dir;
};

/// Resolves `~/Sorvane`, creates it with its parents when missing, and opens it (it must be a
/// folder, not a link).
Result<LibraryDir> library_dir(const PathResolver& paths = PathResolver());

/// The library folder's path (created when missing; its handle is closed at once).
Result<std::string> library_dir_path(const PathResolver& paths = PathResolver());

/// The library folder's path as computed, without creating or opening anything.
Result<std::string> library_path(const PathResolver& paths = PathResolver());

/// A document read whole, with its open handle (read and write where the file allows).
struct OpenedDoc {
  std::string text;
  OwnedFd file;
};

/// Most names tried for a new document: the name itself, then "{stem}-2" to "{stem}-999".
inline constexpr int kMaxFreeNames = 999;

/// Validates the name and reads the document beneath the library handle (a regular file, not
/// a link, of at most the editor's limit).
Result<OpenedDoc> read_doc(int library, std::string_view name);

/// A document just created: the name actually used and its handle.
struct CreatedDoc {
  std::string name;
  OwnedFd file;
};

/// Creates `name`, or name-2 ... name-999 when taken, with the content written and flushed
/// before the document appears under its name.
Result<CreatedDoc> create_doc_with_free_name(int library, std::string_view name, std::string_view content);

/// One document of the listing.
struct LibraryDoc {
  std::string name;
  std::uint64_t modified = 0;  // seconds since 1970
  std::uint64_t size = 0;
};

/// The library folder and its documents, newest first, then by name.
struct LibraryListing {
  std::string root;
  std::vector<LibraryDoc> docs;
};

/// Lists the regular files of the library whose names are document names.
Result<LibraryListing> list_docs(const PathResolver& paths = PathResolver());

/// Reads a document and renames it within the library; answers its text and handle. A name
/// that exists already is never overwritten, also when the two names differ only in letter
/// case; a document that cannot be read (a link among them) is refused before it is renamed.
Result<OpenedDoc> rename_doc(int library, std::string_view name, std::string_view new_name);

/// Copies a document to "{stem}-copy.{ext}" (or the next free name); answers the new name.
Result<std::string> duplicate_doc(const PathResolver& paths, std::string_view name);

/// Validates the name and moves the document into the library's trash.
Status delete_doc_file(int library, std::string_view name);

}  // namespace sorvane::library
