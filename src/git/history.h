// The history of the open folder, files as they were in a revision, and going back to the
// last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "git/git_records.h"

namespace sorvane::git {

/// The history answers at most this many commits, and this many when no limit is given.
inline constexpr std::uint64_t kMaxLogLimit = 500;
inline constexpr std::uint64_t kDefaultLogLimit = 200;

/// A commit's summary and message reach the history as excerpts of at most this many characters
/// (then "…" and the text's whole length): a commit made elsewhere may carry megabytes of text.
inline constexpr std::size_t kCommitSummaryExcerpt = 256;
inline constexpr std::size_t kCommitMessageExcerpt = 8192;
/// The author's name is cut the same way: nothing stops one from being megabytes long.
inline constexpr std::size_t kCommitAuthorExcerpt = 256;

/// The commits of the current branch, newest first; with `path`, only those where the file at
/// that path differs from the first parent. Empty on a branch without commits.
Result<std::vector<GitCommit>> log(const std::filesystem::path& root, const std::optional<std::string>& path,
                                   std::optional<std::uint64_t> limit);

/// The file at `path` as it was in the revision `rev`, as text; nothing when the revision does
/// not resolve, the file is absent there, binary, above 20 MiB or not UTF-8.
Result<std::optional<std::string>> file_at(const std::filesystem::path& root, std::string_view path,
                                           std::string_view rev);

/// Restores the one file at `path` (and its index entry) from the last commit. Other files are
/// never touched, whatever characters the name holds.
Status discard(const std::filesystem::path& root, std::string_view path);

}  // namespace sorvane::git
