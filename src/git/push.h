// Sending the current branch to the branch of the same name on "origin", never forced.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "git/remote_credentials.h"

namespace sorvane::git {

/// Pushes refs/heads/{branch} of the repository at `root` to "origin" as a fast-forward only,
/// logging in with `credentials`, and sets the branch's upstream after its first push. A
/// refusal, or a server silent for the credentials' limit, is one sentence naming the host.
Status push(const std::filesystem::path& root, const GitCredentials& credentials);

}  // namespace sorvane::git
