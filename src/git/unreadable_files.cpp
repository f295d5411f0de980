#include "git/unreadable_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <vector>

#include "base/capability_fs.h"
#include "base/owned_fd.h"
#include "base/quoted_input.h"
#include "git/config_includes.h"

namespace sorvane::git {
namespace {

namespace fsys = std::filesystem;

// The files of a git folder that libgit2 opens by name, whichever command runs.
const char* const kGitFiles[] = {
    "HEAD",         "config",           "config.worktree", "commondir",   "gitdir",
    "index",        "packed-refs",      "shallow",         "ORIG_HEAD",   "FETCH_HEAD",
    "MERGE_HEAD",   "MERGE_MSG",        "MERGE_MODE",      "CHERRY_PICK_HEAD", "REVERT_HEAD",
    "info/exclude", "info/attributes",  "info/grafts",     "info/sparse-checkout",
    "objects/info/alternates",          "objects/info/commit-graph",
};

// Folders of a git folder whose every entry libgit2 may open: references and their logs are
// read by name or listed whole, and every pack file is indexed.
const char* const kGitFolders[] = {"refs", "logs", "objects/pack", "objects/info/commit-graphs"};

// The mode of `name` beneath `dir`, links followed; 0 when there is nothing there.
unsigned mode_at(int dir, const char* name) {
  struct stat info {};
  return ::fstatat(dir, name, &info, 0) == 0 ? info.st_mode : 0;
}

bool is_folder(const fsys::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `path` as the sentence names it: against the open folder when it lies beneath it.
std::string shown(const fsys::path& path, const fsys::path& folder) {
  auto rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  if (rel.empty() || rel.native().starts_with("..")) return path.lexically_normal().generic_string();
  return rel.generic_string();
}

// Every entry beneath `top` (a folder of the git folder), folders walked with a list of their
// own rather than on the stack, so that no nesting is too deep; the first entry that could
// block is refused.
Status refuse_unreadable_beneath(const fsys::path& top, const fsys::path& folder) {
  OwnedFd start(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!start) return {};  // missing, or not a folder: libgit2 finds nothing there either
  struct Pending {
    OwnedFd fd;
    fsys::path path;
  };
  std::vector<Pending> pending;
  // A link may lead back to a folder already walked; each folder is walked once.
  std::set<std::pair<dev_t, ino_t>> walked;
  auto first_visit = [&](int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && walked.insert({info.st_dev, info.st_ino}).second;
  };
  first_visit(start.get());
  pending.push_back({std::move(start), top});
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    DIR* listing = ::fdopendir(current.fd.get());
    if (listing == nullptr) continue;
    current.fd.release();
    int dir = ::dirfd(listing);
    Status verdict;
    while (dirent* entry = ::readdir(listing)) {
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_REG || type == DT_SOCK) continue;
      unsigned mode = type == DT_DIR ? S_IFDIR : mode_at(dir, entry->d_name);
      if (open_may_block(mode)) {
        verdict = fail(unreadable_file_text(shown(current.path / entry->d_name, folder)));
        break;
      }
      if (!S_ISDIR(mode)) continue;
      OwnedFd child(::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
      if (child && first_visit(child.get())) pending.push_back({std::move(child), current.path / entry->d_name});
    }
    ::closedir(listing);
    if (!verdict) return verdict;
  }
  return {};
}

// ---- Files the configuration names ----

// As deep as libgit2 follows a configuration's includes; it still opens a file at this depth,
// and only then refuses to read it.
constexpr int kIncludeDepth = 10;
// A configuration file is read to find its includes up to this size.
constexpr std::uint64_t kMostConfigText = 64 * 1024 * 1024;

// The folders of one of libgit2's search paths, in order: the global level's stands for "~",
// the XDG level's holds the user's own attributes and excludes files.
std::vector<std::string> search_folders(git_config_level_t level) {
  Buffer found;
  std::vector<std::string> folders;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, found.out()) != 0) return folders;
  std::string list = found.str();
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// A path from the configuration with its leading "~/" read as libgit2 reads it: beneath the
// first folder of the global search path. Empty when there is no such folder.
std::string home_expanded(const std::string& path) {
  if (!path.starts_with("~/")) return path;
  for (const auto& folder : search_folders(GIT_CONFIG_LEVEL_GLOBAL)) {
    if (is_folder(folder)) return folder + path.substr(1);
  }
  return {};
}

// A file met as an include: the file, and the folder its relative includes are read from (the
// folder of the name it was met by, which may be a link elsewhere). Nothing when either is
// missing.
using IncludeKey = std::array<std::uint64_t, 4>;
std::optional<IncludeKey> include_key(const std::string& file, const struct stat& info) {
  struct stat dir {};
  if (::stat(fsys::path(file).parent_path().c_str(), &dir) != 0) return std::nullopt;
  return IncludeKey{dir.st_dev, dir.st_ino, info.st_dev, info.st_ino};
}

// What one opening of a file costs libgit2 beside the text it reads.
constexpr std::uint64_t kIncludeOpenCost = 4096;

// The files that the configuration file `config` includes, and those they include in turn, as
// libgit2 follows them: a relative path from the including file's folder.
Status refuse_unreadable_includes(const fsys::path& config, const fsys::path& folder) {
  struct Pending {
    std::string file;
    int depth;
  };
  std::vector<Pending> pending{{config.string(), 0}};
  struct Read {
    std::uint64_t size;
    std::vector<std::string> includes;
  };
  // Each file is read once at the least depth it is met at, from each folder it is named in: a
  // file including itself ends.
  std::map<IncludeKey, std::pair<int, Read>> read_at;
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (::stat(current.file.c_str(), &info) != 0) continue;  // libgit2 passes over a missing one
    if (open_may_block(info.st_mode)) return fail(unreadable_file_text(shown(current.file, folder)));
    if (!S_ISREG(info.st_mode) || current.depth >= kIncludeDepth) continue;
    auto key = include_key(current.file, info);
    if (!key) continue;
    auto [seen, first] = read_at.try_emplace(*key, current.depth, Read{});
    if (!first && seen->second.first <= current.depth) continue;
    seen->second.first = current.depth;
    auto text = fs::read_regular_file(current.file, fs::Follow::Yes, kMostConfigText);
    // libgit2 reads a file of any size: one too large to look through here is refused.
    if (!text && text.error().is(EFBIG)) return fail(config_too_large_text(shown(current.file, folder)));
    if (!text) continue;
    Read& found = seen->second.second;
    found = Read{text->size(), {}};
    std::string dir = fsys::path(current.file).parent_path().string();
    for (const auto& include : config_include_paths(*text)) {
      std::string path = home_expanded(include);
      if (!path.empty()) found.includes.push_back(path.front() == '/' ? path : dir + "/" + path);
    }
    // Looked at in the order libgit2 reads them.
    for (auto it = found.includes.rbegin(); it != found.includes.rend(); ++it) {
      pending.push_back({*it, current.depth + 1});
    }
  }
  // libgit2 reads an included file again each time it is included, to the depth it allows: a
  // few files including each other many times would keep it reading for days. What it would
  // read, counted up to the most a configuration is let hold, is bounded like one file's text.
  std::map<std::pair<IncludeKey, int>, std::uint64_t> cost_at;
  auto cost = [&](auto& self, const std::string& file, int depth) -> std::uint64_t {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kIncludeOpenCost;
    auto key = include_key(file, info);
    auto found = key ? read_at.find(*key) : read_at.end();
    if (found == read_at.end() || depth >= kIncludeDepth) return kIncludeOpenCost;
    auto [memo, first] = cost_at.try_emplace({*key, depth}, 0);
    if (!first) return memo->second;
    std::uint64_t total = kIncludeOpenCost + found->second.second.size;
    for (const auto& include : found->second.second.includes) {
      if (total > kMostConfigText) break;
      total += self(self, include, depth + 1);
    }
    cost_at[{*key, depth}] = total;
    return total;
  };
  if (cost(cost, config.string(), 0) > kMostConfigText) return fail(config_too_large_text(shown(config, folder)));
  return {};
}

