#include "git/status.h"

#include "git/git_texts.h"
#include "git/repo_links.h"
#include "git/repository_access.h"
#include "base/utf8.h"

namespace sorvane::git {

Result<GitStatus> status_of(const std::filesystem::path& root) {
  auto opened = open_repository(root);
  if (!opened) {
    // A folder that is no repository has an empty status; one that git can't read safely says why.
    if (opened.error() == kNotARepository) return GitStatus{};
    return opened.failure();
  }
  git_repository& repo = **opened;

  GitStatus out;
  out.is_repo = true;
  out.branch = head_branch(repo);

  std::optional<git_oid> head;
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, &repo) == 0) {
    ReferencePtr ref(raw);
    if (git_reference_type(ref.get()) == GIT_REFERENCE_DIRECT) head = *git_reference_target(ref.get());
  }
  out.unborn = !head;

  git_remote* remote_raw = nullptr;
  if (git_remote_lookup(&remote_raw, &repo, "origin") == 0) {
    RemotePtr remote(remote_raw);
    const char* url = git_remote_url(remote.get());
    if (url != nullptr && utf8::is_valid(url)) {
      // The address may carry an access token as its user information; the page only shows it.
      out.remote_url = link_without_secrets(url);
      out.remote_host = remote_link_parts(url);
    }
  }

  out.merging = git_repository_state(&repo) == GIT_REPOSITORY_STATE_MERGE;

  auto files = TRY(git_status_entries(repo));
  out.files = std::move(files);

  if (out.branch && head) {
    if (auto upstream = remote_tracking_ref(repo, *out.branch)) {
      out.has_upstream = true;
      std::size_t ahead = 0;
      std::size_t behind = 0;
      if (git_graph_ahead_behind(&ahead, &behind, &repo, &*head, &*upstream) == 0) {
        out.ahead = ahead;
        out.behind = behind;
      }
    }
  }
  return out;
}

}  // namespace sorvane::git
