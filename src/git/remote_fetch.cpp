#include "git/remote_fetch.h"

#include "git/git_texts.h"
#include "git/remote_watch.h"
#include "git/repository_access.h"

namespace sorvane::git {

Result<RemoteTarget> fetch_origin(git_repository& repo, const GitCredentials& credentials, const std::string& branch) {
  auto target = TRY(git_remote_target(repo));
  // What a fetch writes: the fetched objects, the remote-tracking references and FETCH_HEAD.
  TRY(refuse_git_folder_links(repo, {"objects", "refs/remotes", "packed-refs", "FETCH_HEAD"}));
  // The watch outlives the remote: whatever libgit2 says to the server as it lets the remote
  // go is watched too.
  RemoteWatch watch(credentials.endpoints.watch, nullptr, target.kind);
  git_remote* found = nullptr;
  if (git_remote_lookup(&found, &repo, "origin") != 0) return fail(std::string(kNoRemote));
  RemotePtr remote(found);
  CredentialAttempts attempts(credentials);
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  options.callbacks = remote_callbacks(attempts);
  std::string refspec = "+refs/heads/" + branch + ":refs/remotes/origin/" + branch;
  char* specs[] = {refspec.data()};
  git_strarray refspecs{specs, 1};
  if (int code = git_remote_fetch(remote.get(), &refspecs, &options, nullptr); code != 0) {
    if (auto gave_up = watch.failure(target.host)) return fail(std::move(*gave_up));
    return fail(git_login_error(code, attempts.attempts, target.host, target.kind));
  }
  return target;
}

}  // namespace sorvane::git
