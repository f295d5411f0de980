// The registry of paths the user selected: open handles of picked files and their folders,
// and the dialog operations through which every dialog-driven read and write goes.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/capability_fs.h"
#include "base/owned_fd.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "base/selected_path.h"
#include "library/workspace_state.h"
#include "main/app_context.h"

namespace sorvane {

/// A digest (SHA-256) of a file's bytes as the program last read or wrote them.
using ContentFingerprint = std::array<unsigned char, 32>;

/// The fingerprint of `content`.
ContentFingerprint content_fingerprint(std::string_view content);

/// A registered file: its open handle, a handle of the folder it lives in (through which a
/// save writes the file anew beneath that folder), and what the program last read from or
/// wrote to it, so a save can tell a change made by another program from its own.
struct SelectedFile {
  OwnedFd file;
  OwnedFd folder;
  std::optional<ContentFingerprint> seen;
};

/// Two maps, each under its own lock, keyed by `selected_path_key` of an absolute path: a
/// file to its one record, and a file's folder to a handle of the folder. A file reached by two
/// spellings of its path (see alias_selected_file) has both keys on one record, so either
/// spelling saves through the same handles and the same memory of the last save, and whatever
/// ends the record through one spelling ends it for all. Registering a path again replaces and
/// closes the older handles. A lock left poisoned by a failed holder is used as it stands.
/// Never hold both locks at once (files first when both are needed).
struct AuthorizedPaths {
  PoisonableMutex<std::map<std::string, std::shared_ptr<SelectedFile>>> selected_files;
  PoisonableMutex<std::map<std::string, OwnedFd>> selected_directories;
};

/// A native file dialog as its caller prepares it.
struct FileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  std::string file_name;  // proposed name of a save dialog
  std::optional<std::string> start_dir;
};

/// A file chosen in an open dialog, read whole; the caller owns and closes the handles.
struct PickedFile {
  std::string path;
  std::string content;
  OwnedFd file;
  OwnedFd folder;
};

/// A file chosen in a save dialog and written; the caller owns and closes the handles.
struct SavedFile {
  std::string path;  // with the default extension when one was added
  OwnedFd file;
  OwnedFd folder;
};

/// A library document as registered: its name, its full path and its text.
struct DocRecord {
  std::string name;
  std::string path;
  std::string content;
};

/// `path` with `.{extension}` appended when its final name has no extension (a dot after
/// its first character): notes -> notes.md, .notes -> .notes.md, notes.txt stays.
std::string with_default_extension(std::string_view path, std::string_view extension);

/// Shows the open dialog; answers none when cancelled, else the file opened beneath its folder
/// with `access` (Read or Update) and its whole text.
Result<std::optional<PickedFile>> pick_file_to_open(Dialogs& dialogs, const FileDialog& dialog,
                                                    fs::FileAccess access);

/// Shows the save dialog and writes `content` to the chosen file (with the default extension
/// when the name has none; the user is asked before a file of that added name is replaced).
/// An existing file keeps its identity and, on a failed write, its old content (as
/// save_selected_file); a file created for the save is removed again when writing it fails.
/// None when cancelled.
Result<std::optional<SavedFile>> pick_file_to_save(Dialogs& dialogs, const FileDialog& dialog,
                                                   std::string_view default_extension, std::string_view content,
                                                   const PathResolver& paths = PathResolver());

/// Registers a file and its folder with duplicates of the caller's handles; answers the path.
/// `content` is the file's text as the caller just read or wrote it; without it, a save
/// cannot tell whether another program changed the file and writes it as before.
Result<std::string> authorize_selected_path(AuthorizedPaths& registry, const std::string& path, int file,
                                            int folder, std::optional<std::string_view> content = std::nullopt);

/// Registers a document of the library (`name` beneath `library_path`) and answers its record.
Result<DocRecord> retain_selected_file(AuthorizedPaths& registry, const std::string& library_path, int library,
                                       std::string_view name, int file, std::string content);

