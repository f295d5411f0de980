#include "git/push.h"

#include "git/git_texts.h"
#include "git/origin_remote.h"
#include "git/remote_watch.h"
#include "git/repository_access.h"

namespace sorvane::git {

namespace {

std::string pull_first(const std::string& host) {
  return host + " has commits you don't have yet. Pull first, then push.";
}

// After the first push of a branch, it tracks origin/{branch}; a failure here is no failure
// of the push.
void track_origin(git_repository& repo, const std::string& branch) {
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, &repo, branch.c_str(), GIT_BRANCH_LOCAL) != 0) return;
  ReferencePtr local(raw);
  git_reference* upstream = nullptr;
  if (git_branch_upstream(&upstream, local.get()) == 0) {
    git_reference_free(upstream);
    return;
  }
  (void)git_branch_set_upstream(local.get(), ("origin/" + branch).c_str());
  git_error_clear();
}

}  // namespace

Status push(const std::filesystem::path& root, const GitCredentials& credentials) {
  auto repo = TRY(open_repository(root));
  auto branch = head_branch(*repo);
  if (!branch) return fail(std::string(kNotOnABranch));
  git_oid head_id;
  if (git_reference_name_to_id(&head_id, repo.get(), "HEAD") != 0) {
    git_error_clear();
    return fail(std::string(kNothingToPush));
  }
  auto target = TRY(git_remote_target(*repo));
  // Pushing updates the remote-tracking reference of the branch.
  TRY(refuse_git_folder_links(*repo, {"refs/remotes", "packed-refs"}));
  // The watch outlives the remote: whatever libgit2 says to the server as it lets the remote
  // go is watched too.
  RemoteWatch watch(credentials.endpoints.watch, nullptr, target.kind);
  git_remote* found = nullptr;
  if (int code = git_remote_lookup(&found, repo.get(), "origin"); code != 0) return fail(git_error_text(code));
  RemotePtr remote(found);

  CredentialAttempts attempts(credentials);
  std::optional<std::string> rejection;
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  options.callbacks = remote_callbacks(attempts);
  options.callbacks.push_update_reference = &capture_push_status;
  attempts.push_status = &rejection;
  std::string refspec = "refs/heads/" + *branch + ":refs/heads/" + *branch;
  char* specs[] = {refspec.data()};
  git_strarray refspecs{specs, 1};
  if (int code = git_remote_push(remote.get(), &refspecs, &options); code != 0) {
    if (auto gave_up = watch.failure(target.host)) return fail(std::move(*gave_up));
    if (code == GIT_ENONFASTFORWARD) return fail(pull_first(target.host));
    return fail(git_login_error(code, attempts.attempts, target.host, target.kind));
  }
  if (rejection) {
    if (rejection->find("fast-forward") != std::string::npos || rejection->find("fetch first") != std::string::npos) {
      return fail(pull_first(target.host));
    }
    return fail(target.host + " refused the push: " + *rejection);
  }
  track_origin(*repo, *branch);
  return {};
}

}  // namespace sorvane::git
