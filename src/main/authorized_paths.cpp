#include "main/authorized_paths.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "base/quoted_input.h"
#include "base/file_replace.h"
#include "base/utf8.h"
#include "git/trash_exclude.h"
#include "library/folder_files.h"
#include "library/trash.h"

namespace sorvane {
namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

Result<OwnedFd> duplicate(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(fs::SysError{errno}.message());
  return OwnedFd(copy);
}

bool has_extension(std::string_view name) { return name.size() > 1 && name.find('.', 1) != std::string_view::npos; }

std::optional<std::filesystem::path> copy_folder(const PathResolver& paths) {
  auto data = paths.local_data_dir();
  if (!data) return std::nullopt;
  return *data / std::string(fs::kBeforeSaveFolder);
}

bool writable(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

template <class Map>
void move_entries(Map& map, const std::string& from, const std::string& to) {
  std::vector<typename Map::node_type> moved;
  for (auto it = map.begin(); it != map.end();) {
    if (selected_path_within(it->first, from)) {
      moved.push_back(map.extract(it++));
    } else {
      ++it;
    }
  }
  for (auto& node : moved) {
    std::string rest = node.key().substr(from.size());
    map.insert_or_assign(to + rest, std::move(node.mapped()));
  }
}

template <class Map>
void drop_entries(Map& map, const std::string& path) {
  std::erase_if(map, [&](const auto& entry) { return selected_path_within(entry.first, path); });
}

using SelectedFileMap = std::map<std::string, std::shared_ptr<SelectedFile>>;

// The records of the file map's keys that `picked` chooses.
template <class Pick>
std::vector<const SelectedFile*> records_of(const SelectedFileMap& files, Pick picked) {
  std::vector<const SelectedFile*> records;
  for (const auto& [key, record] : files) {
    if (picked(key)) records.push_back(record.get());
  }
  return records;
}

// Drops every key of the file map that names one of `records`, save those `kept` chooses.
template <class Keep>
void drop_spellings(SelectedFileMap& files, const std::vector<const SelectedFile*>& records, Keep kept) {
  std::erase_if(files, [&](const auto& entry) {
    return !kept(entry.first) && std::find(records.begin(), records.end(), entry.second.get()) != records.end();
  });
}

// What is at `name` beneath the file's folder now, compared with what the program last read
// or wrote there. Called with the files lock held.
Result<DiskCheck> inspect_on_disk(const SelectedFile& selected, const std::string& name) {
  auto at = fs::stat_beneath(selected.folder.get(), name, fs::Follow::No);
  if (!at && at.error().is(ENOENT)) return DiskCheck{DiskState::Missing, std::nullopt};
  if (!at) return fail(at.error().message());
  if (!selected.seen) return DiskCheck{};
  // A link, folder or FIFO put at the name is another program's doing, and not for the editor.
  if (!S_ISREG(at->st_mode)) return DiskCheck{DiskState::Changed, std::nullopt};
  auto opened = fs::open_file_beneath(selected.folder.get(), name, fs::FileAccess::Read);
  if (!opened && opened.error().is(ENOENT)) return DiskCheck{DiskState::Missing, std::nullopt};
  bool not_regular = !opened && opened.error().is_not_regular_file();
  if (!opened && (not_regular || opened.error().is(ELOOP))) {
    return DiskCheck{DiskState::Changed, std::nullopt};
  }
  if (!opened) return fail(opened.error().message());
  auto bytes = fs::read_all(opened->get(), library::kEditorFileLimit);
  if (!bytes && bytes.error().is(EFBIG)) return DiskCheck{DiskState::Changed, std::nullopt};
  if (!bytes) return fail(bytes.error().message());
  if (content_fingerprint(*bytes) == *selected.seen) return DiskCheck{};
  if (!utf8::is_valid(*bytes)) return DiskCheck{DiskState::Changed, std::nullopt};
  return DiskCheck{DiskState::Changed, std::move(*bytes)};
}

// Opens (making it when missing) the ".trash" folder beneath `parent`.
fs::SysResult<OwnedFd> open_trash_beneath(int parent) {
  if (auto made = fs::make_directories_beneath(parent, library::kTrashFolder); !made) return made.failure();
  return fs::open_directory_beneath(parent, library::kTrashFolder);
}

// Moves the other program's version at `name` into a trash: the open folder's own trash at its
// root for a file inside it (written out of git at once, so that it never shows as a change,
// whatever the save does next), else, or when that trash cannot take it, the ".trash" folder
// beside the file, `beside` its path. When the registered handle is that very file (written in
// place by the other program), the handle must not be written through any more: a new empty
// file at the name takes its place.
Result<TrashedVersion> trash_outside_version(SelectedFile& selected, const std::string& name,
                                             const std::string& beside, const library::Workspace* open_folder) {
  int folder = selected.folder.get();
  auto at = fs::stat_beneath(folder, name, fs::Follow::No);
  if (!at) return fail(at.error().message());
  auto mine = fs::stat_fd(selected.file.get());
  bool same_file = mine && mine->st_dev == at->st_dev && mine->st_ino == at->st_ino;
  std::optional<TrashedVersion> kept;
  if (open_folder != nullptr && library::folder_within(*open_folder, folder)) {
    // A root we may not write, or a file on another file system mounted inside the folder, is
    // no reason to refuse: the trash beside the file keeps its version, as it does with no
    // folder open.
    if (auto trash = open_trash_beneath(open_folder->dir.get())) {
      if (auto moved = library::move_to_trash(folder, name, trash->get())) {
        git::exclude_trash(*open_folder);
        auto in_trash = open_folder->root / library::kTrashFolder / *moved;
        kept = TrashedVersion{TrashedTo::OpenFolderTrash, in_trash.string()};
      }
    }
  }
  if (!kept) {
    auto trash = open_trash_beneath(folder);
    if (!trash) return fail(trash.error().message());
    auto moved = library::move_to_trash(folder, name, trash->get());
    if (!moved) return fail(moved.error().message());
    auto in_trash = std::filesystem::path(beside) / library::kTrashFolder / *moved;
    kept = TrashedVersion{TrashedTo::BesideFile, in_trash.string()};
  }
  if (!same_file) return *kept;
  mode_t mode = S_ISREG(at->st_mode) ? (at->st_mode & 07777) : 0666;
  auto fresh = fs::open_file_beneath(folder, name, fs::FileAccess::CreateNew, mode);
  if (!fresh) return fail(fresh.error().message());
  selected.file = std::move(*fresh);
  return *kept;
}

}  // namespace

ContentFingerprint content_fingerprint(std::string_view content) {
  ContentFingerprint digest{};
  unsigned int length = 0;
  if (!EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_sha256(), nullptr)) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

std::string with_default_extension(std::string_view path, std::string_view extension) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string out(path);
  if (!has_extension(name)) out.append(".").append(extension);
  return out;
}

