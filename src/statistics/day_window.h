// The sliding 90-day window of a record, its window bests and unlocks, and the snapshot that
// every statistics command answers. Pure operations on a record the caller owns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "statistics/persisted_state.h"

namespace sorvane::statistics {

/// Progress towards one catalogue trophy.
struct AchievementProgress {
  std::string id;
  std::uint64_t current = 0;
  std::uint64_t target = 0;
  std::optional<std::string> unlocked_on;
  bool operator==(const AchievementProgress&) const = default;
};

/// What the page sees of the statistics: the answer of every statistics command and the body
/// of export and backup files.
struct StatisticsSnapshot {
  std::uint64_t schema_version = kSchemaVersion;
  std::uint64_t tracking_epoch = 0;
  bool has_been_enabled = false;
  StatisticsPreferences preferences;
  DailyStatistics today;
  LifetimeStatistics lifetime;
  std::map<std::string, DailyStatistics> recent_days;
  std::vector<AchievementProgress> achievements;
  bool operator==(const StatisticsSnapshot&) const = default;
};

/// Moves `latest_observed_day` up to today (never back) and drops day entries that left the
/// 90-day window. Fails with `corruptState` on a broken stored day, changing nothing.
Result<void, StatisticsError> advance_statistics_day(PersistedState& state, CalendarDate today);
/// Whether today's activity may get a day entry: false once the clock stands 90 or more days
/// before the latest observed day.
Result<bool, StatisticsError> today_in_day_window(const PersistedState& state, CalendarDate today);
/// Raises each window best to what the kept days show; a best never goes down.
Result<void, StatisticsError> update_window_bests(PersistedState& state);
/// Records every trophy that reached its target and is not yet unlocked, dated `today_key`.
void unlock_reached_trophies(PersistedState& state, const std::string& today_key);
StatisticsSnapshot build_statistics_snapshot(const PersistedState& state, CalendarDate today);

}  // namespace sorvane::statistics
