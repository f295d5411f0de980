#include "git/conflicts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/capability_fs.h"
#include "base/quoted_input.h"
#include "base/selected_path.h"
#include "base/utf8.h"
#include "git/git_texts.h"
#include "git/repository_access.h"
#include "git/unreadable_files.h"
#include "git/work_tree.h"

namespace sorvane::git {

namespace {

using ConflictIteratorPtr = Owned<git_index_conflict_iterator, git_index_conflict_iterator_free>;

// One conflict's three index entries, copied out of the index that held them.
struct ConflictEntries {
  std::optional<git_index_entry> base, ours, theirs;
};

std::optional<git_index_entry> copied(const git_index_entry* entry) {
  if (entry == nullptr) return std::nullopt;
  git_index_entry copy = *entry;
  copy.path = nullptr;  // the path belongs to the index; callers use their own
  return copy;
}

// The first conflict whose ours, else theirs, else ancestor entry names exactly `path`.
Result<std::optional<ConflictEntries>> find_conflict(git_index& index, const std::string& path) {
  git_index_conflict_iterator* raw = nullptr;
  if (int code = git_index_conflict_iterator_new(&raw, &index); code != 0) return fail(git_error_text(code));
  ConflictIteratorPtr conflicts(raw);
  const git_index_entry *ancestor, *ours, *theirs;
  int code;
  while ((code = git_index_conflict_next(&ancestor, &ours, &theirs, conflicts.get())) == 0) {
    const git_index_entry* named = ours ? ours : theirs ? theirs : ancestor;
    if (named != nullptr && path == named->path) {
      return std::optional<ConflictEntries>(ConflictEntries{copied(ancestor), copied(ours), copied(theirs)});
    }
  }
  if (code != GIT_ITEROVER) return fail(git_error_text(code));
  return std::optional<ConflictEntries>();
}

Result<IndexPtr> repository_index(git_repository& repo) {
  git_index* raw = nullptr;
  if (int code = git_repository_index(&raw, &repo); code != 0) return fail(git_error_text(code));
  return IndexPtr(raw);
}

bool is_file_mode(std::uint32_t mode) {
  return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
}

// A side's kind and, for text, its text. A link or a submodule is no file to show.
Result<std::pair<SideKind, std::optional<std::string>>> read_side(git_repository& repo,
                                                                  const std::optional<git_index_entry>& entry) {
  using Side = std::pair<SideKind, std::optional<std::string>>;
  if (!entry) return Side{SideKind::Absent, std::nullopt};
  if (!is_file_mode(entry->mode)) return Side{SideKind::Binary, std::nullopt};
  auto text = TRY(blob_text(repo, entry->id));
  if (!text) return Side{SideKind::Binary, std::nullopt};
  return Side{SideKind::Text, std::move(text)};
}

const char* kind_name(SideKind kind) {
  switch (kind) {
    case SideKind::Absent: return "absent";
    case SideKind::Text: return "text";
    case SideKind::Binary: return "binary";
  }
  return "absent";
}

std::string no_conflict(std::string_view path) { return quoted_input(path) + " has no conflict"; }

std::string could_not_write(std::string_view path, const std::string& error) {
  return "Could not write " + quoted_input(path) + ": " + error;
}

// The folder holding `rel_path` beneath `root`, opened without following a link.
fs::SysResult<OwnedFd> folder_of(int root, const std::string& rel_path) {
  auto slash = rel_path.rfind('/');
  if (slash == std::string::npos) {
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(fs::SysError{errno});
    return OwnedFd(fd);
  }
  return fs::open_directory_beneath(root, rel_path.substr(0, slash));
}

// The folders on the way to `rel_path` beneath `root` that do not exist yet, outermost first.
std::vector<std::string> missing_folders(int root, const std::string& rel_path) {
  std::vector<std::string> missing;
  for (auto slash = rel_path.find('/'); slash != std::string::npos; slash = rel_path.find('/', slash + 1)) {
    std::string folder = rel_path.substr(0, slash);
    if (!missing.empty() || !fs::stat_beneath(root, folder, fs::Follow::No)) missing.push_back(std::move(folder));
  }
  return missing;
}

// Removes the folders a failed write made (innermost first), as long as they are still empty.
void remove_made_folders(int root, const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    auto slash = it->rfind('/');
    OwnedFd parent;
    if (slash != std::string::npos) {
      auto opened = fs::open_directory_beneath(root, it->substr(0, slash));
      if (!opened) return;
      parent = std::move(*opened);
    }
    std::string name = slash == std::string::npos ? *it : it->substr(slash + 1);
    if (::unlinkat(parent ? parent.get() : root, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return;
  }
}

std::string final_name(const std::string& rel_path) {
  auto slash = rel_path.rfind('/');
  return slash == std::string::npos ? rel_path : rel_path.substr(slash + 1);
}

// `bytes` as a checkout writes them into the work tree at `rel_path`: line ends converted as
// core.autocrlf and the attributes ask (git checkout --ours and --theirs do the same).
Result<std::string> work_tree_form(git_repository& repo, const std::string& rel_path, std::string_view bytes) {
  git_filter_list* raw = nullptr;
  if (int code =
          git_filter_list_load(&raw, &repo, nullptr, rel_path.c_str(), GIT_FILTER_TO_WORKTREE, GIT_FILTER_DEFAULT);
      code != 0) {
    return fail(git_error_text(code));
  }
  if (raw == nullptr) return std::string(bytes);
  Owned<git_filter_list, git_filter_list_free> filters(raw);
  git_buf out = GIT_BUF_INIT;
  if (int code = git_filter_list_apply_to_buffer(&out, filters.get(), bytes.data(), bytes.size()); code != 0) {
    git_buf_dispose(&out);
    return fail(git_error_text(code));
  }
  std::string text(out.ptr, out.size);
  git_buf_dispose(&out);
  return text;
}

// Replaces the file at `rel_path` beneath the open folder with `bytes`: written beside it,
// flushed and renamed over the name, so a full disk leaves the conflicted file as it was and a
// link at the name is replaced rather than written through.
// Answers what the written file's stat data is, for its index entry.
Result<struct stat> write_beneath(const std::filesystem::path& root, const std::string& rel_path,
                                  std::string_view shown_path, std::string_view bytes, bool executable) {
  auto dir = TRY(open_selected_directory(root.string()));
  // A write that fails takes back the folders it made: nothing of it is left in the folder.
  auto made = missing_folders(dir.get(), rel_path);
  auto undo = [&](const std::string& error) {
    remove_made_folders(dir.get(), made);
    return fail(could_not_write(shown_path, error));
  };
  if (!made.empty()) {
    if (auto created = fs::make_directories_beneath(dir.get(), made.back()); !created) {
      return undo(created.error().message());
    }
  }
  auto folder = folder_of(dir.get(), rel_path);
  if (!folder) return undo(folder.error().message());
  std::string name = final_name(rel_path);
  mode_t mode = executable ? 0755 : 0644;
  if (auto st = fs::stat_beneath(folder->get(), name, fs::Follow::No); st && S_ISREG(st->st_mode)) {
    mode = st->st_mode & 07777;
    if (executable) mode |= 0111;
  }
  auto written = fs::replace_file_atomically(folder->get(), name, bytes, mode);
  if (!written) return undo(written.error().error.message());
  auto st = fs::stat_fd(written->get());
  if (!st) return fail(could_not_write(shown_path, st.error().message()));
  return *st;
}

// Stages `bytes` at `rel_path` from memory, which settles the path's conflict: the index never
// reads the work tree, so a link swapped in after the write cannot smuggle another file in.
// The entry takes the stat data of the file just written (`written`), as git add gives it:
// without it, a work-tree file whose size differs from the blob's (CRLF line ends) would
// read as changed.
Status stage_bytes(git_repository& repo, const std::string& rel_path, std::string_view bytes, std::uint32_t mode,
                   const struct stat& written) {
  auto index = TRY(repository_index(repo));
  git_index_entry entry{};
  entry.path = rel_path.c_str();
  entry.mode = mode;
  if (int code = git_index_add_from_buffer(index.get(), &entry, bytes.data(), bytes.size()); code != 0) {
    return fail(git_error_text(code));
  }
  if (const git_index_entry* staged = git_index_get_bypath(index.get(), rel_path.c_str(), 0)) {
    git_index_entry with_stat = *staged;
    auto index_time = [](const struct timespec& time) {
      return git_index_time{static_cast<std::int32_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
    };
    with_stat.ctime = index_time(written.st_ctim);
    with_stat.mtime = index_time(written.st_mtim);
    with_stat.dev = static_cast<std::uint32_t>(written.st_dev);
    with_stat.ino = static_cast<std::uint32_t>(written.st_ino);
    with_stat.uid = written.st_uid;
    with_stat.gid = written.st_gid;
    with_stat.file_size = static_cast<std::uint32_t>(written.st_size);
    if (int code = git_index_add(index.get(), &with_stat); code != 0) return fail(git_error_text(code));
  }
  if (int code = git_index_write(index.get()); code != 0) return fail(git_error_text(code));
  return {};
}

std::string not_text_conflict(std::string_view path) {
  return quoted_input(path) + " isn't a text file on both sides; keep your version or theirs whole";
}

// The repository at a folder and the conflict at one path of its index (none when the path has
// none); the index itself is let go, as writing the decision opens it afresh.
struct ConflictAt {
  RepositoryPtr repo;
  std::string rel_path;
  std::optional<ConflictEntries> entries;
};

Result<ConflictAt> conflict_at(const std::filesystem::path& root, std::string_view path) {
  auto repo = TRY(open_repository(root));
  auto rel_path = TRY(checked_rel_path(path));
  auto index = TRY(repository_index(*repo));
  auto found = TRY(find_conflict(*index, rel_path));
  return ConflictAt{std::move(repo), std::move(rel_path), std::move(found)};
}

// The conflict a decision settles: only while a merge is open, and only at a path it left in
// conflict. Anything else would write and stage a file the merge never asked about.
Result<ConflictAt> conflict_to_resolve(const std::filesystem::path& root, std::string_view path) {
  auto found = TRY(conflict_at(root, path));
  if (git_repository_state(found.repo.get()) != GIT_REPOSITORY_STATE_MERGE) return fail(std::string(kNoMergeToResolve));
  if (!found.entries) return fail(no_conflict(path));
  // Without a work tree the file would be written into the git folder itself.
  TRY(require_work_tree(*found.repo));
  // The decision is written as a checkout writes it, filtered by the attribute files on its way.
  TRY(refuse_unreadable_rules_on_path(root, found.rel_path));
  return found;
}

}  // namespace

OrderedJson to_json(const ConflictVersions& versions) {
  auto text = [](const std::optional<std::string>& value) { return value ? OrderedJson(*value) : OrderedJson(nullptr); };
  OrderedJson out = OrderedJson::object();
  out["base"] = text(versions.base);
  out["ours"] = text(versions.ours);
  out["theirs"] = text(versions.theirs);
  OrderedJson kinds = OrderedJson::object();
  kinds["base"] = kind_name(versions.base_kind);
  kinds["ours"] = kind_name(versions.ours_kind);
  kinds["theirs"] = kind_name(versions.theirs_kind);
  out["kinds"] = std::move(kinds);
  return out;
}

std::optional<KeptSide> parse_kept_side(std::string_view text) {
  if (text == "ours") return KeptSide::Ours;
  if (text == "theirs") return KeptSide::Theirs;
  return std::nullopt;
}

Result<ConflictVersions> conflict_versions(const std::filesystem::path& root, std::string_view path) {
  auto found = TRY(conflict_at(root, path));
  if (!found.entries) return fail(no_conflict(path));
  const ConflictEntries& entries = *found.entries;
  ConflictVersions versions;
  for (auto [entry, text, kind] : {std::tuple{&entries.base, &versions.base, &versions.base_kind},
                                   std::tuple{&entries.ours, &versions.ours, &versions.ours_kind},
                                   std::tuple{&entries.theirs, &versions.theirs, &versions.theirs_kind}}) {
    auto side = TRY(read_side(*found.repo, *entry));
    *kind = side.first;
    *text = std::move(side.second);
  }
  return versions;
}

Status resolve_with_content(const std::filesystem::path& root, std::string_view path, std::string_view content) {
  auto found = TRY(conflict_to_resolve(root, path));
  const ConflictEntries& entries = found.entries.value();
  // Text over a binary or over-large side would destroy bytes the resolver never showed.
  for (const auto* entry : {&entries.base, &entries.ours, &entries.theirs}) {
    auto side = TRY(read_side(*found.repo, *entry));
    if (side.first == SideKind::Binary) return fail(not_text_conflict(path));
  }
  std::uint32_t mode = GIT_FILEMODE_BLOB;
  const auto& kept = entries.ours ? entries.ours : entries.theirs;
  if (kept && kept->mode == GIT_FILEMODE_BLOB_EXECUTABLE) mode = GIT_FILEMODE_BLOB_EXECUTABLE;
  const std::string& rel_path = found.rel_path;
  // The page edits the text as the repository holds it; the work tree gets it as git writes it.
  auto on_disk = TRY(work_tree_form(*found.repo, rel_path, content));
  auto written = TRY(write_beneath(root, rel_path, path, on_disk, mode == GIT_FILEMODE_BLOB_EXECUTABLE));
  return stage_bytes(*found.repo, rel_path, content, mode, written);
}

Status resolve_with_side(const std::filesystem::path& root, std::string_view path, KeptSide side) {
  auto found = TRY(conflict_to_resolve(root, path));
  const auto& entry = side == KeptSide::Ours ? found.entries->ours : found.entries->theirs;
  git_repository& repo = *found.repo;
  const std::string& rel_path = found.rel_path;

  if (!entry) {
    // That side deleted the file: so does the decision.
    auto dir = TRY(open_selected_directory(root.string()));
    auto parent = folder_of(dir.get(), rel_path);
    if (parent) {
      std::string name = final_name(rel_path);
      auto st = fs::stat_beneath(parent->get(), name, fs::Follow::No);
      if (st && !S_ISDIR(st->st_mode) && ::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return fail("Could not delete " + quoted_input(path) + ": " + fs::SysError{errno}.message());
      }
    }
    auto staged = TRY(repository_index(repo));
    if (int code = git_index_remove_bypath(staged.get(), rel_path.c_str()); code != 0) return fail(git_error_text(code));
    if (int code = git_index_write(staged.get()); code != 0) return fail(git_error_text(code));
    return {};
  }
  if (!is_file_mode(entry->mode)) {
    return fail(quoted_input(path) + " is not a file on that side, so Sorvane can't keep it");
  }
  git_blob* raw = nullptr;
  if (int code = git_blob_lookup(&raw, &repo, &entry->id); code != 0) return fail(git_error_text(code));
  BlobPtr blob(raw);
  std::string_view bytes(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                         static_cast<std::size_t>(git_blob_rawsize(blob.get())));
  bool executable = entry->mode == GIT_FILEMODE_BLOB_EXECUTABLE;
  auto on_disk = TRY(work_tree_form(repo, rel_path, bytes));
  auto written = TRY(write_beneath(root, rel_path, path, on_disk, executable));
  return stage_bytes(repo, rel_path, bytes, entry->mode, written);
}

}  // namespace sorvane::git
