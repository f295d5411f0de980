// How the git commands meet the work tree on disk: like git itself, they never follow a
// symbolic link that stands where a folder of a path should be, so nothing outside the open
// folder is ever read into a commit or written by a checkout.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/owned_fd.h"
#include "base/result.h"
#include "git/git_handles.h"

namespace sorvane::git {

/// The first folder on the way to the "/"-separated `rel_path` beneath `root` that is a
/// symbolic link ("notes" for "notes/a.md" when notes is a link), or nothing. The final name
/// itself is not judged: a link there is an entry of its own, which git records as a link.
std::optional<std::string> linked_folder_on_path(const std::filesystem::path& root, std::string_view rel_path);

/// The first folder on the way to `rel_path` that is another repository: a submodule of
/// `index` (a gitlink entry) or a folder beneath `root` holding a ".git" of its own; or
/// nothing. Its files belong to that repository, and git never adds them to this one.
std::optional<std::string> nested_repository_on_path(const std::filesystem::path& root, git_index& index,
                                                     std::string_view rel_path);

/// The first folder on the way to `rel_path` beneath `root` that is something else now: a file
/// (or a FIFO, socket or device) standing where a checkout of the path must make a folder.
/// Nothing when every folder on the way is a folder, is missing, or is a symbolic link (which
/// `clear_way_for_checkout` replaces).
std::optional<std::string> file_on_path(const std::filesystem::path& root, std::string_view rel_path);

/// Whether `rel_path` beneath `root` is a folder (not a link to one) with anything in it.
bool folder_holds_entries(const std::filesystem::path& root, std::string_view rel_path);

/// Removes every symbolic link on the way to `rel_path` beneath `root`, the final name
/// included, and a FIFO, socket or device at the final name, so that a checkout of that path
/// writes a file and folders of the open folder, as git does, rather than write through a
/// link into another file or out of the folder, or wait on a FIFO.
Status clear_way_for_checkout(const std::filesystem::path& root, std::string_view rel_path);

/// Stops a checkout before it writes anything when a path it is about to write lies beyond a
/// symbolic link of the work tree: libgit2 follows a link that stands where a folder should be,
/// so the file would land outside the open folder. Lives as long as the checkout it watches.
class CheckoutLinkGuard {
 public:
  explicit CheckoutLinkGuard(const std::filesystem::path& root);
  CheckoutLinkGuard(const CheckoutLinkGuard&) = delete;
  CheckoutLinkGuard& operator=(const CheckoutLinkGuard&) = delete;

  /// Makes the checkout of `options` tell this guard every path it will write or leave in
  /// conflict.
  void watch(git_checkout_options& options);
  /// The sentence naming the path that stopped the checkout, when the guard stopped it.
  const std::optional<std::string>& refusal() const { return refusal_; }
  /// Checks one "/"-separated path as the checkout would; false (and the refusal set) when a
  /// link stands on its way.
  bool admits(std::string_view rel_path);

 private:
  static int notify(git_checkout_notify_t why, const char* path, const git_diff_file* baseline,
                    const git_diff_file* target, const git_diff_file* workdir, void* payload);
  OwnedFd root_;
  std::optional<std::string> refusal_;
};

/// "\"{path}\" is beyond a symbolic link".
std::string beyond_symbolic_link(std::string_view path);

}  // namespace sorvane::git
