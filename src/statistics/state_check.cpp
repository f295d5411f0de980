// The consistency rules of a stored record, applied in a fixed order: the first rule that fails
// names the error, so a record that breaks several always gets the same answer.
#include <set>

#include "statistics/persisted_state.h"

namespace sorvane::statistics {
namespace {

StatisticsError corrupt() { return StatisticsError::of(StatisticsErrorCode::CorruptState); }
StatisticsError overflow() { return StatisticsError::of(StatisticsErrorCode::ArithmeticOverflow); }

// "14" but not "014", "+14", "" or "1 4".
std::optional<std::uint64_t> canonical_decimal(const std::string& text) {
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

Result<void, StatisticsError> check_statistics_state(const PersistedState& s) {
  const LifetimeStatistics& l = s.lifetime;
  // 1. schema
  if (s.schema_version > kSchemaVersion) return fail(StatisticsError::future_schema(s.schema_version, kSchemaVersion));
  if (s.schema_version < kSchemaVersion) return fail(corrupt());
  // 2-3. counters within the page's exact range
  if (s.generation > kSafeMax || s.tracking_epoch > kSafeMax) return fail(overflow());
  for (std::uint64_t counter : {l.authored_words, l.authored_graphemes, l.qualifying_sessions, l.qualifying_days,
                                l.total_sessions, l.medium_articles_pushed, l.max_session_words,
                                l.max_session_graphemes, l.max_day_words, l.max_day_graphemes}) {
    if (counter > kSafeMax) return fail(overflow());
  }
  // 4. relations between the lifetime counters
  const std::uint64_t w = l.authored_words, g = l.authored_graphemes;
  const std::uint64_t q = w / kQualifyingWords + g / kQualifyingGraphemes;
  if (!(l.max_session_words <= w && l.max_session_graphemes <= g && l.max_day_words <= w &&
        l.max_session_words <= l.max_session_graphemes && w <= g && l.max_day_graphemes <= g &&
        l.max_day_words <= l.max_day_graphemes && l.qualifying_sessions <= q && l.total_sessions <= g &&
        l.qualifying_days <= q && l.qualifying_sessions <= l.total_sessions)) {
    return fail(corrupt());
  }
  // 5. sizes
  if (s.days.size() > static_cast<std::size_t>(kDayWindowDays) ||
      s.unlocked.size() > trophies::trophy_catalog().size() || s.recent_batch_ids.size() > kMaxRecentBatchIds) {
    return fail(corrupt());
  }
  // 6-7. exactly the catalogue's windows, each best possible within its window
  if (stored_window_keys(s) != catalog_window_keys()) return fail(corrupt());
  for (const auto& [key, best] : l.max_qualifying_days_in_window) {
    auto window = canonical_decimal(key);
    if (!window || best > *window || best > l.qualifying_days) return fail(corrupt());
  }
  // 8. the latest observed day, and nothing dated without one
  std::optional<CalendarDate> latest;
  if (s.latest_observed_day) {
    latest = read_day_key(*s.latest_observed_day);
    if (!latest) return fail(corrupt());
  } else if (!s.days.empty() || !s.unlocked.empty()) {
    return fail(corrupt());
  }
  // 9-10. the day entries
  std::uint64_t word_sum = 0, grapheme_sum = 0, qualified_count = 0;
  for (const auto& [key, day] : s.days) {
    auto date = read_day_key(key);
    if (!date || !latest) return fail(corrupt());
    std::int64_t before = day_number(*latest) - day_number(*date);
    if (before < 0 || before >= kDayWindowDays) return fail(corrupt());
    if (day.authored_words > kSafeMax || day.authored_graphemes > kSafeMax) return fail(overflow());
    if (day.authored_graphemes > l.max_day_graphemes || day.authored_words > l.max_day_words ||
        day.authored_words > day.authored_graphemes ||
        day.qualified != reaches_qualifying_threshold(day.authored_words, day.authored_graphemes)) {
      return fail(corrupt());
    }
    auto words = safe_add(word_sum, day.authored_words);
    auto graphemes = safe_add(grapheme_sum, day.authored_graphemes);
    auto count = safe_add(qualified_count, day.qualified ? 1 : 0);
    if (!words || !graphemes || !count) return fail(overflow());
    word_sum = *words;
    grapheme_sum = *graphemes;
    qualified_count = *count;
  }
  if (word_sum > w || grapheme_sum > g || qualified_count > l.qualifying_days) return fail(corrupt());
  // 11. window bests at least what the kept days show
  for (const auto& trophy : trophies::trophy_catalog()) {
    if (!trophy.window_days) continue;
    auto it = l.max_qualifying_days_in_window.find(std::to_string(*trophy.window_days));
    if (it == l.max_qualifying_days_in_window.end() ||
        it->second < max_qualifying_days_in_window(s.days, *trophy.window_days)) {
      return fail(corrupt());
    }
  }
  // 12. unlocks: known trophies, dated no later than the latest day, actually earned
  for (const auto& [id, day] : s.unlocked) {
    const trophies::TrophyDefinition* trophy = trophies::find_catalog_trophy(id);
    if (!trophy) return fail(corrupt());
    auto date = read_day_key(day);
    if (!date || !latest || day_number(*date) > day_number(*latest)) return fail(corrupt());
    if (trophy_metric_value(s, *trophy) < trophy->target) return fail(corrupt());
  }
  // 13. batch ids: canonical UUIDs, none twice
  std::set<std::string_view> seen;
  for (const auto& id : s.recent_batch_ids) {
    if (!is_canonical_uuid(id) || !seen.insert(id).second) return fail(corrupt());
  }
  return {};
}

}  // namespace sorvane::statistics
