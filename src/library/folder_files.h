// Reading, creating, renaming and deleting items of the open folder, by "/"-separated paths
// relative to its root, always beneath its handle. The caller holds the open-folder lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/owned_fd.h"
#include "base/result.h"
#include "library/workspace_state.h"

namespace sorvane::library {

/// Largest file read into the editor.
inline constexpr std::uint64_t kEditorFileLimit = 20 * 1024 * 1024;

/// A file read whole, with its handles for registration.
struct FolderFile {
  std::string path;  // root joined with the relative path
  std::string content;
  OwnedFd file;
  OwnedFd folder;
};

/// Reads an editable text file of at most 20 MiB (never more, also when it grows meanwhile).
Result<FolderFile> read_folder_file(const Workspace& workspace, std::string_view relative);

/// Creates an empty file (never truncating an existing one) or a folder; answers its path.
Result<std::string> create_folder_entry(const Workspace& workspace, std::string_view parent, std::string_view name,
                                        bool folder);

/// The item after a rename: its new relative path and both absolute paths.
struct RenamedEntry {
  std::string relative;
  std::string old_path;
  std::string new_path;
};

/// Renames an item within its folder without replacing another.
Result<RenamedEntry> rename_folder_entry(const Workspace& workspace, std::string_view relative,
                                         std::string_view new_name);

/// The item after a deletion: its path inside the trash (".trash/{name}") and its old path.
struct DeletedEntry {
  std::string trash_relative;
  std::string old_path;
};

/// Moves an item into `.trash` at the root. Keeping that folder out of git is the caller's
/// next step (`git::exclude_trash`), which needs the repository.
Result<DeletedEntry> delete_folder_entry(const Workspace& workspace, std::string_view relative);

/// Where the folder open as `folder` lies inside the open folder: the relative path that leads
/// to it beneath the root without passing a link (empty for the root itself), or none when it
/// lies elsewhere, is reached from the root only through a link, or is gone. The folder's real
/// place counts, whatever path it was picked by.
std::optional<std::filesystem::path> folder_within(const Workspace& workspace, int folder);

/// Appends "/.trash/" to `info/exclude` of the git folder `git_folder` (making `info` when
/// missing) unless a line already says it; silent on any failure.
void exclude_trash_in_git_folder(int git_folder);

}  // namespace sorvane::library
