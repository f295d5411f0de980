// Bringing the current branch's commits from "origin" into the open folder: a fast-forward or
// a merge, which may stop with conflicts for the user to decide, then finish or cancel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "git/git_handles.h"
#include "git/git_records.h"
#include "git/remote_credentials.h"

namespace sorvane::git {

/// What a pull did: "up-to-date", "fast-forward", "merged" or "conflicts" (with the paths).
struct PullResult {
  std::string outcome;
  std::vector<std::string> conflicts;
};

OrderedJson to_json(const PullResult& result);

/// Fetches the current branch from "origin" and fast-forwards or merges it; refuses while
/// anything but untracked files changed, on a detached HEAD, or while a merge is open.
Result<PullResult> pull(const std::filesystem::path& root, const GitCredentials& credentials,
                        const std::optional<Author>& author);

/// Writes the merge commit once every conflict is decided; answers its short id.
Result<std::string> finish_merge(const std::filesystem::path& root, const std::optional<Author>& author);

/// Cancels an open merge as `git reset --merge` does: the files the merge touched return to
/// the last commit, other edits stay; refused when a file the merge touched was edited since.
Status abort_merge(const std::filesystem::path& root);

/// The paths with conflicts in the index, sorted by bytes, each once.
Result<std::vector<std::string>> index_conflicts(git_repository& repo);

}  // namespace sorvane::git
