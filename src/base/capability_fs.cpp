#include "base/capability_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace sorvane::fs {
namespace {

SysError last_error() { return SysError{errno}; }

// Kernels before 5.6 (and sandboxes that filter the call) lack openat2; the first refusal
// switches every later open to the component-by-component walk.
std::atomic<bool> openat2_missing{false};

// Splits a relative path into its components. Empty components (doubled or trailing "/")
// and "." are dropped; a root or ".." makes the path unusable.
bool split_components(std::string_view relative, std::vector<std::string_view>& out) {
  if (relative.empty() || relative.front() == '/') return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view part = relative.substr(start, slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.push_back(part);
    start = slash + 1;
  }
  return true;
}

bool is_single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

SysResult<OwnedFd> walk_open(int dir, const std::vector<std::string_view>& parts, int flags, mode_t mode) {
  OwnedFd current;
  int at = dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name(parts[i]);
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(last_error());
    current.reset(fd);
    at = current.get();
  }
  std::string last(parts.empty() ? std::string_view(".") : parts.back());
  int fd = ::openat(at, last.c_str(), flags, mode);
  if (fd < 0) return fail(last_error());
  return OwnedFd(fd);
}

// The parent folder of the last component of `relative`, opened beneath `dir` (or borrowed
// when the entry lies directly in it), and that last component.
struct ParentAndName {
  OwnedFd owned;
  int fd = -1;
  std::string name;
};

SysResult<ParentAndName> open_parent(int dir, std::string_view relative) {
  std::vector<std::string_view> parts;
  if (!split_components(relative, parts) || parts.empty()) return fail(SysError{EINVAL});
  ParentAndName out;
  out.name = std::string(parts.back());
  if (parts.size() == 1) {
    out.fd = dir;
    return out;
  }
  std::string parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) parent += '/';
    parent.append(parts[i]);
  }
  out.owned = TRY(open_directory_beneath(dir, parent));
  out.fd = out.owned.get();
  return out;
}

constexpr std::string_view kTemporaryPrefix = ".sorvane-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryHexDigits = 16;
// A temporary file younger than this may belong to a save still running (in this process or
// another instance); older ones are leftovers of a save that was interrupted.
constexpr std::time_t kStaleTemporarySeconds = 60;

std::string temporary_name() {
  unsigned char random[8];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static std::atomic<unsigned long> counter{0};
    unsigned long n = counter++ ^ static_cast<unsigned long>(getpid()) << 20;
    std::memcpy(random, &n, sizeof random < sizeof n ? sizeof random : sizeof n);
  }
  std::string name(kTemporaryPrefix);
  char hex[3];
  for (unsigned char b : random) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name.append(kTemporarySuffix);
}

}  // namespace

bool SysError::is_not_regular_file() const {
  // By the text, not the pointer: the same literal can lie at several addresses (one per
  // translation unit where it is used).
  return text != nullptr && std::string_view(text) == kNotRegularFile;
}

std::string SysError::message() const {
  if (text) return text;
  if (const char* description = strerrordesc_np(code)) return description;
  return "os error " + std::to_string(code);
}

SysResult<OwnedFd> open_directory(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  return OwnedFd(fd);
}

SysResult<OwnedFd> open_beneath(int dir, std::string_view relative, int flags, mode_t mode) {
  std::vector<std::string_view> parts;
  if (relative.find('\0') != std::string_view::npos) return fail(SysError{EINVAL});
  if (!split_components(relative, parts)) return fail(SysError{EXDEV});
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (!(flags & O_CREAT)) mode = 0;
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    std::string path(relative);
    long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0) return OwnedFd(static_cast<int>(fd));
    if (errno != ENOSYS) return fail(last_error());
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  return walk_open(dir, parts, flags, mode);
}

SysResult<OwnedFd> open_directory_beneath(int dir, std::string_view relative) {
  return open_beneath(dir, relative, O_RDONLY | O_DIRECTORY);
}

