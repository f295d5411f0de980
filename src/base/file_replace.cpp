#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <vector>

#include "base/capability_fs.h"

namespace sorvane::fs {
namespace {

using Step = SaveFailure::Step;

SysError last_error() { return SysError{errno}; }

Failure<SaveFailure> failed(Step step, std::string reason) { return fail(SaveFailure{step, std::move(reason)}); }

// The names of a file's extended attributes; none when the file system keeps none.
SysResult<std::set<std::string>> attribute_names(int fd) {
  std::set<std::string> names;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return names;
      return fail(last_error());
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (size < 0) return fail(last_error());
    list.resize(static_cast<std::size_t>(size));
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = list.find('\0', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) names.emplace(list.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  return fail(SysError{ERANGE});
}

SysResult<std::string> attribute_value(int fd, const std::string& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return fail(last_error());
    std::string value(static_cast<std::size_t>(size), '\0');
    size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (size < 0 && errno == ERANGE) continue;
    if (size < 0) return fail(last_error());
    value.resize(static_cast<std::size_t>(size));
    return value;
  }
  return fail(SysError{ERANGE});
}

// Gives `to` exactly the extended attributes of `from` (a POSIX ACL is one: the access ACL
// of a file is its attribute "system.posix_acl_access"). An attribute that `to` got by
// itself, such as an ACL inherited from the folder's default ACL, is removed. False when any
// attribute could not be read, set or removed.
bool copy_attributes(int from, int to) {
  auto wanted = attribute_names(from);
  auto present = attribute_names(to);
  if (!wanted || !present) return false;
  for (const auto& name : *present) {
    if (!wanted->contains(name) && ::fremovexattr(to, name.c_str()) != 0) return false;
  }
  for (const auto& name : *wanted) {
    auto value = attribute_value(from, name);
    if (!value) return false;
    // A label the system gives every new file alike (a security label) is left as it is.
    if (present->contains(name)) {
      if (auto own = attribute_value(to, name); own && *own == *value) continue;
    }
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// The outcome of trying the atomic replace: done, not possible without changing the file's
// identity (the caller writes in place), or failed.
enum class Attempt { Done, Refused, Failed };

Attempt replace_with_identity(int dir, const std::string& name, int current, const struct stat& old,
                              std::string_view bytes, OwnedFd& out, SaveFailure& failure) {
  auto created = create_temporary_file(dir, 0600);
  if (!created) {
    // A folder we may not write in: the file itself may still be writable.
    if (created.error().is(EACCES) || created.error().is(EPERM)) return Attempt::Refused;
    failure = {Step::Write, created.error().message()};
    return Attempt::Failed;
  }
  std::string temp = std::move(created->first);
  OwnedFd file = std::move(created->second);
  auto abandon = [&](Attempt attempt, Step step = Step::Write, SysError error = {}) {
    ::unlinkat(dir, temp.c_str(), 0);
    if (attempt == Attempt::Failed) failure = {step, error.message()};
    return attempt;
  };
  // Owner first (a change of owner may clear set-id bits), then attributes, then the mode,
  // which also sets an ACL's mask to the old group bits.
  if (::fchown(file.get(), old.st_uid, old.st_gid) != 0) return abandon(Attempt::Refused);
  if (!copy_attributes(current, file.get())) return abandon(Attempt::Refused);
  if (::fchmod(file.get(), old.st_mode & 07777) != 0) return abandon(Attempt::Failed, Step::Write, last_error());
  if (auto written = write_all(file.get(), bytes); !written) return abandon(Attempt::Failed, Step::Write, written.error());
  if (auto synced = sync(file.get()); !synced) return abandon(Attempt::Failed, Step::Flush, synced.error());
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return abandon(Attempt::Failed, Step::Write, last_error());
  if (auto synced = sync(dir); !synced) {
    failure = {Step::Flush, synced.error().message()};
    return Attempt::Failed;
  }
  out = std::move(file);
  return Attempt::Done;
}

SysStatus write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) return fail(SysError{EIO});
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return {};
}

// Copies the whole content of `from` (from its start, whatever its offset) into `to`.
SysStatus copy_content(int from, int to) {
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) return {};
    if (auto written = write_all_at(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)), offset);
        !written) {
      return written;
    }
    offset += n;
  }
}

// The copy of the old content kept while a file is rewritten in place.
struct KeptCopy {
  OwnedFd folder;
  OwnedFd file;
  std::string name;
  std::filesystem::path path;
};

