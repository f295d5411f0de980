#include "git/clone.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <type_traits>

#include "base/owned_fd.h"
#include "base/selected_path.h"
#include "git/git_texts.h"
#include "git/origin_remote.h"
#include "git/remote_watch.h"
#include "git/repository_access.h"
#include "library/names.h"

namespace sorvane::git {

namespace {

std::string already_there(const std::filesystem::path& target) {
  return target.string() + " already exists and isn't empty";
}

// Whether the target may be cloned into, read without following a link: nothing there, or a
// folder that lists no entry. A link there is refused whatever it leads to, since libgit2 would
// write through it, and the clean-up of a failed clone would remove it.
Status check_target(const std::filesystem::path& target) {
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0) return {};  // nothing found: libgit2 makes it
  if (S_ISLNK(st.st_mode)) {
    struct stat followed{};
    if (::stat(target.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode)) {
      return fail(std::string(kLinkedFolderRefusal));
    }
    return fail(already_there(target));
  }
  if (!S_ISDIR(st.st_mode)) return fail(already_there(target));
  OwnedFd fd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(already_there(target));
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return fail(already_there(target));
  (void)fd.release();  // the listing owns it now
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  if (!empty) return fail(already_there(target));
  return {};
}

// Removes the folder a failed clone wrote, and nothing that stands there in its stead: a link
// or a file at the name is not the clone's.
void remove_clone(const std::filesystem::path& target) {
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::error_code ignored;
  std::filesystem::remove_all(target, ignored);
}

// The state libgit2's callbacks share during one clone: the credentials callback reads the
// attempts, the transfer callback the flag and the reporter, the checkout callback its hook.
struct CloneCallbacks {
  CredentialAttempts attempts;
  const std::atomic<bool>* cancel;
  const std::function<void(const CloneProgress&)>* report;
  const std::function<void(std::string_view)>* on_file_written;
};

int clone_progress(const git_indexer_progress* stats, void* payload) {
  // libgit2 hands every remote callback the same payload: the attempts, first in CloneCallbacks.
  auto* callbacks = reinterpret_cast<CloneCallbacks*>(static_cast<CredentialAttempts*>(payload));
  note_remote_alive();
  CloneProgress progress{stats->received_objects, stats->total_objects, static_cast<std::uint64_t>(stats->received_bytes)};
  (*callbacks->report)(progress);
  return callbacks->cancel->load(std::memory_order_relaxed) ? GIT_EUSER : 0;
}

void checkout_progress(const char* path, std::size_t, std::size_t, void* payload) {
  auto* callbacks = static_cast<CloneCallbacks*>(payload);
  // The first report, without a path, comes before any file is written.
  if (path != nullptr && *callbacks->on_file_written) (*callbacks->on_file_written)(path);
}

}  // namespace

OrderedJson to_json(const CloneProgress& progress) {
  OrderedJson out = OrderedJson::object();
  out["receivedObjects"] = progress.received_objects;
  out["totalObjects"] = progress.total_objects;
  out["receivedBytes"] = progress.received_bytes;
  return out;
}

Result<std::filesystem::path> clone_target(const std::filesystem::path& parent, std::string_view name) {
  auto checked = TRY(library::validate_entry_name(trimmed_text(name)));
  return parent / checked;
}

Status clone_repository(const GitCredentials& credentials, std::string_view url, const std::filesystem::path& target,
                        const std::atomic<bool>& cancel, const std::function<void(const CloneProgress&)>& report,
                        const std::function<void(std::string_view)>& on_file_written) {
  ensure_libgit2();
  auto link = TRY(check_repo_link(url));
  TRY(check_target(target));
  // A cancel that came before the transfer started: nothing is made.
  if (cancel.load(std::memory_order_relaxed)) return fail(std::string(kCloneCancelled));

  CloneCallbacks callbacks{CredentialAttempts(credentials), &cancel, &report, &on_file_written};
  static_assert(std::is_standard_layout_v<CloneCallbacks>, "the callbacks' payload is read as its first member");
  git_clone_options options = GIT_CLONE_OPTIONS_INIT;
  options.fetch_opts.callbacks = remote_callbacks(callbacks.attempts);
  options.fetch_opts.callbacks.transfer_progress = &clone_progress;
  options.checkout_opts.progress_cb = &checkout_progress;
  options.checkout_opts.progress_payload = &callbacks;
  git_repository* raw = nullptr;
  // The transfer reports see a cancel only while objects arrive: the watch also ends a clone
  // that waits on a server, at once on a cancel or after the silence limit.
  RemoteWatch watch(credentials.endpoints.watch, &cancel, repo_link_kind(link));
  int code = git_clone(&raw, link.c_str(), target.c_str(), &options);
  if (code == 0) {
    git_repository_free(raw);
    // No transfer report comes while libgit2 writes out the files: a cancel in that time is
    // honoured here.
    if (!cancel.load(std::memory_order_relaxed)) return {};
    remove_clone(target);
    return fail(std::string(kCloneCancelled));
  }
  std::string host = remote_link_parts(link).value_or("");
  std::string failure;
  if (cancel.load(std::memory_order_relaxed)) {
    failure = std::string(kCloneCancelled);
  } else if (auto gave_up = watch.failure(host)) {
    failure = std::move(*gave_up);
  } else {
    failure = git_login_error(code, callbacks.attempts.attempts, host, repo_link_kind(link));
  }
  remove_clone(target);
  return fail(failure);
}

}  // namespace sorvane::git