Result<std::optional<PickedFile>> pick_file_to_open(Dialogs& dialogs, const FileDialog& dialog,
                                                    fs::FileAccess access) {
  auto answer = dialogs.open_file(dialog.title, dialog.start_dir, dialog.filters);
  if (!answer) return std::optional<PickedFile>();
  auto path = TRY(resolve_selected_path(*answer));
  auto handles = TRY(open_selected_file(path, access));
  // Leftovers of saves that were interrupted in this folder go when the folder is next used.
  fs::remove_stale_temporaries(handles.folder.get());
  auto too_large = [&] { return fail(quoted_input(path) + " is too large to open in the editor"); };
  auto st = fs::stat_fd(handles.file.get());
  if (!st) return fail("Failed to read file: " + st.error().message());
  if (static_cast<std::uint64_t>(st->st_size) > library::kEditorFileLimit) return too_large();
  auto content = fs::read_all(handles.file.get(), library::kEditorFileLimit);
  if (!content && content.error().is(EFBIG)) return too_large();
  if (!content) return fail("Failed to read file: " + content.error().message());
  if (!utf8::is_valid(*content)) return fail(std::string("Failed to read file: ") + kNotUtf8);
  return std::optional<PickedFile>(
      PickedFile{std::move(path), std::move(*content), std::move(handles.file), std::move(handles.folder)});
}

Result<std::optional<SavedFile>> pick_file_to_save(Dialogs& dialogs, const FileDialog& dialog,
                                                   std::string_view default_extension, std::string_view content,
                                                   const PathResolver& paths) {
  auto answer = dialogs.save_file(dialog.title, dialog.filters, dialog.file_name);
  if (!answer) return std::optional<SavedFile>();
  auto chosen = TRY(resolve_selected_path(*answer));
  std::string path = with_default_extension(chosen, default_extension);
  if (path != chosen) {
    // The dialog asked about the name the user typed, not the one we made of it.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      std::string name = split_selected_path(path).second;
      if (!dialogs.confirm("Replace file?", "\"" + name + "\" already exists. Do you want to replace it?")) {
        return std::optional<SavedFile>();
      }
    }
  }
  // An existing file is opened without emptying it: the content is swapped in whole below,
  // keeping the file's identity. A file created here goes again when the write fails.
  bool created = false;
  auto handles = open_selected_file(path, fs::FileAccess::Update);
  if (!handles) {
    handles = open_selected_file(path, fs::FileAccess::CreateNew);
    created = handles.ok();
  }
  if (!handles) handles = open_selected_file(path, fs::FileAccess::Open);
  if (!handles) return handles.failure();
  auto name = split_selected_path(path).second;
  auto written = fs::save_keeping_identity(handles->folder.get(), name, handles->file.get(), content,
                                           copy_folder(paths));
  if (!written) {
    if (created) {
      // Removed only while the name still holds the empty file this save made.
      auto at_name = fs::stat_beneath(handles->folder.get(), name, fs::Follow::No);
      auto mine = fs::stat_fd(handles->file.get());
      if (at_name && mine && at_name->st_ino == mine->st_ino && at_name->st_dev == mine->st_dev) {
        ::unlinkat(handles->folder.get(), name.c_str(), 0);
      }
    }
    const char* step =
        written.error().step == fs::SaveFailure::Step::Flush ? "Failed to flush file: " : "Failed to write file: ";
    return fail(step + written.error().reason);
  }
  return std::optional<SavedFile>(SavedFile{std::move(path), std::move(written->file), std::move(handles->folder)});
}

