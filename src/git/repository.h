// The identity git would commit with, and turning a folder into a repository.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "git/git_records.h"

namespace sorvane::git {

/// The configured user.name and user.email, as stored: those of the repository at `root`
/// (all configuration levels) when it is one, else the user's global and system levels.
/// Nothing when either is missing, not valid text, or the configuration cannot be read.
std::optional<Author> author(const std::optional<std::filesystem::path>& root);

/// Creates a repository in `root` (and missing parent folders) whose first commit lands on
/// `main`; refuses a folder that already is one, with libgit2's message.
Status init(const std::filesystem::path& root);

}  // namespace sorvane::git