/// Drops a file's record under every spelling and closes its handles; folders stay registered.
void forget_selected_file(AuthorizedPaths& registry, std::string_view path);

/// Moves every entry of both maps at or beneath `from` to the same place beneath `to`; the other
/// spellings of a moved file no longer name it and are dropped.
void move_selected_paths(AuthorizedPaths& registry, std::string_view from, std::string_view to);

/// Drops every entry of both maps at or beneath `path`, files under every spelling.
void drop_selected_paths(AuthorizedPaths& registry, std::string_view path);

/// Saves `content` to a registered file, keeping its identity (fs::save_keeping_identity):
/// by default a temporary file beside it takes the old file's owner, group, mode and
/// attributes and is renamed over the name; a file with other links, or in a folder we may
/// not write, is rewritten in place while a copy of its old text waits in the data folder's
/// "before-save". A full disk or a crash never leaves a truncated document without its old
/// text. When another program replaced the file at that name, the name is opened anew
/// beneath the folder rather than written through the old handle.
///
/// A file that another program changed since the program last read or wrote it is left alone
/// with kChangedOnDiskError, unless `outside` is OutsideChange::MoveToTrash: then the other
/// program's version is first moved into a trash folder: the open folder's own ".trash" at its
/// root when the file lies inside `open_folder` (however it was picked), which is then kept out
/// of the folder's repository; else, or when that trash cannot take it (a root we may not
/// write, another file system), the ".trash" folder beside the file. The caller holds the
/// open-folder lock while it passes the folder. Answers where the other version went, none
/// when nothing was moved.
enum class OutsideChange { Refuse, MoveToTrash };
/// Where a save put the other program's version it replaced: which trash, and its path there.
enum class TrashedTo { BesideFile, OpenFolderTrash };
struct TrashedVersion {
  TrashedTo trash = TrashedTo::BesideFile;
  std::string path;
};
inline constexpr std::string_view kChangedOnDiskError =
    "The file was changed by another program since it was last opened or saved; it was not overwritten";
Result<std::optional<TrashedVersion>> save_selected_file(AuthorizedPaths& registry, std::string_view path,
                                                         std::string_view content,
                                                         const PathResolver& paths = PathResolver(),
                                                         OutsideChange outside = OutsideChange::Refuse,
                                                         const library::Workspace* open_folder = nullptr);

/// Where a registered file lies inside the open folder, by its real place: its path relative
/// to the root, or none when it is not registered or lies elsewhere (see library::folder_within).
/// The caller holds the open-folder lock.
std::optional<std::filesystem::path> selected_file_within(AuthorizedPaths& registry, std::string_view path,
                                                          const library::Workspace& workspace);

/// Gives the registered file of `path` the second name `alias`, another path of the same file:
/// both keys name its one record (and the alias's folder is registered with the file's folder
/// handle). Answers false when `path` is not registered or the folder handle cannot be
/// duplicated; an earlier entry at `alias` is replaced only on success.
bool alias_selected_file(AuthorizedPaths& registry, std::string_view path, std::string_view alias);

/// How a registered file on disk compares with what the program last read from or wrote to it.
enum class DiskState { Same, Changed, Missing };

/// The answer of check_selected_file: the state and, for a changed file the editor can show
/// (a regular UTF-8 file within the editor's size limit), its text.
struct DiskCheck {
  DiskState state = DiskState::Same;
  std::optional<std::string> content;
};

/// Compares the file at a registered path with what the program last read or wrote there.
/// A file whose registration carries no fingerprint counts as the same while it exists.
/// With `adopt`, a changed file whose text is answered becomes what the program last read, so
/// that the next save writes over it (the caller shows that text instead of its own).
Result<DiskCheck> check_selected_file(AuthorizedPaths& registry, std::string_view path, bool adopt = false);

/// The answer of a registry lookup of a document folder (read and store images beside it):
/// a duplicate of the folder's handle, or none when the folder was never registered.
std::optional<OwnedFd> selected_directory(AuthorizedPaths& registry, std::string_view path);

}  // namespace sorvane