// A rule file that the configuration names, as libgit2 finds it: `key`'s value ("~/" read as
// above, a relative path from the program's own folder, as libgit2 opens it), or else `name`
// in the first XDG folder that holds it. Empty when there is none.
std::string configured_rule_file(git_config& config, const char* key, const char* name) {
  git_config_entry* raw = nullptr;
  if (git_config_get_entry(&raw, &config, key) == 0) {
    Owned<git_config_entry, git_config_entry_free> entry(raw);
    return entry->value == nullptr ? std::string() : home_expanded(entry->value);
  }
  for (const auto& folder : search_folders(GIT_CONFIG_LEVEL_XDG)) {
    std::string file = folder + "/" + name;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) return file;
  }
  return {};
}

Status refuse_unreadable_in(const fsys::path& git_dir, const fsys::path& folder) {
  OwnedFd dir(::open(git_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!dir) return {};
  for (const char* name : kGitFiles) {
    if (open_may_block(mode_at(dir.get(), name))) return fail(unreadable_file_text(shown(git_dir / name, folder)));
  }
  for (const char* name : kGitFolders) TRY(refuse_unreadable_beneath(git_dir / name, folder));
  // libgit2 reads the files the configuration includes while it opens the repository.
  for (const char* name : {"config", "config.worktree"}) TRY(refuse_unreadable_includes(git_dir / name, folder));
  return {};
}

// The first line of a small file that libgit2 reads to find a folder ("gitdir: …" in a
// ".git" file, the path in "commondir"), read without waiting on it. Nothing when it is
// missing or is no regular file that opens.
Result<std::optional<std::string>> pointer_file(const fsys::path& file, const fsys::path& folder) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::optional<std::string>();
  if (open_may_block(info.st_mode)) return fail(unreadable_file_text(shown(file, folder)));
  auto text = fs::read_regular_file(file, fs::Follow::Yes, 64 * 1024);
  if (!text) return std::optional<std::string>();
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return std::optional<std::string>(std::move(line));
}

