#include "git/unreadable_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "base/quoted_input.h"

namespace sorvane::git {
namespace {

// The files of a work-tree folder that libgit2 reads while it lists, stages or checks out.
constexpr std::array<const char*, 3> kRuleFiles = {".gitignore", ".gitattributes", ".gitmodules"};

// A kind of entry that opening never waits on: a folder or a regular file.
bool readable_kind(mode_t mode) { return S_ISDIR(mode) || S_ISREG(mode); }

// The kind of `name` in `dir` as its listing says, asking the file system where it does not.
// A link is reported as what it leads to (a dangling one as nothing): libgit2 follows it.
enum class Kind { Missing, Directory, Other, Readable, Link };

Kind kind_of(int dir, const char* name, unsigned char listed) {
  switch (listed) {
    case DT_DIR: return Kind::Directory;
    case DT_REG: return Kind::Readable;
    case DT_LNK: return Kind::Link;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK: return Kind::Other;
    default: break;
  }
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Missing;
  if (S_ISLNK(info.st_mode)) return Kind::Link;
  if (S_ISDIR(info.st_mode)) return Kind::Directory;
  return S_ISREG(info.st_mode) ? Kind::Readable : Kind::Other;
}

// Whether a link at `name` leads to something that opening would wait on.
bool link_leads_to_other(int dir, const char* name) {
  struct stat info {};
  if (::fstatat(dir, name, &info, 0) != 0) return false;  // dangling: an open fails at once
  return !readable_kind(info.st_mode);
}

OwnedFd open_folder_at(int dir, const char* name) {
  return OwnedFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

// The entries of an open folder with the kind the listing gives; the descriptor stays open.
std::vector<std::pair<std::string, unsigned char>> entries_of(int fd) {
  std::vector<std::pair<std::string, unsigned char>> out;
  int copy = ::dup(fd);
  if (copy < 0) return out;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return out;
  }
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    out.emplace_back(std::string(name), entry->d_type);
  }
  ::closedir(listing);
  return out;
}

std::string joined(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : parent + "/" + std::string(name);
}

// Walks the folder `fd` (at `rel`, relative to the open folder) and everything beneath it.
Status refuse_unreadable_beneath(int fd, const std::string& rel) {
  for (const auto& [name, listed] : entries_of(fd)) {
    Kind kind = kind_of(fd, name.c_str(), listed);
    std::string path = joined(rel, name);
    if (kind == Kind::Other || (kind == Kind::Link && link_leads_to_other(fd, name.c_str()))) {
      return fail(unreadable_file_text(path));
    }
    if (kind != Kind::Directory) continue;
    OwnedFd child = open_folder_at(fd, name.c_str());
    if (!child) continue;  // gone since it was listed: libgit2 will not find it either
    TRY(refuse_unreadable_beneath(child.get(), path));
  }
  return {};
}

// The rule files of one work-tree folder, then its folders that are not ignored.
Status refuse_unreadable_rules_beneath(git_repository& repo, int fd, const std::string& rel) {
  for (const char* rule : kRuleFiles) {
    struct stat info {};
    if (::fstatat(fd, rule, &info, 0) == 0 && !readable_kind(info.st_mode)) {
      return fail(unreadable_file_text(joined(rel, rule)));
    }
  }
  for (const auto& [name, listed] : entries_of(fd)) {
    if (name == ".git" || kind_of(fd, name.c_str(), listed) != Kind::Directory) continue;
    std::string path = joined(rel, name);
    int ignored = 0;
    // Asks only the rules of this folder and those above it, which are already checked.
    if (git_ignore_path_is_ignored(&ignored, &repo, (path + "/").c_str()) == 0 && ignored) continue;
    OwnedFd child = open_folder_at(fd, name.c_str());
    if (!child) continue;
    TRY(refuse_unreadable_rules_beneath(repo, child.get(), path));
  }
  return {};
}

}  // namespace

std::string unreadable_file_text(std::string_view path) {
  return "Git can't read " + quoted_input(path) +
         " in the open folder: it is not a regular file. Remove it and try again.";
}

Status refuse_unreadable_git_folder(const std::filesystem::path& git_dir, const std::filesystem::path& folder) {
  OwnedFd fd(::open(git_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};  // no git folder: libgit2 finds no repository without reading anything
  auto rel = git_dir.lexically_relative(folder);
  std::string start = rel.empty() || rel.native().starts_with("..") ? git_dir.string() : rel.generic_string();
  if (start == ".") start.clear();
  return refuse_unreadable_beneath(fd.get(), start);
}

Status refuse_unreadable_rule_files(git_repository& repo) {
  const char* workdir = git_repository_workdir(&repo);
  if (workdir == nullptr) return {};
  OwnedFd fd(::open(workdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  return refuse_unreadable_rules_beneath(repo, fd.get(), "");
}

}  // namespace sorvane::git
