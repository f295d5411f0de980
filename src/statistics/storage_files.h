// The statistics folder on disk: its four entries, reading a generation and writing one so that
// a crash at any instant leaves a loadable generation behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/owned_fd.h"
#include "base/result.h"
#include "statistics/persisted_state.h"
#include "statistics/statistics_clock.h"

namespace sorvane::statistics {

/// The folder's entries; the store reads, creates or removes no others.
inline constexpr const char* kSlotAFile = "state-a.json";
inline constexpr const char* kSlotBFile = "state-b.json";
inline constexpr const char* kTemporaryFile = "write.tmp";
inline constexpr const char* kLockFile = "lock";
/// The largest encoded generation the store writes or reads.
inline constexpr std::size_t kMaxGenerationBytes = 262144;

/// The `io` operation names, one per storage step.
namespace storage_op {
inline constexpr const char* kCreateDirectory = "create statistics directory";
inline constexpr const char* kInspectDirectory = "inspect statistics directory";
inline constexpr const char* kInspectEntry = "inspect storage entry";
inline constexpr const char* kOpenLock = "open statistics lock";
inline constexpr const char* kInspectLock = "inspect statistics lock";
inline constexpr const char* kInspectOpenLock = "inspect open statistics lock";
inline constexpr const char* kLockStore = "lock statistics store";
inline constexpr const char* kRemoveInterrupted = "remove interrupted temporary state";
inline constexpr const char* kInspectGeneration = "inspect generation";
inline constexpr const char* kOpenGeneration = "open generation";
inline constexpr const char* kInspectOpenGeneration = "inspect open generation";
inline constexpr const char* kReadGeneration = "read generation";
inline constexpr const char* kRemoveStale = "remove stale temporary state";
inline constexpr const char* kCreateTemporary = "create temporary state";
inline constexpr const char* kWriteTemporary = "write temporary state";
inline constexpr const char* kFlushTemporary = "flush temporary state";
inline constexpr const char* kReplaceInactive = "replace inactive generation";
inline constexpr const char* kCommitGeneration = "commit statistics generation";
inline constexpr const char* kCleanTemporary = "clean temporary state";
/// Flushing the folder after a rename, so that the rename itself survives a power loss.
inline constexpr const char* kFlushDirectory = "flush statistics directory";
}  // namespace storage_op

enum class GenerationSlot { A, B };
const char* slot_file_name(GenerationSlot slot);
/// The slot the next write goes to: B after A, A after B or when no slot is active.
GenerationSlot slot_after(std::optional<GenerationSlot> active);

/// The outcome of reading one slot: missing, failed with an error, or loaded.
struct SlotRead {
  enum class Kind { Missing, Failed, Loaded };
  Kind kind = Kind::Missing;
  std::optional<StatisticsError> error;
  std::optional<PersistedState> state;
  bool upgraded = false;
  std::uint64_t observed_epoch = 0;
};

/// A write whose generation is in place. `durability_warning` is set when the folder could not
/// be flushed afterwards: the new generation is visible but may not survive a power loss.
struct WrittenGeneration {
  std::optional<StatisticsError> durability_warning;
};

/// The open statistics folder. Every entry is reached beneath the folder's own handle and never
/// through a link, so a folder swapped or linked elsewhere after opening is not followed.
class StorageFolder {
 public:
  /// Creates the folder (and its parents) when absent and opens it; a link or a non-folder is
  /// `unsafeStorageEntry`.
  static Result<StorageFolder, StatisticsError> open(const std::filesystem::path& path, StorageFaultHook faults);

  /// An absent entry passes; a link is `unsafeStorageEntry`.
  Result<void, StatisticsError> check_storage_entry(const char* name) const;
  /// Deletes a plain file; absent is fine; a folder or a link is `unsafeStorageEntry` and stays.
  Result<void, StatisticsError> remove_storage_file(const char* name, const char* operation) const;
  /// Opens `lock` and takes its exclusive lock without waiting (`locked` when another process
  /// holds it). The lock lasts as long as the returned handle.
  Result<OwnedFd, StatisticsError> take_lock() const;
  SlotRead read_statistics_generation(GenerationSlot slot) const;
  /// Encodes `state` and puts it into the slot: temporary file, flush, rename over the slot,
  /// flush the folder. On failure the slot's previous file is untouched.
  Result<WrittenGeneration, StatisticsError> write_statistics_generation(const PersistedState& state,
                                                                        GenerationSlot slot) const;

 private:
  StorageFolder(OwnedFd dir, StorageFaultHook faults) : dir_(std::move(dir)), faults_(std::move(faults)) {}
  Result<WrittenGeneration, StatisticsError> commit_temporary_state(OwnedFd temporary, std::string_view bytes,
                                                                    const char* slot_name) const;
  /// The errno a test injected for this step, or 0.
  int injected(const char* operation) const { return faults_ ? faults_(operation) : 0; }

  OwnedFd dir_;
  StorageFaultHook faults_;
};

}  // namespace sorvane::statistics