// `target` read from a file in `base`, resolved as the system resolves it (and libgit2 after
// it): a ".." goes back from where a link led, not from the link's own place.
fsys::path relative_to(const fsys::path& base, const std::string& target) {
  fsys::path path(target);
  if (!path.is_absolute()) path = base / path;
  std::error_code error;
  auto resolved = fsys::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

// libgit2's message for its last failure, or `otherwise` when it recorded none.
std::string last_error(const char* otherwise) {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(otherwise);
}

// ---- Stored objects read through a check ----

// A loose-object backend whose reads first look at the object's file: one that could block
// is refused with the sentence instead of opened.
struct GuardedLoose {
  git_odb_backend parent;  // first, so that libgit2's pointer is this one
  git_odb_backend* inner;
  std::string objects_dir;  // ends with "/"
  fsys::path folder;
};

GuardedLoose* guarded(git_odb_backend* backend) { return reinterpret_cast<GuardedLoose*>(backend); }

int refuse(const std::string& path, const fsys::path& folder) {
  git_error_set_str(GIT_ERROR_ODB, unreadable_file_text(shown(path, folder)).c_str());
  return GIT_EUSER;
}

// The check of one object: its file when the id is whole, else every file its prefix names.
int check_object(GuardedLoose* self, const git_oid* id, std::size_t hex_length) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, id);
  std::string dir = self->objects_dir + std::string(hex, 2);
  if (hex_length >= GIT_OID_HEXSZ) {
    std::string file = dir + "/" + std::string(hex + 2);
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && open_may_block(info.st_mode)) return refuse(file, self->folder);
    return 0;
  }
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return 0;
  std::string_view rest(hex + 2, hex_length > 2 ? hex_length - 2 : 0);
  int verdict = 0;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    if (!name.starts_with(rest) || entry->d_type == DT_REG) continue;
    if (open_may_block(mode_at(::dirfd(listing), entry->d_name))) {
      verdict = refuse(dir + "/" + std::string(name), self->folder);
      break;
    }
  }
  ::closedir(listing);
  return verdict;
}

