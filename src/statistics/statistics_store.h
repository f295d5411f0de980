// The crash-safe store of the one statistics record: two alternating generations in the
// `statistics` folder, held by this process alone for as long as it runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/owned_fd.h"
#include "base/poisonable_mutex.h"
#include "statistics/day_window.h"
#include "statistics/statistics_clock.h"
#include "statistics/storage_files.h"

namespace sorvane::statistics {

/// The writing session in progress, kept in memory only.
struct WritingSession {
  std::chrono::nanoseconds last_activity{0};
  std::uint64_t words = 0;
  std::uint64_t graphemes = 0;
  bool qualified = false;
};

/// Everything the store's state lock guards.
struct StoreState {
  /// The adopted generation; none when none could be adopted (then `load_error` says why).
  std::optional<PersistedState> state;
  std::optional<StatisticsError> load_error;
  /// Set when a slot holds a newer schema: every access answers it until a replacement.
  std::optional<StatisticsError> newer_schema_error;
  std::optional<WritingSession> session;
  std::uint64_t highest_epoch = 0;
  std::uint64_t highest_generation = 0;
  /// The adopted generation was upgraded from schema 1 and not written since.
  bool needs_rewrite = false;
  std::optional<GenerationSlot> active_slot;
};

using StoreGuard = PoisonableMutex<StoreState>::Guard;

/// The opened store. Owns the folder handle and the lock file (released only when the store,
/// normally at the end of the process, goes away).
class StatisticsStore {
 public:
  StatisticsStore(StorageFolder folder, OwnedFd lock, std::unique_ptr<StatisticsClock> clock, StoreState state)
      : folder_(std::move(folder)), lock_(std::move(lock)), clock_(std::move(clock)),
        state_(std::in_place, std::move(state)) {}

  const StatisticsClock& clock() const { return *clock_; }
  const StorageFolder& folder() const { return folder_; }
  PoisonableMutex<StoreState>& state_lock() { return state_; }

 private:
  StorageFolder folder_;
  OwnedFd lock_;
  std::unique_ptr<StatisticsClock> clock_;
  PoisonableMutex<StoreState> state_;
};

/// A committed record's snapshot, and the warning when its durability could not be confirmed
/// (it is adopted and on disk, but the folder flush that makes the rename survive power loss
/// failed).
struct CommitOutcome {
  StatisticsSnapshot snapshot;
  std::optional<StatisticsError> durability_warning;
};

/// Opens the folder, takes its lock, clears an interrupted write and adopts the newest valid
/// generation (a fresh record, unwritten, when the folder is empty). A failure leaves nothing
/// open; a store whose generations failed to load opens holding that error.
Result<std::unique_ptr<StatisticsStore>, StatisticsError> open_statistics_store(
    const std::filesystem::path& folder, const StatisticsOpenOptions& options = {});

/// Takes the store's state lock (after the service lock); `poisoned` when a holder failed.
Result<StoreGuard, StatisticsError> lock_statistics_service(StatisticsStore& store);

/// The adopted record, or a copy of the error the store holds instead.
Result<PersistedState, StatisticsError> loaded_statistics_state(const StoreState& state);

/// Writes `record` with the next generation into the inactive slot and adopts it. On failure
/// nothing is adopted and the active slot's file is untouched.
Result<CommitOutcome, StatisticsError> commit_statistics_state(StatisticsStore& store, StoreState& state,
                                                               PersistedState record, CalendarDate today);

/// Replaces the stored record (in both slots) with `record` under a new tracking epoch, also
/// when the store holds an error; `fallback` is answered when the record breaks a rule. Ends
/// the writing session.
Result<StatisticsSnapshot, StatisticsError> replace_statistics_state(StatisticsStore& store, StoreState& state,
                                                                     PersistedState record,
                                                                     const StatisticsError& fallback);

}  // namespace sorvane::statistics
