// Recording chosen files of the open folder as a new commit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "git/git_records.h"

namespace sorvane::git {

/// Stages exactly `paths` (adding what exists on disk, removing what is gone), commits the
/// whole index on the current branch with the trimmed `message` and answers the short id of
/// the new commit. Refuses a blank message, no paths, an operation in progress, a path outside
/// the folder and a tree equal to the last commit's (the index is then written all the same).
Result<std::string> commit(const std::filesystem::path& root, std::string_view message,
                           const std::vector<std::string>& paths, const std::optional<Author>& author);

}  // namespace sorvane::git
