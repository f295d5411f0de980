#include "statistics/day_window.h"

#include <algorithm>

namespace sorvane::statistics {

Result<void, StatisticsError> advance_statistics_day(PersistedState& state, CalendarDate today) {
  if (!state.latest_observed_day && state.days.empty()) return {};
  CalendarDate latest = today;
  if (state.latest_observed_day) {
    auto stored = TRY(parse_statistics_day_key(*state.latest_observed_day));
    // The window never moves back when the system clock does.
    if (day_number(stored) > day_number(today)) latest = stored;
  }
  state.latest_observed_day = statistics_day_key(latest);
  const std::int64_t last = day_number(latest);
  std::erase_if(state.days, [&](const auto& entry) {
    auto date = read_day_key(entry.first);
    if (!date) return true;
    std::int64_t before = last - day_number(*date);
    return before < 0 || before >= kDayWindowDays;
  });
  return {};
}

Result<bool, StatisticsError> today_in_day_window(const PersistedState& state, CalendarDate today) {
  if (!state.latest_observed_day) return true;
  auto latest = TRY(parse_statistics_day_key(*state.latest_observed_day));
  return day_number(latest) - day_number(today) < kDayWindowDays;
}

Result<void, StatisticsError> update_window_bests(PersistedState& state) {
  auto& bests = state.lifetime.max_qualifying_days_in_window;
  for (const auto& trophy : trophies::trophy_catalog()) {
    if (!trophy.window_days) continue;
    auto it = bests.find(std::to_string(*trophy.window_days));
    if (it == bests.end()) return fail(StatisticsError::of(StatisticsErrorCode::CorruptState));
    it->second = std::max(it->second, max_qualifying_days_in_window(state.days, *trophy.window_days));
  }
  return {};
}

void unlock_reached_trophies(PersistedState& state, const std::string& today_key) {
  std::vector<const std::string*> reached;
  for (const auto& trophy : trophies::trophy_catalog()) {
    if (!state.unlocked.contains(trophy.id) && trophy_metric_value(state, trophy) >= trophy.target) {
      reached.push_back(&trophy.id);
    }
  }
  for (const std::string* id : reached) state.unlocked.emplace(*id, today_key);
}

StatisticsSnapshot build_statistics_snapshot(const PersistedState& state, CalendarDate today) {
  StatisticsSnapshot out;
  out.tracking_epoch = state.tracking_epoch;
  out.has_been_enabled = state.has_been_enabled;
  out.preferences = state.preferences;
  if (auto it = state.days.find(statistics_day_key(today)); it != state.days.end()) out.today = it->second;
  out.lifetime = state.lifetime;
  out.recent_days = state.days;
  const auto& catalog = trophies::trophy_catalog();
  out.achievements.reserve(catalog.size());
  for (const auto& trophy : catalog) {
    AchievementProgress progress;
    progress.id = trophy.id;
    progress.current = std::min(trophy_metric_value(state, trophy), trophy.target);
    progress.target = trophy.target;
    if (auto it = state.unlocked.find(trophy.id); it != state.unlocked.end()) progress.unlocked_on = it->second;
    out.achievements.push_back(std::move(progress));
  }
  return out;
}

}  // namespace sorvane::statistics