SysResult<OwnedFd> open_file_beneath(int dir, std::string_view relative, FileAccess access, mode_t mode) {
  int flags = O_NONBLOCK | O_NOCTTY;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Update: flags |= O_RDWR; break;
    case FileAccess::Replace: flags |= O_RDWR | O_CREAT; break;
    case FileAccess::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case FileAccess::Open: flags |= O_RDWR | O_CREAT; break;
    case FileAccess::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  OwnedFd fd = TRY(open_beneath(dir, relative, flags, mode));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(last_error());
  if (!S_ISREG(st.st_mode)) return fail(SysError{EINVAL, kNotRegularFile});
  // Emptied only now that it is known to be a regular file.
  if (access == FileAccess::Replace && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) return fail(last_error());
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(last_error());
  return fd;
}

SysResult<OwnedFd> open_regular_file(const std::filesystem::path& path, Follow follow) {
  if (path.empty() || path.native().find('\0') != std::string::npos) return fail(SysError{ENOENT});
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (follow == Follow::No) flags |= O_NOFOLLOW;
  OwnedFd fd(::open(path.c_str(), flags));
  if (!fd) return fail(last_error());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(last_error());
  if (!S_ISREG(st.st_mode)) return fail(SysError{EINVAL, kNotRegularFile});
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(last_error());
  return fd;
}

SysResult<std::string> read_regular_file(const std::filesystem::path& path, Follow follow,
                                         std::optional<std::uint64_t> limit) {
  auto file = TRY(open_regular_file(path, follow));
  return read_all(file.get(), limit);
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

SysStatus make_directory_beneath(int dir, std::string_view relative, mode_t mode) {
  auto parent = TRY(open_parent(dir, relative));
  if (::mkdirat(parent.fd, parent.name.c_str(), mode) != 0) return fail(last_error());
  return {};
}

SysStatus make_directories_beneath(int dir, std::string_view relative, mode_t mode) {
  std::vector<std::string_view> parts;
  if (!split_components(relative, parts)) return fail(SysError{EXDEV});
  OwnedFd current;
  int at = dir;
  for (auto part : parts) {
    std::string name(part);
    if (::mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) return fail(last_error());
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(last_error());
    current.reset(fd);
    at = current.get();
  }
  return {};
}

SysStatus rename_entry(int from_dir, std::string_view from_name, int to_dir, std::string_view to_name,
                       RenameMode mode) {
  if (!is_single_name(from_name) || !is_single_name(to_name)) return fail(SysError{EINVAL});
  std::string from(from_name), to(to_name);
  if (mode == RenameMode::Replace) {
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return fail(last_error());
    return {};
  }
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(last_error());
  // The file system cannot refuse atomically; check first, then rename.
  struct stat st;
  if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(SysError{EEXIST});
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return fail(last_error());
  return {};
}

SysResult<struct stat> stat_beneath(int dir, std::string_view relative, Follow follow) {
  struct stat st;
  if (relative == ".") {
    if (::fstat(dir, &st) != 0) return fail(last_error());
    return st;
  }
  auto parent = TRY(open_parent(dir, relative));
  int flags = follow == Follow::No ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(parent.fd, parent.name.c_str(), &st, flags) != 0) return fail(last_error());
  return st;
}

SysResult<struct stat> stat_fd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(last_error());
  return st;
}

SysStatus sync(int fd) {
  if (::fsync(fd) != 0) return fail(last_error());
  return {};
}

SysStatus write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) return fail(SysError{EIO});
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

SysResult<std::string> read_all(int fd, std::optional<std::uint64_t> limit) {
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    auto hint = static_cast<std::uint64_t>(st.st_size);
    out.reserve(limit ? std::min(hint, *limit + 1) : hint);
  }
  char buffer[65536];
  for (;;) {
    std::size_t want = sizeof buffer;
    if (limit) {
      std::uint64_t room = *limit + 1 - out.size();
      if (room < want) want = static_cast<std::size_t>(room);
    }
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (limit && out.size() > *limit) return fail(SysError{EFBIG});
  }
  return out;
}

SysResult<std::pair<std::string, OwnedFd>> create_temporary_file(int dir, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = temporary_name();
    int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair<std::string, OwnedFd>(std::move(name), OwnedFd(fd));
    if (errno != EEXIST) return fail(last_error());
  }
  return fail(SysError{EEXIST});
}