Result<KeptCopy, std::string> keep_copy(int current, std::string_view name,
                                        const std::optional<std::filesystem::path>& copy_folder) {
  if (!copy_folder) return fail(std::string("the program's data folder is unknown"));
  std::error_code ec;
  std::filesystem::create_directories(copy_folder->parent_path(), ec);
  if (ec) return fail(SysError{ec.value()}.message());
  // Private: the copies hold the text of documents that may be readable by nobody else.
  if (::mkdir(copy_folder->c_str(), 0700) != 0 && errno != EEXIST) return fail(last_error().message());
  auto folder = open_directory(*copy_folder);
  if (!folder) return fail(folder.error().message());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    std::string copy_name = std::to_string(ms) + "-" + std::string(name);
    if (copy_name.size() > 255) {
      // Cut at a character boundary, never inside a UTF-8 sequence.
      std::size_t keep = 255;
      while (keep > 0 && (static_cast<unsigned char>(copy_name[keep]) & 0xC0) == 0x80) --keep;
      copy_name.resize(keep);
    }
    int fd = ::openat(folder->get(), copy_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(last_error().message());
    KeptCopy copy{std::move(*folder), OwnedFd(fd), copy_name, *copy_folder / copy_name};
    auto copied = copy_content(current, copy.file.get());
    if (copied) copied = sync(copy.file.get());
    if (copied) copied = sync(copy.folder.get());
    if (!copied) {
      ::unlinkat(copy.folder.get(), copy.name.c_str(), 0);
      return fail(copied.error().message());
    }
    return copy;
  }
  return fail(SysError{EEXIST}.message());
}

// Puts the kept old content back after a failed in-place write.
SysStatus restore(int current, const KeptCopy& copy, off_t old_size) {
  auto restored = copy_content(copy.file.get(), current);
  if (restored && ::ftruncate(current, old_size) != 0) restored = fail(last_error());
  if (restored) restored = sync(current);
  return restored;
}

Result<void, SaveFailure> write_in_place(int current, std::string_view name, std::string_view bytes,
                                         const std::optional<std::filesystem::path>& copy_folder) {
  auto old = stat_fd(current);
  if (!old) return failed(Step::Write, old.error().message());
  auto copy = keep_copy(current, name, copy_folder);
  if (!copy) return failed(Step::Write, "could not keep a copy of the old text: " + copy.error());
  auto forget_copy = [&] { ::unlinkat(copy->folder.get(), copy->name.c_str(), 0); };
  auto give_up = [&](Step step, const SysError& error) -> Result<void, SaveFailure> {
    if (restore(current, *copy, old->st_size)) {
      forget_copy();
      return failed(step, error.message());
    }
    return failed(step, error.message() + "; the earlier text is kept in " + copy->path.string());
  };
  auto size = static_cast<off_t>(bytes.size());
  if (size > old->st_size) {
    // Reserve the room first: a full disk then fails here, before any old byte is overwritten.
    if (::fallocate(current, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      SysError error = last_error();
      if (::ftruncate(current, old->st_size) == 0) {
        forget_copy();
        return failed(Step::Write, error.message());
      }
      return give_up(Step::Write, error);
    }
  }
  if (auto written = write_all_at(current, bytes, 0); !written) return give_up(Step::Write, written.error());
  if (::ftruncate(current, size) != 0) return give_up(Step::Write, last_error());
  if (auto synced = sync(current); !synced) return give_up(Step::Flush, synced.error());
  forget_copy();
  return {};
}

OwnedFd duplicate(int fd) { return OwnedFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

}  // namespace

Result<SavedContent, SaveFailure> save_keeping_identity(int dir, std::string_view name, int current,
                                                        std::string_view bytes,
                                                        const std::optional<std::filesystem::path>& copy_folder) {
  auto old = stat_fd(current);
  if (!old) return failed(Step::Write, old.error().message());
  std::string target(name);
  // Another link would keep the old content under its own name: only an in-place write
  // changes the file that every link names.
  if (old->st_nlink <= 1) {
    OwnedFd replaced;
    SaveFailure failure;
    switch (replace_with_identity(dir, target, current, *old, bytes, replaced, failure)) {
      case Attempt::Done: return SavedContent{std::move(replaced), SaveWay::Replaced};
      case Attempt::Failed: return fail(std::move(failure));
      case Attempt::Refused: break;
    }
  }
  // A file no name leads to any more can only be written anew under its name.
  if (old->st_nlink == 0) return failed(Step::Write, SysError{EACCES}.message());
  TRY(write_in_place(current, name, bytes, copy_folder));
  OwnedFd file = duplicate(current);
  if (!file) return failed(Step::Write, last_error().message());
  return SavedContent{std::move(file), SaveWay::InPlace};
}

}  // namespace sorvane::fs
