// The open folder: opening and describing it, its root for other modules, and the list of
// recent folders kept in `workspaces.json`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_dirs.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "library/workspace_state.h"

namespace sorvane::library {

/// What every command that opens a folder answers.
struct WorkspaceInfo {
  std::string root;  // the path as opened (invalid UTF-8 replaced)
  std::string name;  // its last component, or the whole path when there is none
  bool is_repo = false;
};

/// {root, name, isRepo} in that order.
OrderedJson to_json(const WorkspaceInfo& info);

/// Describes a folder: `isRepo` when it holds a `.git` that is itself a folder (a link or a
/// file named `.git` does not count).
WorkspaceInfo describe_workspace(const std::filesystem::path& root, int dir);

/// Opens `path` as the open folder (refusing a linked folder), moves it to the front of the
/// recent list (at most 12) and saves the list; a failed save is printed on standard error.
Result<WorkspaceInfo> open_workspace(WorkspaceState& state, const std::string& path);

/// Describes `path` (refusing a linked folder, as `open_workspace` does) and puts it first in
/// the recent list, leaving the open folder as it is.
Result<WorkspaceInfo> add_recent_workspace(WorkspaceState& state, const std::string& path);

/// A copy of the open folder's root; "No folder is open" without one.
Result<std::filesystem::path> workspace_root(WorkspaceState& state);

/// The most recent folders kept.
inline constexpr std::size_t kRecentLimit = 12;

/// Writes the list as `workspaces.json` (pretty JSON, two-space indent, no final line end),
/// replacing the file atomically. Error: "Could not save the recent folders: {}".
Status save_recent_folders(const std::vector<std::string>& folders, const std::filesystem::path& file);

/// The open folder's last component as shown (the whole path when it has none).
std::string folder_display_name(std::string_view path);

/// Whether `path` may be reopened by the page: the library folder or a recent entry, as
/// paths. Error: "Open this folder with Open folder… first".
Status check_reopenable(WorkspaceState& state, const PathResolver& paths, std::string_view path);

/// Drops every recent entry equal to `path` as paths and saves the list; a failed save is
/// the error.
Status forget_recent_folder(WorkspaceState& state, std::string_view path);

/// One entry of the recent-folders answer.
struct RecentFolder {
  std::string path;
  std::string name;
  bool exists = false;
};
std::vector<RecentFolder> recent_folders(WorkspaceState& state);

}  // namespace sorvane::library
