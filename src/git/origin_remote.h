// The one link rule, the description of a link for the clone dialog, and the "origin" remote
// that pull and push talk to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "git/git_handles.h"
#include "git/repo_links.h"

namespace sorvane::git {

/// The link trimmed of white space when it is an https link (its scheme written in lower case)
/// or an SSH link that carries no secret; else one of the four link sentences.
Result<std::string> check_repo_link(std::string_view text);

/// What the clone dialog shows of a link that passed `check_repo_link`.
struct RepoLink {
  std::string url;
  std::optional<std::string> host;
  std::optional<std::string> name;
  bool ssh = false;
};

/// Checks `text` and describes it; the link sentence on failure.
Result<RepoLink> describe_repo_link(std::string_view text);

OrderedJson to_json(const RepoLink& link);

/// Creates "origin" with the checked link as its address in the repository at `root`, or
/// changes the address of an existing "origin" (its push address stays).
Status set_remote(const std::filesystem::path& root, std::string_view url);

/// Where pull and push go: the lower-case host of "origin"'s fetch address (empty when it has
/// none) and the kind of that address.
struct RemoteTarget {
  std::string host;
  LinkKind kind = LinkKind::Other;
};

/// Finds "origin", checks its addresses by the link rule, and refuses a push address on
/// another host than the fetch address, so that a token never goes to another server.
Result<RemoteTarget> git_remote_target(git_repository& repo);

}  // namespace sorvane::git
