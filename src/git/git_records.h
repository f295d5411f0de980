// The records the git commands exchange with the page, and their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::git {

/// The commit identity the page may send, or that git is configured with.
struct Author {
  std::string name;
  std::string email;
};

/// One changed file: its "/"-separated path relative to the work tree and one status word
/// (modified, untracked, added, deleted, renamed or conflict).
struct GitFileStatus {
  std::string path;
  std::string status;
};

/// Everything the page shows about the open folder's repository. Default-constructed it is
/// the empty status, answered when no folder is open or the folder is no repository.
struct GitStatus {
  bool is_repo = false;
  std::optional<std::string> branch;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::optional<std::string> remote_url;
  std::optional<std::string> remote_host;
  bool has_upstream = false;
  std::vector<GitFileStatus> files;
  bool merging = false;
  bool unborn = false;
};

/// One entry of the history.
struct GitCommit {
  std::string id;
  std::string short_id;
  std::string summary;
  std::string message;
  std::string author;
  std::int64_t time = 0;
  std::uint64_t files_changed = 0;
};

OrderedJson to_json(const Author& author);
OrderedJson to_json(const GitStatus& status);
OrderedJson to_json(const GitCommit& commit);

/// Reads the `author` argument: an object with text keys `name` and `email` (other keys are
/// skipped) or a two-element array [name, email]. The error is the reader's cause, which the
/// caller wraps in the argument error of the command bridge.
Result<Author> parse_author(const Json& value);

}  // namespace sorvane::git
