// Capability-style file access: a folder is opened once, and every later name is resolved
// beneath its handle without following a link or leaving it. Every descriptor is close-on-exec.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/owned_fd.h"
#include "base/result.h"

namespace sorvane::fs {

/// A failed system call: its errno, described by the system (or by us for our own checks).
struct SysError {
  int code = 0;
  const char* text = nullptr;  // a static description that overrides the system's
  /// The reason as a sentence fragment, such as "No such file or directory".
  std::string message() const;
  bool is(int errno_value) const { return code == errno_value; }
  /// Whether this is our refusal of an entry that is not a regular file (kNotRegularFile).
  bool is_not_regular_file() const;
};

template <class T>
using SysResult = Result<T, SysError>;
using SysStatus = Result<void, SysError>;

/// The error of an entry that had to be a regular file and is something else (folder, FIFO,
/// device, socket); the file is never read or written.
inline constexpr const char* kNotRegularFile = "not a regular file";

/// Opens an absolute folder path as a folder handle. The last component must not be a
/// symbolic link.
SysResult<OwnedFd> open_directory(const std::filesystem::path& path);

/// Opens `relative` (one or more "/"-separated plain components) beneath `dir`, refusing any
/// symbolic link on the way and any "..", root or escape. `flags` are open(2) flags; O_CLOEXEC
/// and O_NOFOLLOW are always added.
SysResult<OwnedFd> open_beneath(int dir, std::string_view relative, int flags, mode_t mode = 0);

/// Opens a folder beneath `dir` as a folder handle.
SysResult<OwnedFd> open_directory_beneath(int dir, std::string_view relative);

/// How a regular file is opened.
enum class FileAccess {
  Read,       // read only; must exist
  Update,     // read and write; must exist; content kept
  Replace,    // read and write; created when missing, emptied when present
  CreateNew,  // read and write; must not exist (EEXIST otherwise)
  Open,       // read and write; created when missing, content kept
  Append,     // write at the end; created when missing
};

/// Opens a regular file beneath `dir`. The open never blocks (FIFOs and devices are refused
/// with kNotRegularFile before anything is read, written or truncated).
SysResult<OwnedFd> open_file_beneath(int dir, std::string_view relative, FileAccess access,
                                     mode_t mode = 0666);

/// Creates one folder beneath `dir` (EEXIST when anything exists at the name).
SysStatus make_directory_beneath(int dir, std::string_view relative, mode_t mode = 0777);
/// Creates a folder and any missing parents beneath `dir`; an existing folder is fine.
SysStatus make_directories_beneath(int dir, std::string_view relative, mode_t mode = 0777);

/// Whether a rename may replace an existing entry at the new name.
enum class RenameMode { NoReplace, Replace };

/// Renames one entry (`from_name` in `from_dir`) to `to_name` in `to_dir`; names are single
/// components. With NoReplace an existing target fails with EEXIST.
SysStatus rename_entry(int from_dir, std::string_view from_name, int to_dir, std::string_view to_name,
                       RenameMode mode);

/// Whether a stat follows a symbolic link at the final name.
enum class Follow { No, Yes };

/// Metadata of `relative` beneath `dir`; links on the way are refused, the final one is
/// followed only with Follow::Yes.
SysResult<struct stat> stat_beneath(int dir, std::string_view relative, Follow follow);

/// Opens the file at `path` for reading without ever waiting on it: the open does not block
/// (a FIFO with no writer, a device), and anything but a regular file is refused with
/// kNotRegularFile before a byte is read. Every file the program reads by path goes through
/// this (or open_file_beneath), so no path that a user or another program can plant holds a
/// thread. With Follow::No a symbolic link at the final name is refused (ELOOP).
SysResult<OwnedFd> open_regular_file(const std::filesystem::path& path, Follow follow);

/// open_regular_file, then read_all with `limit`.
SysResult<std::string> read_regular_file(const std::filesystem::path& path, Follow follow,
                                         std::optional<std::uint64_t> limit);

/// A path that names the open file `fd` itself ("/proc/self/fd/N"), for a library that only
/// takes a path: it reaches the file already checked, whatever has since been put at its name.
std::string descriptor_path(int fd);

/// Metadata of an open descriptor.
SysResult<struct stat> stat_fd(int fd);

/// Flushes a file's or a folder's data through to the storage device.
SysStatus sync(int fd);

/// Writes every byte at the current offset, retrying short writes and interrupts.
SysStatus write_all(int fd, std::string_view bytes);

/// Reads from the current offset to the end. With `limit`, more than `limit` bytes fail with
/// EFBIG after reading at most `limit + 1`: a file that grows while it is read is never read
/// past the limit.
SysResult<std::string> read_all(int fd, std::optional<std::uint64_t> limit = std::nullopt);

/// Creates a new temporary file of our naming (see is_temporary_name) in `dir` with `mode`,
/// never replacing anything; answers its name and handle (read and write).
SysResult<std::pair<std::string, OwnedFd>> create_temporary_file(int dir, mode_t mode);

/// Which step of an atomic write failed.
struct AtomicWriteError {
  enum class Step { Write, Flush } step;
  SysError error;
};

/// Writes `bytes` to `name` in `dir` so that a crash or a full disk leaves either the old
/// content or the new: a temporary file beside it is written and flushed, renamed over the
/// name, and the folder flushed. `mode` is the new file's permission bits. Answers the new
/// file, open for reading and writing.
Result<OwnedFd, AtomicWriteError> replace_file_atomically(int dir, std::string_view name, std::string_view bytes,
                                                          mode_t mode = 0666);

/// A file created under the first free name of a list, with its handle.
struct CreatedFile {
  std::string name;
  OwnedFd file;
};

/// Which step of creating a new file failed, and at which name.
struct CreateFileError {
  /// `FlushFolder`: the file is in place under `name`; only flushing the folder failed, so its
  /// new entry may not survive a crash of the system.
  enum class Step { Create, Write, Flush, FlushFolder } step;
  SysError error;
  std::string name;  // the name being created (the first candidate before one was tried)
};

/// Creates a new file holding `bytes` under the first of `names` that is free, never
/// replacing anything: the bytes are written and flushed to a temporary file, which is then
/// renamed without replacing to each name in turn. A crash or a full disk leaves no partial
/// file under any of the names. When every name is taken the error is EEXIST.
Result<CreatedFile, CreateFileError> create_file_atomically(int dir, std::span<const std::string> names,
                                                            std::string_view bytes, mode_t mode = 0666);

/// Whether `name` is one of our temporary files (".sorvane-" sixteen hex digits ".tmp").
bool is_temporary_name(std::string_view name);

/// What kind of entry a listing saw, without following links.
enum class EntryKind { File, Directory, Symlink, Other };

/// One entry of a folder listing.
struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;    // only with ListDetail::Stat
  std::int64_t mtime = 0;    // seconds since 1970, only with ListDetail::Stat
};

/// How much a listing learns of each entry: its kind only (from the listing itself where the
/// file system tells it), or also size and modification time.
enum class ListDetail { Kind, Stat };

/// Lists `dir` (without "." and ".."). Entries that vanish or cannot be inspected while
/// listing are skipped.
SysResult<std::vector<DirEntry>> list_directory(int dir, ListDetail detail);

/// Removes temporary files that interrupted saves left in `dir`: regular files of our own
/// naming last written more than a minute ago. A link of that name is removed itself, never
/// followed. `listing` is the folder's listing, when the caller has one already.
void remove_stale_temporaries(int dir);
void remove_stale_temporaries(int dir, std::span<const DirEntry> listing);

namespace detail {
/// Tests switch between openat2 and the component-by-component walk of older kernels.
void use_openat2(bool enabled);
}  // namespace detail

/// Raises the soft limit of open descriptors to the hard limit, once at start.
void raise_open_file_limit();

/// Ignores SIGXFSZ for the process, so that a file-size limit (`ulimit -f`) fails the one
/// write that passes it with EFBIG instead of ending the program.
void ignore_file_size_signal();

}  // namespace sorvane::fs
