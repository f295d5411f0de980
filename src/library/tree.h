// The open folder as the explorer shows it: one flat, depth-first list of the root's items
// and of the folders the page expanded, bounded in size and depth.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/owned_fd.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "library/workspace_state.h"

namespace sorvane::library {

/// Most entries in one answer.
inline constexpr std::size_t kTreeEntryLimit = 5000;
/// Levels listed (depths 0 to 11); a folder at the last level is never expanded.
inline constexpr unsigned kTreeDepthLimit = 12;

struct TreeEntry {
  std::string path;  // relative, "/"-separated
  std::string name;
  bool dir = false;
  bool editable = false;
  unsigned depth = 0;
};

struct TreeListing {
  std::vector<TreeEntry> entries;
  bool truncated = false;
};

/// {entries: [{path, name, dir, editable, depth}], truncated}.
OrderedJson to_json(const TreeListing& listing);

/// Lists the open folder with the `expanded` folders (relative "/" paths) opened, holding the
/// open-folder lock for the whole walk. Hidden names, links and generated folders
/// (node_modules, target, __pycache__) stay out.
Result<TreeListing> workspace_tree(WorkspaceState& state, const std::vector<std::string>& expanded);

/// Lists one folder into `out` and recurses into its expanded sub-folders.
Status walk_tree(int dir, const std::string& prefix, unsigned depth, const std::unordered_set<std::string>& expanded,
                 TreeListing& out);

/// An item of the open folder reached by its relative path: its parent folder's handle and
/// its name. The caller works on the name beneath the handle.
struct FolderEntry {
  OwnedFd parent;
  std::string name;
};

/// Opens the parent of `relative` (checked by validate_rel_path) beneath the open folder.
Result<FolderEntry> open_folder_entry(const Workspace& workspace, const std::filesystem::path& relative);

}  // namespace sorvane::library
