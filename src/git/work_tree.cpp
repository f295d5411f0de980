#include "git/work_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/capability_fs.h"

namespace sorvane::git {

namespace {

// The prefixes of `rel_path` that end at a "/" or at its end, shortest first.
// Stops at the first visit that answers false.
template <class Visit>
void each_prefix(std::string_view rel_path, bool include_last, Visit visit) {
  for (std::size_t end = rel_path.find('/');; end = rel_path.find('/', end + 1)) {
    if (end == std::string_view::npos) {
      if (include_last) visit(rel_path);
      return;
    }
    if (!visit(rel_path.substr(0, end))) return;
  }
}

std::optional<std::string> linked_folder_beneath(int dir, std::string_view rel_path) {
  std::optional<std::string> linked;
  each_prefix(rel_path, false, [&](std::string_view prefix) {
    auto st = fs::stat_beneath(dir, prefix, fs::Follow::No);
    if (!st) return false;  // missing, or not a folder: nothing further can be a link
    if (S_ISLNK(st->st_mode)) {
      linked = std::string(prefix);
      return false;
    }
    return S_ISDIR(st->st_mode);
  });
  return linked;
}

}  // namespace

std::optional<std::string> linked_folder_on_path(const std::filesystem::path& root, std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  if (!dir) return std::nullopt;
  return linked_folder_beneath(dir->get(), rel_path);
}

std::optional<std::string> nested_repository_on_path(const std::filesystem::path& root, git_index& index,
                                                     std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  std::optional<std::string> nested;
  each_prefix(rel_path, false, [&](std::string_view prefix) {
    std::string folder(prefix);
    const git_index_entry* entry = git_index_get_bypath(&index, folder.c_str(), 0);
    bool repository = entry != nullptr && entry->mode == GIT_FILEMODE_COMMIT;
    if (!repository && dir) repository = fs::stat_beneath(dir->get(), folder + "/.git", fs::Follow::No).ok();
    if (repository) nested = std::move(folder);
    return !repository;
  });
  return nested;
}

std::optional<std::string> file_on_path(const std::filesystem::path& root, std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  if (!dir) return std::nullopt;
  std::optional<std::string> file;
  each_prefix(rel_path, false, [&](std::string_view prefix) {
    auto st = fs::stat_beneath(dir->get(), prefix, fs::Follow::No);
    if (!st || S_ISLNK(st->st_mode)) return false;
    if (S_ISDIR(st->st_mode)) return true;
    file = std::string(prefix);
    return false;
  });
  return file;
}

bool folder_holds_entries(const std::filesystem::path& root, std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  if (!dir || linked_folder_beneath(dir->get(), rel_path)) return false;
  auto folder = fs::open_directory_beneath(dir->get(), rel_path);
  if (!folder) return false;
  auto entries = fs::list_directory(folder->get(), fs::ListDetail::Kind);
  return !entries || !entries->empty();
}

Status clear_way_for_checkout(const std::filesystem::path& root, std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  if (!dir) return fail("Could not open the folder: " + dir.error().message());
  std::string failure;
  each_prefix(rel_path, true, [&](std::string_view prefix) {
    auto st = fs::stat_beneath(dir->get(), prefix, fs::Follow::No);
    if (!st) return false;
    // A FIFO, socket or device at the name goes as well: the checkout would open it to write
    // the file and wait, on a FIFO, for a reader that may never come. git removes it too.
    bool special = prefix.size() == rel_path.size() && !S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode);
    if (S_ISLNK(st->st_mode) || special) {
      auto slash = prefix.rfind('/');
      std::string name(slash == std::string_view::npos ? prefix : prefix.substr(slash + 1));
      OwnedFd parent;
      if (slash != std::string_view::npos) {
        auto opened = fs::open_directory_beneath(dir->get(), prefix.substr(0, slash));
        if (!opened) {
          failure = "Could not open the folder of \"" + std::string(prefix) + "\": " + opened.error().message();
          return false;
        }
        parent = std::move(*opened);
      }
      if (::unlinkat(parent ? parent.get() : dir->get(), name.c_str(), 0) != 0) {
        failure = std::string(S_ISLNK(st->st_mode) ? "Could not remove the link \"" : "Could not remove \"") +
                  std::string(prefix) + "\": " + fs::SysError{errno}.message();
        return false;
      }
      return false;  // nothing is left beyond it; the checkout creates what is missing
    }
    return S_ISDIR(st->st_mode);
  });
  if (!failure.empty()) return fail(failure);
  return {};
}

CheckoutLinkGuard::CheckoutLinkGuard(const std::filesystem::path& root) {
  if (auto dir = fs::open_directory(root)) root_ = std::move(*dir);
}

void CheckoutLinkGuard::watch(git_checkout_options& options) {
  options.notify_flags |= GIT_CHECKOUT_NOTIFY_UPDATED | GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = &CheckoutLinkGuard::notify;
  options.notify_payload = this;
}

bool CheckoutLinkGuard::admits(std::string_view rel_path) {
  if (refusal_) return false;
  // Without the folder's handle nothing can be checked, and nothing may be written.
  if (!root_) {
    refusal_ = beyond_symbolic_link(rel_path);
    return false;
  }
  if (linked_folder_beneath(root_.get(), rel_path)) {
    refusal_ = beyond_symbolic_link(rel_path);
    return false;
  }
  return true;
}

int CheckoutLinkGuard::notify(git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                              const git_diff_file*, void* payload) {
  auto* guard = static_cast<CheckoutLinkGuard*>(payload);
  if (path == nullptr) return 0;
  return guard->admits(path) ? 0 : GIT_EUSER;
}

std::string beyond_symbolic_link(std::string_view path) {
  std::string text = "\"";
  text.append(path).append("\" is beyond a symbolic link");
  return text;
}

}  // namespace sorvane::git