Result<std::string> authorize_selected_path(AuthorizedPaths& registry, const std::string& path, int file,
                                            int folder, std::optional<std::string_view> content) {
  if (!path.starts_with('/')) return fail("Selected paths must be absolute");
  auto st = fs::stat_fd(file);
  if (!st) return fail("Could not inspect selected file: " + st.error().message());
  if (!S_ISREG(st->st_mode)) return fail("Selected path is not a regular file");
  std::string key = selected_path_key(path);
  {
    auto files = registry.selected_files.lock_ignoring_poison();
    auto file_copy = duplicate(file);
    if (!file_copy) return fail("Could not retain selected file: " + file_copy.error());
    auto folder_copy = duplicate(folder);
    if (!folder_copy) return fail("Could not retain selected file: " + folder_copy.error());
    std::optional<ContentFingerprint> seen;
    if (content) seen = content_fingerprint(*content);
    SelectedFile fresh{std::move(*file_copy), std::move(*folder_copy), seen};
    // The file's record is renewed for every spelling that names it.
    auto& record = (*files)[key];
    if (record) {
      *record = std::move(fresh);
    } else {
      record = std::make_shared<SelectedFile>(std::move(fresh));
    }
  }
  auto parent = split_selected_path(key).first;
  if (!parent.empty()) {
    auto folders = registry.selected_directories.lock_ignoring_poison();
    auto folder_copy = duplicate(folder);
    if (!folder_copy) return fail("Could not retain selected directory: " + folder_copy.error());
    (*folders)[parent] = std::move(*folder_copy);
  }
  return path;
}

Result<DocRecord> retain_selected_file(AuthorizedPaths& registry, const std::string& library_path, int library,
                                       std::string_view name, int file, std::string content) {
  std::string joined = library_path;
  if (!joined.ends_with('/')) joined += '/';
  joined.append(name);
  auto registered = TRY(authorize_selected_path(registry, joined, file, library, content));
  return DocRecord{std::string(name), utf8::lossy(registered), std::move(content)};
}

void forget_selected_file(AuthorizedPaths& registry, std::string_view path) {
  std::string key = selected_path_key(path);
  auto files = registry.selected_files.lock_ignoring_poison();
  drop_spellings(*files, records_of(*files, [&](const std::string& at) { return at == key; }),
                 [](const std::string&) { return false; });
}

void move_selected_paths(AuthorizedPaths& registry, std::string_view from, std::string_view to) {
  std::string from_key = selected_path_key(from), to_key = selected_path_key(to);
  {
    auto files = registry.selected_files.lock_ignoring_poison();
    auto moved = [&](const std::string& at) { return selected_path_within(at, from_key); };
    // The other spellings of a moved file name the place it left.
    drop_spellings(*files, records_of(*files, moved), moved);
    move_entries(*files, from_key, to_key);
  }
  auto folders = registry.selected_directories.lock_ignoring_poison();
  move_entries(*folders, from_key, to_key);
}

void drop_selected_paths(AuthorizedPaths& registry, std::string_view path) {
  std::string key = selected_path_key(path);
  {
    auto files = registry.selected_files.lock_ignoring_poison();
    drop_spellings(*files, records_of(*files, [&](const std::string& at) { return selected_path_within(at, key); }),
                   [](const std::string&) { return false; });
  }
  auto folders = registry.selected_directories.lock_ignoring_poison();
  drop_entries(*folders, key);
}