int loose_read(void** data, std::size_t* size, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  auto* self = guarded(backend);
  if (int refused = check_object(self, id, GIT_OID_HEXSZ)) return refused;
  return self->inner->read(data, size, type, self->inner, id);
}

int loose_read_prefix(git_oid* out, void** data, std::size_t* size, git_object_t* type, git_odb_backend* backend,
                      const git_oid* prefix, std::size_t length) {
  auto* self = guarded(backend);
  if (int refused = check_object(self, prefix, length)) return refused;
  return self->inner->read_prefix(out, data, size, type, self->inner, prefix, length);
}

int loose_read_header(std::size_t* size, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  auto* self = guarded(backend);
  if (int refused = check_object(self, id, GIT_OID_HEXSZ)) return refused;
  return self->inner->read_header(size, type, self->inner, id);
}

int loose_readstream(git_odb_stream** out, std::size_t* size, git_object_t* type, git_odb_backend* backend,
                     const git_oid* id) {
  auto* self = guarded(backend);
  if (int refused = check_object(self, id, GIT_OID_HEXSZ)) return refused;
  return self->inner->readstream(out, size, type, self->inner, id);
}

// Writing replaces a file by renaming a new one over it, and the rest only looks at names.
int loose_write(git_odb_backend* backend, const git_oid* id, const void* data, std::size_t size, git_object_t type) {
  auto* self = guarded(backend);
  return self->inner->write(self->inner, id, data, size, type);
}
int loose_writestream(git_odb_stream** out, git_odb_backend* backend, git_object_size_t size, git_object_t type) {
  auto* self = guarded(backend);
  return self->inner->writestream(out, self->inner, size, type);
}
int loose_exists(git_odb_backend* backend, const git_oid* id) {
  auto* self = guarded(backend);
  return self->inner->exists(self->inner, id);
}
int loose_exists_prefix(git_oid* out, git_odb_backend* backend, const git_oid* prefix, std::size_t length) {
  auto* self = guarded(backend);
  return self->inner->exists_prefix(out, self->inner, prefix, length);
}
int loose_foreach(git_odb_backend* backend, git_odb_foreach_cb callback, void* payload) {
  auto* self = guarded(backend);
  return self->inner->foreach(self->inner, callback, payload);
}
int loose_freshen(git_odb_backend* backend, const git_oid* id) {
  auto* self = guarded(backend);
  return self->inner->freshen(self->inner, id);
}
void loose_free(git_odb_backend* backend) {
  auto* self = guarded(backend);
  self->inner->free(self->inner);
  delete self;
}

Result<git_odb_backend*> guarded_loose(const std::string& objects_dir, const fsys::path& folder) {
  git_odb_backend* inner = nullptr;
  if (git_odb_backend_loose(&inner, objects_dir.c_str(), -1, 0, 0, 0) != 0) {
    return fail(last_error("could not open the object folder"));
  }
  auto* self = new GuardedLoose{};
  git_odb_init_backend(&self->parent, GIT_ODB_BACKEND_VERSION);
  self->inner = inner;
  self->objects_dir = objects_dir.ends_with('/') ? objects_dir : objects_dir + "/";
  self->folder = folder;
  git_odb_backend& p = self->parent;
  p.read = inner->read ? &loose_read : nullptr;
  p.read_prefix = inner->read_prefix ? &loose_read_prefix : nullptr;
  p.read_header = inner->read_header ? &loose_read_header : nullptr;
  p.readstream = inner->readstream ? &loose_readstream : nullptr;
  p.write = inner->write ? &loose_write : nullptr;
  p.writestream = inner->writestream ? &loose_writestream : nullptr;
  p.exists = inner->exists ? &loose_exists : nullptr;
  p.exists_prefix = inner->exists_prefix ? &loose_exists_prefix : nullptr;
  p.foreach = inner->foreach ? &loose_foreach : nullptr;
  p.freshen = inner->freshen ? &loose_freshen : nullptr;
  p.free = &loose_free;
  return &self->parent;
}

