// How the git commands meet the work tree on disk: like git itself, they never follow a
// symbolic link that stands where a folder of a path should be, so nothing outside the open
// folder is ever read into a commit or written by a checkout.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane::git {

/// The first folder on the way to the "/"-separated `rel_path` beneath `root` that is a
/// symbolic link ("notes" for "notes/a.md" when notes is a link), or nothing. The final name
/// itself is not judged: a link there is an entry of its own, which git records as a link.
std::optional<std::string> linked_folder_on_path(const std::filesystem::path& root, std::string_view rel_path);

/// Removes every symbolic link on the way to `rel_path` beneath `root`, the final name
/// included, so that a checkout of that path writes a file and folders of the open folder, as
/// git does, rather than write through a link into another file or out of the folder.
Status remove_links_on_path(const std::filesystem::path& root, std::string_view rel_path);

/// "\"{path}\" is beyond a symbolic link".
std::string beyond_symbolic_link(std::string_view path);

}  // namespace sorvane::git
