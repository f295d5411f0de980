// Saving new content over an existing file without losing the file or what makes it that
// file: its owner, group, mode, extended attributes (POSIX ACLs among them) and its other
// hard links.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/owned_fd.h"
#include "base/result.h"

namespace sorvane::fs {

/// The folder of the program's data folder where a save written in place keeps the old
/// content until the new content is on the disk.
inline constexpr std::string_view kBeforeSaveFolder = "before-save";

/// How a save wrote the file.
enum class SaveWay {
  Replaced,  // a new file took the name, carrying the old one's identity
  InPlace,   // the file itself was rewritten, with a copy of the old content kept meanwhile
};

/// A finished save: the file now at the name, open for reading and writing.
struct SavedContent {
  OwnedFd file;
  SaveWay way;
};

/// Why a save failed: the step (writing or flushing) and the reason as a sentence fragment.
/// When the old content could not be put back, the reason says where its copy is kept.
struct SaveFailure {
  enum class Step { Write, Flush } step;
  std::string reason;
};

/// Saves `bytes` as `name` in `dir`, whose file is open as `current` (for reading and
/// writing). By default a temporary file is written and flushed, given the old file's owner,
/// group, mode and extended attributes, and renamed over the name. The file is rewritten in
/// place instead when that cannot keep its identity: it has more than one link, the folder
/// does not let us create the temporary file, or the owner, group or an attribute cannot be
/// carried over. Before an in-place write the old content is copied into `copy_folder`
/// ("{milliseconds}-{name}", private) and flushed; the copy is removed once the new content
/// is flushed, or once the old content is put back after a failure, and stays there when
/// neither could be done (a crash, a disk that fails twice). Without a copy folder an in-place
/// save is refused.
Result<SavedContent, SaveFailure> save_keeping_identity(int dir, std::string_view name, int current,
                                                        std::string_view bytes,
                                                        const std::optional<std::filesystem::path>& copy_folder);

}  // namespace sorvane::fs
