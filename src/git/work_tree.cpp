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

}  // namespace

std::optional<std::string> linked_folder_on_path(const std::filesystem::path& root, std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  if (!dir) return std::nullopt;
  std::optional<std::string> linked;
  each_prefix(rel_path, false, [&](std::string_view prefix) {
    auto st = fs::stat_beneath(dir->get(), prefix, fs::Follow::No);
    if (!st) return false;  // missing, or not a folder: nothing further can be a link
    if (S_ISLNK(st->st_mode)) {
      linked = std::string(prefix);
      return false;
    }
    return S_ISDIR(st->st_mode);
  });
  return linked;
}

Status remove_links_on_path(const std::filesystem::path& root, std::string_view rel_path) {
  auto dir = fs::open_directory(root);
  if (!dir) return fail("Could not open the folder: " + dir.error().message());
  std::string failure;
  each_prefix(rel_path, true, [&](std::string_view prefix) {
    auto st = fs::stat_beneath(dir->get(), prefix, fs::Follow::No);
    if (!st) return false;
    if (S_ISLNK(st->st_mode)) {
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
        failure = "Could not remove the link \"" + std::string(prefix) + "\": " + fs::SysError{errno}.message();
        return false;
      }
      return false;  // nothing is left beyond it; the checkout creates what is missing
    }
    return S_ISDIR(st->st_mode);
  });
  if (!failure.empty()) return fail(failure);
  return {};
}

std::string beyond_symbolic_link(std::string_view path) {
  std::string text = "\"";
  text.append(path).append("\" is beyond a symbolic link");
  return text;
}

}  // namespace sorvane::git