Result<std::optional<TrashedVersion>> save_selected_file(AuthorizedPaths& registry, std::string_view path,
                                                         std::string_view content, const PathResolver& paths,
                                                         OutsideChange outside,
                                                         const library::Workspace* open_folder) {
  std::string key = selected_path_key(path);
  auto copies = copy_folder(paths);
  // Held for the whole save, so two saves never interleave and no registration moves under it.
  auto files = registry.selected_files.lock_ignoring_poison();
  auto entry = files->find(key);
  if (entry == files->end()) return fail("Refusing to write a path that was not selected through Sorvane");
  SelectedFile& selected = *entry->second;
  auto [parent, name] = split_selected_path(key);

  std::optional<TrashedVersion> trashed;
  if (selected.seen) {
    auto disk = inspect_on_disk(selected, name);
    if (!disk) return fail("Failed to write selected file: " + disk.error());
    if (disk->state == DiskState::Changed) {
      if (outside == OutsideChange::Refuse) return fail(std::string(kChangedOnDiskError));
      auto moved = trash_outside_version(selected, name, parent, open_folder);
      if (!moved) return fail("Could not move the other version to the trash: " + moved.error());
      trashed = std::move(*moved);
    }
  }

  auto mine = fs::stat_fd(selected.file.get());
  if (!mine) return fail("Failed to write selected file: " + mine.error().message());
  auto current = fs::stat_beneath(selected.folder.get(), name, fs::Follow::No);
  // A name that another program removed is written anew (the old handle lends its identity).
  if (!current && !current.error().is(ENOENT)) return fail("Failed to write selected file: " + current.error().message());
  bool same = !current || (current->st_dev == mine->st_dev && current->st_ino == mine->st_ino);
  if (!same || (current && !writable(selected.file.get()))) {
    // Another program put a new file at the name, or the handle cannot write: the name is
    // opened anew, which also proves that it is a regular file we may write.
    auto reopened = fs::open_file_beneath(selected.folder.get(), name, fs::FileAccess::Update);
    if (!reopened) return fail("Failed to write selected file: " + reopened.error().message());
    selected.file = std::move(*reopened);
  }
  auto written = fs::save_keeping_identity(selected.folder.get(), name, selected.file.get(), content, copies);
  if (!written) {
    const char* step = written.error().step == fs::SaveFailure::Step::Flush ? "Failed to flush selected file: "
                                                                             : "Failed to write selected file: ";
    return fail(step + written.error().reason);
  }
  selected.file = std::move(written->file);
  selected.seen = content_fingerprint(content);
  return trashed;
}

std::optional<std::filesystem::path> selected_file_within(AuthorizedPaths& registry, std::string_view path,
                                                          const library::Workspace& workspace) {
  std::string key = selected_path_key(path);
  auto files = registry.selected_files.lock_ignoring_poison();
  auto entry = files->find(key);
  if (entry == files->end()) return std::nullopt;
  auto folder = library::folder_within(workspace, entry->second->folder.get());
  if (!folder) return std::nullopt;
  return *folder / split_selected_path(key).second;
}

bool alias_selected_file(AuthorizedPaths& registry, std::string_view path, std::string_view alias) {
  std::string key = selected_path_key(path);
  std::string alias_key = selected_path_key(alias);
  if (alias_key == key) return true;
  OwnedFd folder_copy;
  {
    auto files = registry.selected_files.lock_ignoring_poison();
    auto entry = files->find(key);
    if (entry == files->end()) return false;
    auto for_map = duplicate(entry->second->folder.get());
    if (!for_map) return false;
    (*files)[alias_key] = entry->second;
    folder_copy = std::move(*for_map);
  }
  auto parent = split_selected_path(alias_key).first;
  if (!parent.empty()) {
    auto folders = registry.selected_directories.lock_ignoring_poison();
    (*folders)[parent] = std::move(folder_copy);
  }
  return true;
}

Result<DiskCheck> check_selected_file(AuthorizedPaths& registry, std::string_view path, bool adopt) {
  std::string key = selected_path_key(path);
  auto files = registry.selected_files.lock_ignoring_poison();
  auto entry = files->find(key);
  if (entry == files->end()) return fail("Refusing to read a path that was not selected through Sorvane");
  auto disk = inspect_on_disk(*entry->second, split_selected_path(key).second);
  if (!disk) return fail("Could not check the file on disk: " + disk.error());
  if (adopt && disk->state == DiskState::Changed && disk->content) entry->second->seen = content_fingerprint(*disk->content);
  return disk;
}

std::optional<OwnedFd> selected_directory(AuthorizedPaths& registry, std::string_view path) {
  auto folders = registry.selected_directories.lock_ignoring_poison();
  auto it = folders->find(selected_path_key(path));
  if (it == folders->end()) return std::nullopt;
  auto copy = duplicate(it->second.get());
  if (!copy) return std::nullopt;
  return std::move(*copy);
}

}  // namespace sorvane
