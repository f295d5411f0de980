// git's ignore rules, read and matched as git reads and matches them (gitignore(5)). The walk
// of the work tree keeps the rules of the folders it is in, so that asking about a path costs
// the rule files on its way, not a fresh look at every folder above it: libgit2's own answer
// reads the whole way from the top at every question, which grows with the cube of the depth.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::git {

/// git's wildmatch with its pathname rule: "*" and "?" stop at "/", "**" between slashes (or
/// at either end) crosses them, "[...]" classes as in shell patterns, "\" escapes.
bool wildmatch(std::string_view pattern, std::string_view text, bool fold_case);

/// The rules of one ignore file.
class IgnoreRules {
 public:
  /// The rules in `text`, a file of the folder `base` ("" for the top of the work tree and for
  /// the repository-wide files, else "a/b/").
  IgnoreRules(std::string_view text, std::string base);

  /// This file's word on `path` ("/"-separated, relative to the work tree): ignored or not by
  /// the last rule that matches; nothing when none does.
  std::optional<bool> verdict(std::string_view path, bool is_folder, bool fold_case) const;

  bool empty() const { return rules_.empty(); }

 private:
  // Whether an anchored `pattern` matches `path` (relative to `base`), as git matches it.
  static bool matches_path(std::string_view pattern, std::string_view path, bool fold_case);
  struct Rule {
    std::string pattern;
    bool negated = false;
    bool folder_only = false;
    bool anchored = false;  // matched against the whole path below `base`, not the last name
  };
  std::string base_;
  std::vector<Rule> rules_;
};

/// The ignore files in force in one folder of a walk: that folder's own, then those of the
/// folders above it, nearest first.
struct IgnoreChain {
  std::shared_ptr<const IgnoreChain> parent;
  IgnoreRules rules;
};

/// Whether `path` is ignored by `chain` (nearest file first) or, when none of it has a word,
/// by the repository-wide files in `global` (in the order given, first word wins).
bool is_ignored(const IgnoreChain* chain, const std::vector<IgnoreRules>& global, std::string_view path,
                bool is_folder, bool fold_case);

}  // namespace sorvane::git
