// Fetching "origin" with the operation's credentials: the network step that pull starts with.
#pragma once

#include <string>

#include "base/result.h"
#include "git/git_handles.h"
#include "git/origin_remote.h"
#include "git/remote_credentials.h"

namespace sorvane::git {

/// Checks "origin" by the link rule, then fetches `branch` into refs/remotes/origin/{branch}
/// (forced) with `credentials`; a server silent for the credentials' limit ends the fetch with
/// `server_went_silent`, another failure is worded by `git_login_error`. Answers the remote
/// target.
Result<RemoteTarget> fetch_origin(git_repository& repo, const GitCredentials& credentials, const std::string& branch);

}  // namespace sorvane::git