// The refusal of an object read, when that is why the last libgit2 call failed; any other
// failure is left to the command that meets it.
Status refused_read() {
  const git_error* error = git_error_last();
  if (error != nullptr && error->message != nullptr && error->klass == GIT_ERROR_ODB &&
      std::string_view(error->message).starts_with("Git can't read \"")) {
    return fail(std::string(error->message));
  }
  return {};
}

// libgit2's priorities: packs are asked before loose objects.
constexpr int kLoosePriority = 1;
constexpr int kPackedPriority = 2;
// As deep as libgit2 follows alternates of alternates.
constexpr int kMaxAlternateDepth = 5;

Status add_object_folder(git_odb& odb, const fsys::path& objects, bool alternate, const fsys::path& folder) {
  TRY(refuse_unreadable_beneath(objects / "pack", folder));
  auto loose = TRY(guarded_loose(objects.string(), folder));
  int rc = alternate ? git_odb_add_alternate(&odb, loose, kLoosePriority) : git_odb_add_backend(&odb, loose, kLoosePriority);
  if (rc != 0) {
    loose->free(loose);
    return fail(last_error("could not add an object folder"));
  }
  // The streams the inner backend opens name it, and libgit2 reaches the database through it.
  guarded(loose)->inner->odb = &odb;
  git_odb_backend* packed = nullptr;
  if (git_odb_backend_pack(&packed, objects.c_str()) != 0) {
    return fail(last_error("could not read the pack files"));
  }
  rc = alternate ? git_odb_add_alternate(&odb, packed, kPackedPriority) : git_odb_add_backend(&odb, packed, kPackedPriority);
  if (rc != 0) {
    packed->free(packed);
    return fail(last_error("could not add the pack files"));
  }
  return {};
}

}  // namespace

std::string unreadable_file_text(std::string_view path) {
  return "Git can't read " + quoted_input(path) +
         " in the open folder: it is not a regular file. Remove it and try again.";
}

std::string config_too_large_text(std::string_view path) {
  return "Git can't read " + quoted_input(path) +
         " in the open folder: with the files it includes, as often as it includes them, it is larger than " +
         std::to_string(kMostConfigText >> 20) + " MiB, more than a git configuration holds. Make it smaller and try again.";
}