Result<OwnedFd, AtomicWriteError> replace_file_atomically(int dir, std::string_view name, std::string_view bytes,
                                                          mode_t mode) {
  using Step = AtomicWriteError::Step;
  if (!is_single_name(name)) return fail(AtomicWriteError{Step::Write, SysError{EINVAL}});
  std::string target(name);
  auto created = create_temporary_file(dir, 0600);
  if (!created) return fail(AtomicWriteError{Step::Write, created.error()});
  std::string temp = std::move(created->first);
  OwnedFd file = std::move(created->second);
  auto abandon = [&](Step step, SysError error) {
    ::unlinkat(dir, temp.c_str(), 0);
    return fail(AtomicWriteError{step, error});
  };
  // Created private, then given its final bits, so that nobody reads a half-written file.
  if (::fchmod(file.get(), mode & 07777) != 0) return abandon(Step::Write, last_error());
  if (auto written = write_all(file.get(), bytes); !written) return abandon(Step::Write, written.error());
  if (auto synced = sync(file.get()); !synced) return abandon(Step::Flush, synced.error());
  if (::renameat(dir, temp.c_str(), dir, target.c_str()) != 0) return abandon(Step::Write, last_error());
  if (auto synced = sync(dir); !synced) return fail(AtomicWriteError{Step::Flush, synced.error()});
  return file;
}

Result<CreatedFile, CreateFileError> create_file_atomically(int dir, std::span<const std::string> names,
                                                            std::string_view bytes, mode_t mode) {
  using Step = CreateFileError::Step;
  std::string first = names.empty() ? std::string() : names.front();
  if (names.empty()) return fail(CreateFileError{Step::Create, SysError{EINVAL}, first});
  // Created with the final bits (the umask applies as to any new file): it only ever shows
  // under a real name once it holds every byte.
  auto created = create_temporary_file(dir, mode);
  if (!created) return fail(CreateFileError{Step::Create, created.error(), first});
  std::string temp = std::move(created->first);
  OwnedFd file = std::move(created->second);
  auto abandon = [&](Step step, SysError error, const std::string& at) {
    ::unlinkat(dir, temp.c_str(), 0);
    return fail(CreateFileError{step, error, at});
  };
  if (auto written = write_all(file.get(), bytes); !written) return abandon(Step::Write, written.error(), first);
  if (auto synced = sync(file.get()); !synced) return abandon(Step::Flush, synced.error(), first);
  for (const std::string& candidate : names) {
    auto moved = rename_entry(dir, temp, dir, candidate, RenameMode::NoReplace);
    if (!moved && moved.error().is(EEXIST)) continue;
    if (!moved) return abandon(Step::Create, moved.error(), candidate);
    if (auto synced = sync(dir); !synced) return fail(CreateFileError{Step::FlushFolder, synced.error(), candidate});
    return CreatedFile{candidate, std::move(file)};
  }
  return abandon(Step::Create, SysError{EEXIST}, first);
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryHexDigits + kTemporarySuffix.size()) return false;
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  for (char c : name.substr(kTemporaryPrefix.size(), kTemporaryHexDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void remove_stale_temporaries(int dir) {
  if (auto listing = list_directory(dir, ListDetail::Kind)) remove_stale_temporaries(dir, *listing);
}

void remove_stale_temporaries(int dir, std::span<const DirEntry> listing) {
  std::time_t now = std::time(nullptr);
  for (const DirEntry& entry : listing) {
    if (!is_temporary_name(entry.name)) continue;
    struct stat st;
    if (::fstatat(dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_mtim.tv_sec > now - kStaleTemporarySeconds) continue;
    ::unlinkat(dir, entry.name.c_str(), 0);
  }
}

SysResult<std::vector<DirEntry>> list_directory(int dir, ListDetail detail) {
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    SysError error = last_error();
    ::close(fd);
    return fail(error);
  }
  std::vector<DirEntry> out;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    DirEntry item;
    item.name = name;
    unsigned char type = entry->d_type;
    if (detail == ListDetail::Stat || type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(stream), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      item.size = static_cast<std::uint64_t>(st.st_size);
      item.mtime = st.st_mtim.tv_sec;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    item.kind = type == DT_REG   ? EntryKind::File
                : type == DT_DIR ? EntryKind::Directory
                : type == DT_LNK ? EntryKind::Symlink
                                 : EntryKind::Other;
    out.push_back(std::move(item));
  }
  ::closedir(stream);
  return out;
}

namespace detail {
void use_openat2(bool enabled) { openat2_missing.store(!enabled); }
}  // namespace detail

void raise_open_file_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace sorvane::fs
