// The changed files of the work tree. libgit2's own status walks the work tree in a way that
// stops at a hundred nested folders and opens every rule file it meets without a look first;
// this walk has no depth limit (its folders wait in a list, not on the stack), checks each
// folder's rule files before anything reads them, keeps the ignore rules of the folders it is
// in, and leaves the comparisons that need stored trees and filters to libgit2.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/capability_fs.h"
#include "base/owned_fd.h"
#include "base/utf8.h"
#include "git/config_includes.h"
#include "git/ignore_rules.h"
#include "git/repository_access.h"
#include "git/unreadable_files.h"

namespace sorvane::git {
namespace {

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Hidden files and everything in hidden folders never reach the page.
bool has_hidden_part(std::string_view path) {
  for (std::size_t start = 0; start < path.size();) {
    if (path[start] == '.') return true;
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// The status word of one path by the first rule that matches, or nothing to leave it out.
const char* status_kind(unsigned flags) {
  if (flags & GIT_STATUS_CONFLICTED) return "conflict";
  if ((flags & GIT_STATUS_WT_NEW) && !(flags & GIT_STATUS_INDEX_NEW)) return "untracked";
  if (flags & GIT_STATUS_INDEX_NEW) return "added";
  if (flags & (GIT_STATUS_INDEX_DELETED | GIT_STATUS_WT_DELETED)) return "deleted";
  if (flags & (GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED)) return "renamed";
  if (flags & (GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_TYPECHANGE | GIT_STATUS_WT_MODIFIED |
               GIT_STATUS_WT_TYPECHANGE)) {
    return "modified";
  }
  return nullptr;
}

// One entry of a listed folder: its name and its kind as the listing gives it.
struct Listed {
  std::string name;
  unsigned char type;
};

std::vector<Listed> listing_of(int fd) {
  std::vector<Listed> out;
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
    out.push_back({std::string(name), entry->d_type});
  }
  ::closedir(listing);
  return out;
}

bool setting(git_config* config, const char* name, bool fallback) {
  int value = 0;
  if (config == nullptr || git_config_get_bool(&value, config, name) != 0) return fallback;
  return value != 0;
}

// The most of a rule file that is read; a larger one is no rules anyone wrote.
constexpr std::size_t kLargestRuleFile = 64 * 1024 * 1024;

// A rule file's text, read without waiting on it; nothing when it is no regular file.
std::optional<std::string> rule_text(int dir, const char* name) {
  OwnedFd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto text = fs::read_all(file.get(), kLargestRuleFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> rule_text(const std::string& path) {
  auto text = fs::read_regular_file(path, fs::Follow::Yes, kLargestRuleFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool same_time(const git_index_time& stored, const struct timespec& now) {
  return stored.seconds == static_cast<std::int32_t>(now.tv_sec) &&
         stored.nanoseconds == static_cast<std::uint32_t>(now.tv_nsec);
}

// What to do with the files of the work tree: compare them with the index for the page (which
// never shows a hidden path, so none is looked at), compare every one of them to tell whether
// anything changed (the content of a submodule, as git tells it), or only look at the rule
// files of every folder that libgit2's own walks would enter.
enum class Purpose { Status, AnyChange, RuleFilesOnly };

// Whether untracked files count as changes.
enum class Untracked { Count, Pass };

// How much of a submodule's change git reports (submodule.<name>.ignore, diff.ignoreSubmodules).
enum class SubmoduleIgnore { None, Untracked, Dirty, All };

std::optional<SubmoduleIgnore> submodule_ignore_word(std::string_view word) {
  if (word == "none") return SubmoduleIgnore::None;
  if (word == "untracked") return SubmoduleIgnore::Untracked;
  if (word == "dirty") return SubmoduleIgnore::Dirty;
  if (word == "all") return SubmoduleIgnore::All;
  return std::nullopt;
}

std::optional<SubmoduleIgnore> submodule_ignore_setting(git_config* config, const std::string& key) {
  Buffer value;
  if (config == nullptr || git_config_get_string_buf(value.out(), config, key.c_str()) != 0) return std::nullopt;
  return submodule_ignore_word(value.str());
}

using FlagsByPath = std::unordered_map<std::string, unsigned>;
Result<FlagsByPath> changed_paths(git_repository& repo, Purpose purpose, Untracked untracked);

class WorkTreeScan {
 public:
  WorkTreeScan(git_repository& repo, git_index& index, Purpose purpose, Untracked untracked)
      : repo_(repo), index_(index), purpose_(purpose), untracked_(untracked) {
    if (const char* workdir = git_repository_workdir(&repo)) workdir_ = workdir;
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, &repo) == 0) config_.reset(raw);
    fold_case_ = setting(config_.get(), "core.ignorecase", false);
    load_repository_wide_rules();
    trust_mode_ = setting(config_.get(), "core.filemode", true);
    trust_ctime_ = setting(config_.get(), "core.trustctime", true);
    symlinks_ = setting(config_.get(), "core.symlinks", true);
    struct stat stamp {};
    if (const char* path = git_index_path(&index); path != nullptr && ::stat(path, &stamp) == 0) {
      index_stamp_ = stamp.st_mtim;
    }
    // Every path of the index, and every folder that holds one: those folders are entered
    // whatever the ignore rules say, as git does.
    std::size_t count = git_index_entrycount(&index);
    tracked_.reserve(count);
    seen_.assign(count, 0);
    std::string_view previous_folder;
    for (std::size_t i = 0; i < count; ++i) {
      const git_index_entry* entry = git_index_get_byindex(&index, i);
      std::string_view path(entry->path);
      if (git_index_entry_stage(entry) == 0) {
        tracked_.emplace(path, i);
        if (fold_case_) folded_tracked_.emplace(utf8::ascii_lower(path), i);
      } else {
        conflicted_.insert(path);
        if (fold_case_) folded_conflicted_.insert(utf8::ascii_lower(path));
      }
      // The index is sorted: most paths share the folder of the one before.
      auto last = path.rfind('/');
      std::string_view folder = last == std::string_view::npos ? std::string_view() : path.substr(0, last);
      if (folder == previous_folder) continue;
      previous_folder = folder;
      for (auto slash = last; slash != std::string_view::npos; slash = path.rfind('/', slash - 1)) {
        if (!tracked_folders_.emplace(path.substr(0, slash)).second) break;
        if (fold_case_) folded_tracked_folders_.insert(utf8::ascii_lower(path.substr(0, slash)));
      }
    }
  }

  // Walks the work tree; `flags` gathers the work-tree half of each changed path.
  Status run(FlagsByPath& flags) {
    if (workdir_.empty()) return {};
    struct Folder {
      std::string rel;       // "" for the top, else "a/b"
      bool untracked;        // no path of the index lies beneath it
      bool ignored;          // it or a folder above it is ignored: so is all that is untracked in it
      std::shared_ptr<const IgnoreChain> rules;  // the ignore files of the folders above it
    };
    std::vector<Folder> pending{{"", false, false, nullptr}};
    root_ = OwnedFd(::open(workdir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!root_) return {};
    while (!pending.empty()) {
      Folder folder = std::move(pending.back());
      pending.pop_back();
      std::string full = workdir_ + folder.rel;
      OwnedFd fd(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      if (!fd) {
        // A folder that is gone takes its tracked files with it. One that can't be read (past
        // the longest path the system takes, or not permitted) says nothing of them, and git
        // passes over them too.
        if (errno != ENOENT && errno != ENOTDIR && !folder.rel.empty()) pass_over(folder.rel + "/");
        continue;
      }
      auto entries = listing_of(fd.get());
      auto kind = [&](const Listed& entry) -> unsigned {
        switch (entry.type) {
          case DT_DIR: return S_IFDIR;
          case DT_REG: return S_IFREG;
          case DT_FIFO: return S_IFIFO;
          case DT_SOCK: return S_IFSOCK;
          case DT_CHR: return S_IFCHR;
          case DT_BLK: return S_IFBLK;
          default: break;
        }
        struct stat info {};
        return ::fstatat(fd.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? info.st_mode : 0;
      };
      TRY(refuse_unreadable_rules_in(folder.rel, [&](const char* rule) -> unsigned {
        for (const auto& entry : entries) {
          if (entry.name != rule) continue;
          if (entry.type == DT_REG) return S_IFREG;
          struct stat info {};
          return ::fstatat(fd.get(), rule, &info, 0) == 0 ? info.st_mode : 0;
        }
        return 0;
      }));
      std::shared_ptr<const IgnoreChain> rules = folder.rules;
      std::optional<std::string> own_text;
      for (const auto& entry : entries) {
        // Some file systems give no kinds in their listings: the kind is then looked up.
        if (entry.name != ".gitignore" || !S_ISREG(kind(entry))) continue;
        own_text = rule_text(fd.get(), ".gitignore");
      }
      if (!own_text) own_text = sparse_rule_text(folder.rel.empty() ? ".gitignore" : folder.rel + "/.gitignore");
      if (own_text) {
        IgnoreRules own(*own_text, folder.rel.empty() ? std::string() : folder.rel + "/");
        if (!own.empty()) rules = std::make_shared<const IgnoreChain>(IgnoreChain{rules, std::move(own)});
      }
      auto ignored = [&](const std::string& path, bool is_folder) {
        return folder.ignored || is_ignored(rules.get(), global_rules_, path, is_folder, fold_case_);
      };
      for (const auto& entry : entries) {
        if (entry.name == ".git") continue;
        // The page never shows a hidden path, so the status need not look at one; libgit2's
        // own walks do, and so does the walk made for them.
        if (purpose_ == Purpose::Status && is_hidden(entry.name)) continue;
        std::string path = folder.rel.empty() ? entry.name : folder.rel + "/" + entry.name;
        unsigned mode = kind(entry);
        // A FIFO, socket or device is nothing git records or reads.
        if (!S_ISDIR(mode) && !S_ISREG(mode) && !S_ISLNK(mode)) continue;

        auto position = tracked_position(path);
        const git_index_entry* stored = position ? git_index_get_byindex(&index_, *position) : nullptr;
        bool conflicted = conflicted_.count(path) != 0 || (fold_case_ && folded_conflicted_.count(utf8::ascii_lower(path)) != 0);
        bool tracked_file = stored != nullptr && (!S_ISDIR(mode) || stored->mode == GIT_FILEMODE_COMMIT);
        if (tracked_file || (conflicted && !S_ISDIR(mode))) {
          if (stored != nullptr && seen_[*position]) continue;  // the same entry, met under another case
          if (stored != nullptr) seen_[*position] = 1;
          if (purpose_ != Purpose::RuleFilesOnly && tracked_file && !conflicted) {
            // Under core.ignorecase the name may differ in case from the index's, which git
            // reads and reports.
            if (path != stored->path) path = stored->path;
            if (stored->mode == GIT_FILEMODE_COMMIT) {
              struct stat info {};
              int error = ::fstatat(fd.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
              auto changed = TRY(work_tree_change(*stored, info, error, path));
              if (changed) flags[path] |= changed;
            } else {
              // Compared once the walk is done, many at a time.
              compares_.push_back({*position, std::move(path), {}, 0});
            }
          }
          continue;
        }
        if (S_ISDIR(mode)) {
          if (!folder.untracked && is_tracked_folder(path)) {
            // Entered for its tracked files whatever the rules say of it.
            bool in_ignored = ignored(path, true);
            pending.push_back({std::move(path), false, in_ignored, rules});
            continue;
          }
          if (ignored(path, true)) continue;
          bool counted = purpose_ != Purpose::RuleFilesOnly && untracked_ == Untracked::Count;
          // A folder that is another repository is that repository's to look into: git lists
          // it as one untracked entry, which the page leaves out and a submodule counts.
          struct stat dot_git {};
          std::string inner = entry.name + "/.git";
          if (::fstatat(fd.get(), inner.c_str(), &dot_git, AT_SYMLINK_NOFOLLOW) == 0) {
            if (counted) flags[path + "/"] |= GIT_STATUS_WT_NEW;
            continue;
          }
          // Nothing in it is tracked: a look that passes over untracked files need not enter.
          if (purpose_ != Purpose::RuleFilesOnly && !counted) continue;
          pending.push_back({std::move(path), true, false, rules});
          continue;
        }
        if (purpose_ != Purpose::RuleFilesOnly && untracked_ == Untracked::Count && !ignored(path, false)) {
          flags[path] |= GIT_STATUS_WT_NEW;
        }
      }
    }
    if (purpose_ != Purpose::RuleFilesOnly) {
      stat_all();
      for (const auto& compare : compares_) {
        const git_index_entry& stored = *git_index_get_byindex(&index_, compare.position);
        auto changed = TRY(work_tree_change(stored, compare.info, compare.error, compare.path));
        if (changed) flags[compare.path] |= changed;
      }
      for (const auto& [path, position] : tracked_) {
        if (seen_[position] || conflicted_.count(path) != 0) continue;
        // Neither a file git is told to assume unchanged nor one outside the sparse checkout
        // is looked for on disk.
        const git_index_entry* entry = git_index_get_byindex(&index_, position);
        if ((entry->flags & GIT_INDEX_ENTRY_VALID) || (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE)) continue;
        flags[std::string(path)] |= GIT_STATUS_WT_DELETED;
      }
      for (std::string_view path : conflicted_) flags[std::string(path)] |= GIT_STATUS_CONFLICTED;
    }
    return {};
  }

 private:
  // The index position of the tracked `path`: its own entry, or under core.ignorecase an
  // entry whose name differs only in case.
  std::optional<std::size_t> tracked_position(const std::string& path) const {
    if (auto found = tracked_.find(path); found != tracked_.end()) return found->second;
    if (fold_case_) {
      if (auto found = folded_tracked_.find(utf8::ascii_lower(path)); found != folded_tracked_.end()) return found->second;
    }
    return std::nullopt;
  }

  // The text the index holds for the rule file `path` when it lies outside the sparse checkout
  // (skip-worktree): git reads that when the file can't be read from disk.
  std::optional<std::string> sparse_rule_text(const std::string& path) const {
    auto found = tracked_.find(path);
    if (found == tracked_.end()) return std::nullopt;
    const git_index_entry* entry = git_index_get_byindex(&index_, found->second);
    if (!(entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE)) return std::nullopt;
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, &repo_, &entry->id) != 0) return std::nullopt;
    BlobPtr blob(raw);
    auto size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
    if (size > kLargestRuleFile) return std::nullopt;
    return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())), size);
  }

  bool is_tracked_folder(const std::string& path) const {
    return tracked_folders_.count(path) != 0 || (fold_case_ && folded_tracked_folders_.count(utf8::ascii_lower(path)) != 0);
  }

  // Counts every tracked path beneath `prefix` as seen, unchanged.
  void pass_over(const std::string& prefix) {
    std::size_t at = 0;
    if (git_index_find_prefix(&at, &index_, prefix.c_str()) != 0) return;
    for (std::size_t count = git_index_entrycount(&index_); at < count; ++at) {
      std::string_view path(git_index_get_byindex(&index_, at)->path);
      if (!path.starts_with(prefix)) break;
      seen_[at] = 1;
    }
  }

  // The stat data of every tracked file the walk found, read by several threads when there
  // are many: on a large work tree those reads are most of the status's time (git reads them
  // in threads too).
  void stat_all() {
    constexpr std::size_t kPerThread = 2000;
    constexpr std::size_t kMostThreads = 8;
    auto stat_range = [this](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        Compare& compare = compares_[i];
        if (::fstatat(root_.get(), compare.path.c_str(), &compare.info, AT_SYMLINK_NOFOLLOW) != 0) compare.error = errno;
      }
    };
    std::size_t threads = std::min<std::size_t>({kMostThreads, std::max(1u, std::thread::hardware_concurrency()),
                                                 compares_.size() / kPerThread});
    if (threads <= 1) {
      stat_range(0, compares_.size());
      return;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads);
    std::size_t share = (compares_.size() + threads - 1) / threads;
    std::size_t from = share;
    // A thread that cannot start (the process's limit reached, no memory for its stack) leaves
    // its share and the rest to this one: the status is slower, never lost.
    for (; from < compares_.size(); from += share) {
      try {
        workers.emplace_back(stat_range, from, std::min(compares_.size(), from + share));
      } catch (const std::system_error&) {
        break;
      }
    }
    stat_range(0, std::min(compares_.size(), share));
    stat_range(from, compares_.size());
    for (auto& worker : workers) worker.join();
  }

  // The rules that hold for every folder: the repository's info/exclude before the user's own
  // file (core.excludesFile, else git's place for it in the configuration folder).
  void load_repository_wide_rules() {
    if (auto text = rule_text(std::string(git_repository_commondir(&repo_)) + "info/exclude")) {
      global_rules_.emplace_back(*text, std::string());
    }
    Buffer configured;
    std::string user_file;
    if (config_ && git_config_get_path(configured.out(), config_.get(), "core.excludesfile") == 0) {
      user_file = configured.str();
      // git reads a relative name from the top of the work tree, wherever it was started.
      if (!user_file.empty() && user_file.front() != '/') user_file = workdir_ + user_file;
    } else {
      Buffer search;
      if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, search.out()) == 0) {
        std::string folders = search.str();
        user_file = folders.substr(0, folders.find(':'));
        if (!user_file.empty()) user_file += "/ignore";
      }
    }
    if (!user_file.empty()) {
      if (auto text = rule_text(user_file)) global_rules_.emplace_back(*text, std::string());
    }
  }