bool open_may_block(unsigned mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

Result<std::optional<GitFolders>> find_git_folders(const fsys::path& root) {
  using Found = std::optional<GitFolders>;
  fsys::path dot_git = root / ".git";
  fsys::path git_dir;
  struct stat info {};
  if (::lstat(dot_git.c_str(), &info) == 0) {
    unsigned mode = info.st_mode;
    if (S_ISLNK(mode) && ::stat(dot_git.c_str(), &info) == 0) mode = info.st_mode;
    if (open_may_block(mode)) return fail(unreadable_file_text(".git"));
    if (S_ISDIR(mode)) {
      git_dir = dot_git;
    } else if (S_ISREG(mode)) {
      // A work tree whose git folder lies elsewhere (a linked work tree, a submodule).
      auto line = TRY(pointer_file(dot_git, root));
      constexpr std::string_view kPrefix = "gitdir: ";
      if (!line || !line->starts_with(kPrefix)) return Found();
      git_dir = relative_to(root, line->substr(kPrefix.size()));
    } else {
      return Found();  // a socket, or a link that leads nowhere: no repository, and no wait
    }
  } else {
    // The folder may be a git folder itself, as libgit2 recognises one; a folder that merely
    // holds a file named HEAD is not.
    git_dir = root;
  }
  if (!is_folder(git_dir)) return Found();
  GitFolders folders{git_dir, git_dir};
  if (auto common = TRY(pointer_file(git_dir / "commondir", root))) folders.common_dir = relative_to(git_dir, *common);
  // libgit2 takes a folder for a git folder when HEAD is a file in it and objects and refs are
  // folders of its common folder (a HEAD that could block is named below). When the ".git" it
  // finds is none, it takes the open folder itself for one: either way, no work tree is here.
  struct stat head {};
  bool head_file = ::stat((git_dir / "HEAD").c_str(), &head) == 0 &&
                   (S_ISREG(head.st_mode) || open_may_block(head.st_mode));
  if (!head_file || !is_folder(folders.common_dir / "objects") || !is_folder(folders.common_dir / "refs")) {
    return Found();
  }
  return Found(std::move(folders));
}

Status refuse_unreadable_git_files(const GitFolders& folders, const fsys::path& folder) {
  TRY(refuse_unreadable_in(folders.git_dir, folder));
  if (folders.common_dir.lexically_normal() != folders.git_dir.lexically_normal()) {
    TRY(refuse_unreadable_in(folders.common_dir, folder));
  }
  return {};
}

Status guard_object_reads(git_repository& repo, const fsys::path& folder) {
  fsys::path objects = fsys::path(git_repository_commondir(&repo)) / "objects";
  git_odb* raw = nullptr;
  if (git_odb_new(&raw) != 0) return fail(last_error("could not make an object database"));
  Owned<git_odb, git_odb_free> odb(raw);
  TRY(add_object_folder(*odb, objects, false, folder));
  // Alternate object folders, and theirs in turn, each read through the same check.
  std::vector<std::pair<fsys::path, int>> pending{{objects, 0}};
  while (!pending.empty()) {
    auto [from, depth] = pending.back();
    pending.pop_back();
    if (depth >= kMaxAlternateDepth) continue;
    fsys::path list = from / "info/alternates";
    struct stat info {};
    if (::stat(list.c_str(), &info) != 0) continue;
    if (open_may_block(info.st_mode)) return fail(unreadable_file_text(shown(list, folder)));
    auto text = fs::read_regular_file(list, fs::Follow::Yes, 1024 * 1024);
    if (!text) continue;
    for (std::size_t start = 0; start < text->size();) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(start, end - start);
      start = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      fsys::path alternate = relative_to(from, line);
      if (!is_folder(alternate)) continue;
      TRY(add_object_folder(*odb, alternate, true, folder));
      pending.push_back({alternate, depth + 1});
    }
  }
  if (git_repository_set_odb(&repo, odb.get()) != 0) return fail(last_error("could not use the object database"));
  // The last commit and its tree are read by nearly every command, often where a failure
  // reads as "no commit yet": a refusal there is said now.
  git_oid head;
  if (git_reference_name_to_id(&head, &repo, "HEAD") != 0) return {};
  git_commit* commit = nullptr;
  if (git_commit_lookup(&commit, &repo, &head) != 0) return refused_read();
  CommitPtr owned(commit);
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, commit) != 0) return refused_read();
  TreePtr released(tree);
  return {};
}

Status refuse_unreadable_configured_files(git_repository& repo, const fsys::path& folder) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, &repo) != 0) return {};
  ConfigPtr config(raw);
  // The attributes file is read to filter a file that is hashed or written, the excludes file
  // by every walk of the work tree that libgit2 makes.
  for (auto [key, name] : {std::pair{"core.attributesfile", "attributes"}, std::pair{"core.excludesfile", "ignore"}}) {
    std::string file = configured_rule_file(*config, key, name);
    struct stat info {};
    if (!file.empty() && ::stat(file.c_str(), &info) == 0 && open_may_block(info.st_mode)) {
      return fail(unreadable_file_text(shown(file, folder)));
    }
  }
  return {};
}

Status refuse_unreadable_rules_on_path(const fsys::path& root, std::string_view rel_path) {
  auto top = fs::open_directory(root);
  if (!top) return {};
  OwnedFd dir = std::move(*top);
  TRY(refuse_unreadable_rules_in("", [&](const char* name) { return mode_at(dir.get(), name); }));
  for (std::size_t start = 0, slash; (slash = rel_path.find('/', start)) != std::string_view::npos; start = slash + 1) {
    auto child = fs::open_directory_beneath(dir.get(), rel_path.substr(start, slash - start));
    if (!child) return {};  // a folder missing, or a link on the way: libgit2 reads nothing beyond
    dir = std::move(*child);
    TRY(refuse_unreadable_rules_in(rel_path.substr(0, slash), [&](const char* name) { return mode_at(dir.get(), name); }));
  }
  return {};
}

}  // namespace sorvane::git
