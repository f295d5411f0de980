// The working-tree status of the open folder's repository.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "git/git_records.h"

namespace sorvane::git {

/// The status of the repository at `root`: the empty status when the folder is no repository;
/// fails only when libgit2 cannot list the changed files. Lookups that fail (HEAD, `origin`,
/// the upstream, the ahead/behind count) only blank their fields. The remote address is
/// answered without its user information.
Result<GitStatus> status_of(const std::filesystem::path& root);

}  // namespace sorvane::git
