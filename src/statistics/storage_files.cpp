#include "statistics/storage_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace sorvane::statistics {
namespace {

StatisticsError io_error(const char* operation, int error) {
  return StatisticsError::io(operation, std::generic_category().message(error));
}
StatisticsError unsafe() { return StatisticsError::of(StatisticsErrorCode::UnsafeStorageEntry); }

bool is_link_or_folder(const struct stat& st) { return S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode); }

// The entry's own metadata, never a link's target. Answers 0 or the errno.
int inspect(int dir, const char* name, struct stat& st) {
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace

const char* slot_file_name(GenerationSlot slot) { return slot == GenerationSlot::A ? kSlotAFile : kSlotBFile; }

GenerationSlot slot_after(std::optional<GenerationSlot> active) {
  return active == GenerationSlot::A ? GenerationSlot::B : GenerationSlot::A;
}

Result<StorageFolder, StatisticsError> StorageFolder::open(const std::filesystem::path& path,
                                                           StorageFaultHook faults) {
  auto injected = [&](const char* operation) { return faults ? faults(operation) : 0; };
  struct stat st{};
  int error = injected(storage_op::kInspectDirectory);
  if (!error && ::lstat(path.c_str(), &st) != 0) error = errno;
  if (error == ENOENT) {
    std::error_code created;
    if (int e = injected(storage_op::kCreateDirectory)) created.assign(e, std::generic_category());
    if (!created) std::filesystem::create_directories(path, created);
    if (created) return fail(StatisticsError::io(storage_op::kCreateDirectory, created.message()));
    error = injected(storage_op::kInspectDirectory);
    if (!error && ::lstat(path.c_str(), &st) != 0) error = errno;
  }
  if (error) return fail(io_error(storage_op::kInspectDirectory, error));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return fail(unsafe());
  OwnedFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return fail(errno == ELOOP || errno == ENOTDIR ? unsafe() : io_error(storage_op::kInspectDirectory, errno));
  // The folder we opened must be the one we inspected, not something swapped in between.
  struct stat opened{};
  if (::fstat(dir.get(), &opened) != 0) return fail(io_error(storage_op::kInspectDirectory, errno));
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return fail(unsafe());
  return StorageFolder(std::move(dir), std::move(faults));
}

Result<void, StatisticsError> StorageFolder::check_storage_entry(const char* name) const {
  struct stat st{};
  int error = injected(storage_op::kInspectEntry);
  if (!error) error = inspect(dir_.get(), name, st);
  if (error == ENOENT) return {};
  if (error) return fail(io_error(storage_op::kInspectEntry, error));
  if (S_ISLNK(st.st_mode)) return fail(unsafe());
  return {};
}

Result<void, StatisticsError> StorageFolder::remove_storage_file(const char* name, const char* operation) const {
  struct stat st{};
  int error = injected(operation);
  if (!error) error = inspect(dir_.get(), name, st);
  if (error == ENOENT) return {};
  if (error) return fail(io_error(operation, error));
  if (is_link_or_folder(st)) return fail(unsafe());
  if (::unlinkat(dir_.get(), name, 0) != 0 && errno != ENOENT) return fail(io_error(operation, errno));
  return {};
}

Result<OwnedFd, StatisticsError> StorageFolder::take_lock() const {
  struct stat st{};
  if (inspect(dir_.get(), kLockFile, st) == 0 && is_link_or_folder(st)) return fail(unsafe());
  int error = injected(storage_op::kOpenLock);
  OwnedFd lock;
  if (!error) {
    lock.reset(::openat(dir_.get(), kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!lock) error = errno;
  }
  if (error == ELOOP) return fail(unsafe());
  if (error) return fail(io_error(storage_op::kOpenLock, error));
  error = injected(storage_op::kInspectLock);
  if (!error) error = inspect(dir_.get(), kLockFile, st);
  if (error) return fail(io_error(storage_op::kInspectLock, error));
  if (S_ISLNK(st.st_mode)) return fail(unsafe());
  struct stat opened{};
  error = injected(storage_op::kInspectOpenLock);
  if (!error && ::fstat(lock.get(), &opened) != 0) error = errno;
  if (error) return fail(io_error(storage_op::kInspectOpenLock, error));
  if (!S_ISREG(opened.st_mode)) return fail(unsafe());
  error = injected(storage_op::kLockStore);
  if (!error && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(StatisticsError::of(StatisticsErrorCode::Locked));
    error = errno;
  }
  if (error) return fail(io_error(storage_op::kLockStore, error));
  return lock;
}

SlotRead StorageFolder::read_statistics_generation(GenerationSlot slot) const {
  const char* name = slot_file_name(slot);
  SlotRead out;
  auto failed = [&](StatisticsError error) {
    out.kind = SlotRead::Kind::Failed;
    out.error = std::move(error);
    return out;
  };
  struct stat st{};
  int error = injected(storage_op::kInspectGeneration);
  if (!error) error = inspect(dir_.get(), name, st);
  if (error == ENOENT) return out;
  if (error) return failed(io_error(storage_op::kInspectGeneration, error));
  if (is_link_or_folder(st)) return failed(StatisticsError::of(StatisticsErrorCode::CorruptState));

  error = injected(storage_op::kOpenGeneration);
  OwnedFd file;
  if (!error) {
    file.reset(::openat(dir_.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) error = errno;
  }
  if (error == ELOOP) return failed(unsafe());
  if (error) return failed(io_error(storage_op::kOpenGeneration, error));
  struct stat opened{};
  error = injected(storage_op::kInspectOpenGeneration);
  if (!error && ::fstat(file.get(), &opened) != 0) error = errno;
  if (error) return failed(io_error(storage_op::kInspectOpenGeneration, error));
  if (!S_ISREG(opened.st_mode)) return failed(unsafe());

  // One byte more than allowed tells an oversized file from one of exactly the limit.
  std::string bytes(kMaxGenerationBytes + 1, '\0');
  std::size_t filled = 0;
  error = injected(storage_op::kReadGeneration);
  while (!error && filled < bytes.size()) {
    ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else if (got == 0) {
      break;
    } else {
      filled += static_cast<std::size_t>(got);
    }
  }
  if (error) return failed(io_error(storage_op::kReadGeneration, error));
  if (filled > kMaxGenerationBytes) return failed(StatisticsError::of(StatisticsErrorCode::CorruptState));
  bytes.resize(filled);

  DecodedGeneration decoded = decode_persisted_state(bytes);
  out.observed_epoch = decoded.observed_epoch;
  if (!decoded.state) return failed(std::move(decoded.state).error());
  out.kind = SlotRead::Kind::Loaded;
  out.state = std::move(*decoded.state);
  out.upgraded = decoded.upgraded;
  return out;
}

Result<WrittenGeneration, StatisticsError> StorageFolder::write_statistics_generation(const PersistedState& state,
                                                                                     GenerationSlot slot) const {
  std::string bytes = encode_persisted_state(state);
  if (bytes.size() > kMaxGenerationBytes) return fail(StatisticsError::of(StatisticsErrorCode::Serialization));
  const char* slot_name = slot_file_name(slot);
  TRY(check_storage_entry(kTemporaryFile));
  TRY(check_storage_entry(slot_name));
  TRY(remove_storage_file(kTemporaryFile, storage_op::kRemoveStale));
  int error = injected(storage_op::kCreateTemporary);
  OwnedFd temporary;
  if (!error) {
    temporary.reset(::openat(dir_.get(), kTemporaryFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!temporary) error = errno;
  }
  if (error) return fail(io_error(storage_op::kCreateTemporary, error));
  auto committed = commit_temporary_state(std::move(temporary), bytes, slot_name);
  if (!committed) (void)remove_storage_file(kTemporaryFile, storage_op::kCleanTemporary);
  return committed;
}

Result<WrittenGeneration, StatisticsError> StorageFolder::commit_temporary_state(OwnedFd temporary,
                                                                                std::string_view bytes,
                                                                                const char* slot_name) const {
  int error = injected(storage_op::kWriteTemporary);
  std::size_t written = 0;
  while (!error && written < bytes.size()) {
    ssize_t put = ::write(temporary.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno != EINTR) error = errno;
    } else {
      written += static_cast<std::size_t>(put);
    }
  }
  if (error) return fail(io_error(storage_op::kWriteTemporary, error));
  error = injected(storage_op::kFlushTemporary);
  if (!error && ::fsync(temporary.get()) != 0) error = errno;
  if (error) return fail(io_error(storage_op::kFlushTemporary, error));
  // close() may report a deferred write error on some file systems: the data is then not safe.
  if (::close(temporary.release()) != 0 && errno != EINTR) return fail(io_error(storage_op::kWriteTemporary, errno));

  // The rename replaces the old generation atomically: at every instant the slot holds either
  // the old or the new generation, never nothing. Only a folder or a link is refused here.
  struct stat st{};
  error = injected(storage_op::kReplaceInactive);
  if (!error) error = inspect(dir_.get(), slot_name, st);
  if (error && error != ENOENT) return fail(io_error(storage_op::kReplaceInactive, error));
  if (!error && is_link_or_folder(st)) return fail(unsafe());
  error = injected(storage_op::kCommitGeneration);
  if (!error && ::renameat(dir_.get(), kTemporaryFile, dir_.get(), slot_name) != 0) error = errno;
  if (error) return fail(io_error(storage_op::kCommitGeneration, error));

  WrittenGeneration out;
  error = injected(storage_op::kFlushDirectory);
  if (!error && ::fsync(dir_.get()) != 0) error = errno;
  if (error) out.durability_warning = io_error(storage_op::kFlushDirectory, error);
  return out;
}

}  // namespace sorvane::statistics
