// The git commands' own sentences, in one place so that code and tests use the same text.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::git {

inline constexpr std::string_view kNoFolderOpen = "No folder is open";
inline constexpr std::string_view kNotARepository = "This folder is not a git repository";
inline constexpr std::string_view kUnreachablePrefix = "Could not reach the server: ";
inline constexpr std::string_view kSetAuthor = "Set your name and email for commits in Settings \xE2\x86\x92 Git";
inline constexpr std::string_view kNulInAuthor =
    "data contained a nul byte that could not be represented as a string";
inline constexpr std::string_view kNulInMessage =
    "A commit message cannot hold a NUL character: git would cut the message there";
inline constexpr std::string_view kWriteMessageFirst = "Write a commit message first";
inline constexpr std::string_view kChooseFiles = "Choose at least one changed file to commit";
inline constexpr std::string_view kFinishMergeFirst = "Finish or cancel the merge before committing";
inline constexpr std::string_view kNothingToCommit =
    "Nothing to commit: those files are the same as in the last commit";

/// "\"{path}\" isn't in the last commit, so there is nothing to go back to".
inline std::string not_in_last_commit(std::string_view path) {
  std::string text = "\"";
  text.append(path).append("\" isn't in the last commit, so there is nothing to go back to");
  return text;
}

}  // namespace sorvane::git