  // How the file at `path` differs from its index entry, as libgit2's comparison judges it:
  // stat data first (`info`, or the `error` of reading it), the content's id only when those
  // leave it open.
  Result<unsigned> work_tree_change(const git_index_entry& entry, const struct stat& info, int error,
                                    const std::string& path) {
    if (entry.flags & GIT_INDEX_ENTRY_VALID) return 0u;  // "assume unchanged"
    if (entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) return 0u;
    // Gone since the walk saw it; past the longest path the system takes, git passes over it.
    if (error == ENOENT || error == ENOTDIR) return unsigned{GIT_STATUS_WT_DELETED};
    if (error != 0) return 0u;
    std::uint32_t stored = entry.mode;
    std::uint32_t now;
    if (S_ISLNK(info.st_mode)) {
      now = GIT_FILEMODE_LINK;
    } else if (S_ISDIR(info.st_mode)) {
      // A folder where a file was (met under another case, or made since the walk): git finds
      // the file gone.
      if (entry.mode != GIT_FILEMODE_COMMIT) return unsigned{GIT_STATUS_WT_DELETED};
      now = GIT_FILEMODE_COMMIT;
    } else {
      now = (info.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    }
    // Where the file system keeps no links or modes, the index's word holds.
    if (!symlinks_ && stored == GIT_FILEMODE_LINK && now != GIT_FILEMODE_LINK && now != GIT_FILEMODE_COMMIT) now = stored;
    if (!trust_mode_ && (stored == GIT_FILEMODE_BLOB || stored == GIT_FILEMODE_BLOB_EXECUTABLE) &&
        (now == GIT_FILEMODE_BLOB || now == GIT_FILEMODE_BLOB_EXECUTABLE)) {
      now = stored;
    }
    auto type = [](std::uint32_t mode) { return mode & 0170000; };
    if (type(stored) != type(now)) return unsigned{GIT_STATUS_WT_TYPECHANGE};
    if (stored == GIT_FILEMODE_COMMIT) return submodule_change(entry, path);
    bool uncertain;
    if (stored != now || entry.file_size != static_cast<std::uint32_t>(info.st_size)) {
      if (!(stored == now && entry.file_size == 0 && info.st_size > 0)) return unsigned{GIT_STATUS_WT_MODIFIED};
      uncertain = true;
    } else {
      uncertain = !same_time(entry.mtime, info.st_mtim) || (trust_ctime_ && !same_time(entry.ctime, info.st_ctim)) ||
                  entry.ino != static_cast<std::uint32_t>(info.st_ino) || entry.uid != info.st_uid ||
                  entry.gid != info.st_gid || written_with_the_index(info.st_mtim);
    }
    if (!uncertain) return 0u;
    git_oid id;
    if (S_ISLNK(info.st_mode)) {
      std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
      ssize_t length = ::readlinkat(root_.get(), path.c_str(), target.data(), target.size());
      if (length < 0) return unsigned{GIT_STATUS_WT_DELETED};
      if (int rc = git_odb_hash(&id, target.data(), static_cast<std::size_t>(length), GIT_OBJECT_BLOB); rc != 0) {
        return fail(git_error_text(rc));
      }
    } else {
      // Read through the descriptor of a file checked regular once open: whatever is put at
      // its name meanwhile (a FIFO) is never read.
      OwnedFd file(::openat(root_.get(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat opened {};
      if (!file || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return unsigned{GIT_STATUS_WT_MODIFIED};
      std::string through = fs::descriptor_path(file.get());
      if (int rc = git_repository_hashfile(&id, &repo_, through.c_str(), GIT_OBJECT_BLOB, path.c_str()); rc != 0) {
        return fail(git_error_text(rc));
      }
    }
    return git_oid_equal(&id, &entry.id) ? 0u : unsigned{GIT_STATUS_WT_MODIFIED};
  }

  // A submodule has changed when the commit checked out in it is not the one recorded, or
  // when its own index or work tree holds any change, hidden files and names of any bytes
  // included, as git counts them; its ignore setting says how much of that counts.
  Result<unsigned> submodule_change(const git_index_entry& entry, const std::string& path) {
    SubmoduleIgnore rule = submodule_ignore(path);
    if (rule == SubmoduleIgnore::All) return 0u;
    auto inner = open_repository(std::filesystem::path(workdir_) / path);
    if (!inner) return 0u;  // not checked out: nothing to compare
    CommitPtr head = head_commit(**inner);
    if (!head) return 0u;
    if (!git_oid_equal(git_commit_id(head.get()), &entry.id)) return unsigned{GIT_STATUS_WT_MODIFIED};
    if (rule == SubmoduleIgnore::Dirty) return 0u;
    // Submodules within submodules are looked into a few levels deep, not without end.
    if (submodule_depth >= kDeepestSubmodule) return 0u;
    ++submodule_depth;
    auto changes = changed_paths(**inner, Purpose::AnyChange,
                                 rule == SubmoduleIgnore::Untracked ? Untracked::Pass : Untracked::Count);
    --submodule_depth;
    if (!changes) return changes.failure();
    bool changed = std::any_of(changes->begin(), changes->end(),
                               [](const auto& change) { return status_kind(change.second) != nullptr; });
    return changed ? unsigned{GIT_STATUS_WT_MODIFIED} : 0u;
  }

  // How much of the submodule at `path` git looks at: submodule.<name>.ignore in the
  // repository's configuration, else in .gitmodules, else diff.ignoreSubmodules.
  SubmoduleIgnore submodule_ignore(const std::string& path) {
    if (!modules_read_) read_modules();
    if (auto name = module_names_.find(path); name != module_names_.end()) {
      std::string key = "submodule." + name->second + ".ignore";
      if (auto rule = submodule_ignore_setting(config_.get(), key)) return *rule;
      if (auto rule = module_ignores_.find(name->second); rule != module_ignores_.end()) return rule->second;
    }
    return submodule_ignore_setting(config_.get(), "diff.ignoresubmodules").value_or(SubmoduleIgnore::None);
  }

  // The submodules .gitmodules names, by path, and their ignore settings. It is read only when
  // it is a regular file (a link there is refused, as git refuses it), and as git reads it:
  // without its includes, which libgit2 would follow to whatever they name (a FIFO holds it for
  // good). So libgit2 never opens it: its variables are read here with libgit2's syntax.
  void read_modules() {
    modules_read_ = true;
    if (!root_) return;
    auto text = rule_text(root_.get(), ".gitmodules");
    if (!text) return;
    constexpr std::string_view kPrefix = "submodule.";
    for (const auto& variable : config_variables(*text)) {
      std::string_view key = variable.name;
      if (!key.starts_with(kPrefix) || !variable.value) continue;
      key.remove_prefix(kPrefix.size());
      auto dot = key.rfind('.');
      if (dot == std::string_view::npos || dot == 0) continue;
      std::string name(key.substr(0, dot));
      std::string_view setting = key.substr(dot + 1);
      if (setting == "path") {
        module_names_.emplace(*variable.value, std::move(name));
      } else if (setting == "ignore") {
        // The last setting of a name holds, as libgit2 answers it; a word it does not know, none.
        if (auto rule = submodule_ignore_word(*variable.value)) {
          module_ignores_[name] = *rule;
        } else {
          module_ignores_.erase(name);
        }
      }
    }
  }

  static constexpr int kDeepestSubmodule = 8;
  static thread_local inline int submodule_depth = 0;

  // A file written in the same moment as the index (or after it) may have changed without
  // its stat data showing it ("racy git"): only its content can tell.
  bool written_with_the_index(const struct timespec& mtime) const {
    if (index_stamp_.tv_sec == 0) return false;
    if (mtime.tv_sec != index_stamp_.tv_sec) return mtime.tv_sec > index_stamp_.tv_sec;
    return mtime.tv_nsec >= index_stamp_.tv_nsec;
  }

  git_repository& repo_;
  git_index& index_;
  Purpose purpose_;
  Untracked untracked_;
  std::string workdir_;
  ConfigPtr config_;
  bool fold_case_ = false;
  bool modules_read_ = false;
  std::unordered_map<std::string, SubmoduleIgnore> module_ignores_;  // submodule name to its setting in .gitmodules
  std::unordered_map<std::string, std::string> module_names_;  // path to submodule name
  std::vector<IgnoreRules> global_rules_;
  bool trust_mode_ = true;
  bool trust_ctime_ = true;
  bool symlinks_ = true;
  struct timespec index_stamp_ {};
  // A tracked file the walk found, with its stat data once read.
  struct Compare {
    std::size_t position;  // in the index
    std::string path;
    struct stat info;
    int error;
  };
  OwnedFd root_;
  std::vector<Compare> compares_;
  std::vector<char> seen_;  // by index position
  std::unordered_map<std::string_view, std::size_t> tracked_;  // path to index position
  std::unordered_set<std::string_view> conflicted_;
  std::unordered_set<std::string_view> tracked_folders_;
  // Under core.ignorecase: the same, by names with their capitals made small.
  std::unordered_map<std::string, std::size_t> folded_tracked_;
  std::unordered_set<std::string> folded_tracked_folders_;
  std::unordered_set<std::string> folded_conflicted_;
};

Result<IndexPtr> index_of(git_repository& repo) {
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, &repo); rc != 0) return fail(git_error_text(rc));
  return IndexPtr(raw);
}

Result<FlagsByPath> changed_paths(git_repository& repo, Purpose purpose, Untracked untracked) {
  TRY(require_work_tree(repo));
  auto index = TRY(index_of(repo));
  FlagsByPath flags;

  // The last commit against the index: libgit2 compares the stored trees.
  CommitPtr head = head_commit(repo);
  TreePtr tree;
  if (head) {
    git_tree* raw = nullptr;
    if (int rc = git_commit_tree(&raw, head.get()); rc != 0) return fail(git_error_text(rc));
    tree.reset(raw);
  }
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  git_diff* raw_diff = nullptr;
  if (int rc = git_diff_tree_to_index(&raw_diff, &repo, tree.get(), index.get(), &options); rc != 0) {
    return fail(git_error_text(rc));
  }
  DiffPtr diff(raw_diff);
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    unsigned flag = 0;
    switch (delta->status) {
      case GIT_DELTA_ADDED: flag = GIT_STATUS_INDEX_NEW; break;
      case GIT_DELTA_DELETED: flag = GIT_STATUS_INDEX_DELETED; break;
      case GIT_DELTA_MODIFIED: flag = GIT_STATUS_INDEX_MODIFIED; break;
      case GIT_DELTA_TYPECHANGE: flag = GIT_STATUS_INDEX_TYPECHANGE; break;
      case GIT_DELTA_CONFLICTED: flag = GIT_STATUS_CONFLICTED; break;
      default: break;
    }
    const char* path = delta->old_file.path ? delta->old_file.path : delta->new_file.path;
    if (flag != 0 && path != nullptr) flags[path] |= flag;
  }

  // The index against the work tree, by a walk of our own.
  WorkTreeScan scan(repo, *index, purpose, untracked);
  TRY(scan.run(flags));
  return flags;
}

}  // namespace

Result<std::vector<GitFileStatus>> git_status_entries(git_repository& repo) {
  auto changes = changed_paths(repo, Purpose::Status, Untracked::Count);
  if (!changes) return changes.failure();
  std::vector<GitFileStatus> files;
  files.reserve(changes->size());
  for (const auto& [path, bits] : *changes) {
    if (!utf8::is_valid(path) || path.ends_with('/') || has_hidden_part(path)) continue;
    const char* kind = status_kind(bits);
    if (kind == nullptr) continue;
    files.push_back({path, kind});
  }
  std::sort(files.begin(), files.end(), [](const GitFileStatus& a, const GitFileStatus& b) { return a.path < b.path; });
  return files;
}

Status refuse_unreadable_rule_files(git_repository& repo) {
  TRY(require_work_tree(repo));
  auto index = TRY(index_of(repo));
  FlagsByPath unused;
  WorkTreeScan scan(repo, *index, Purpose::RuleFilesOnly, Untracked::Count);
  return scan.run(unused);
}

}  // namespace sorvane::git
