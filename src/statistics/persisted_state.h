// The writer's statistics as one record: what is stored, how it is written and read back, and
// the rules every stored record obeys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "statistics/day_key.h"
#include "statistics/statistics_error.h"
#include "trophies/trophy_catalog.h"

namespace sorvane::statistics {

/// 2^53 - 1, the largest integer the page's numbers hold exactly; no counter passes it.
inline constexpr std::uint64_t kSafeMax = (std::uint64_t{1} << 53) - 1;
inline constexpr std::uint64_t kSchemaVersion = 2;
/// A day or a session qualifies with at least this many words or graphemes.
inline constexpr std::uint64_t kQualifyingWords = 25;
inline constexpr std::uint64_t kQualifyingGraphemes = 150;
/// The days kept per day, ending on `latest_observed_day`.
inline constexpr std::int64_t kDayWindowDays = 90;
inline constexpr std::size_t kMaxRecentBatchIds = 256;

inline bool reaches_qualifying_threshold(std::uint64_t words, std::uint64_t graphemes) {
  return words >= kQualifyingWords || graphemes >= kQualifyingGraphemes;
}

/// `a + b` when it stays within the safe maximum, else `arithmeticOverflow`.
Result<std::uint64_t, StatisticsError> safe_add(std::uint64_t a, std::uint64_t b);

struct DailyStatistics {
  std::uint64_t authored_words = 0;
  std::uint64_t authored_graphemes = 0;
  bool qualified = false;
  bool operator==(const DailyStatistics&) const = default;
};

struct StatisticsPreferences {
  bool enabled = false;
  bool notifications_enabled = false;
  bool operator==(const StatisticsPreferences&) const = default;
};

struct LifetimeStatistics {
  std::uint64_t authored_words = 0;
  std::uint64_t authored_graphemes = 0;
  std::uint64_t qualifying_sessions = 0;
  std::uint64_t qualifying_days = 0;
  std::uint64_t total_sessions = 0;
  std::uint64_t medium_articles_pushed = 0;
  std::uint64_t max_session_words = 0;
  std::uint64_t max_session_graphemes = 0;
  std::uint64_t max_day_words = 0;
  std::uint64_t max_day_graphemes = 0;
  /// Window length as decimal text ("14") -> best count of qualifying days in such a window.
  std::map<std::string, std::uint64_t> max_qualifying_days_in_window;
  bool operator==(const LifetimeStatistics&) const = default;
};

/// One stored generation. Maps are ordered by key in byte order; copies are deep.
struct PersistedState {
  std::uint64_t schema_version = kSchemaVersion;
  std::uint64_t generation = 0;
  std::uint64_t tracking_epoch = 0;
  bool has_been_enabled = false;
  StatisticsPreferences preferences;
  LifetimeStatistics lifetime;
  std::map<std::string, DailyStatistics> days;
  std::map<std::string, std::string> unlocked;
  std::optional<std::string> latest_observed_day;
  std::vector<std::string> recent_batch_ids;
  bool operator==(const PersistedState&) const = default;
};

/// The outcome of decoding one stored generation. The observed epoch is known even when the
/// record itself is refused, so that a new epoch never repeats a damaged generation's.
struct DecodedGeneration {
  std::uint64_t observed_epoch = 0;
  Result<PersistedState, StatisticsError> state = fail(StatisticsError::of(StatisticsErrorCode::CorruptState));
  bool upgraded = false;
};

/// The fields of the records, in their fixed order, as they are stored, exported and sent to
/// the page. Every record refuses keys it does not know.
extern const RecordFields<DailyStatistics, 3> kDailyStatisticsFields;
extern const RecordFields<StatisticsPreferences, 2> kStatisticsPreferencesFields;
extern const RecordFields<LifetimeStatistics, 11> kLifetimeStatisticsFields;

/// The records as JSON objects with their keys in the fixed order.
OrderedJson to_json(const DailyStatistics& day);
OrderedJson to_json(const StatisticsPreferences& preferences);
OrderedJson to_json(const LifetimeStatistics& lifetime);
/// The records read by their fields, refusing keys they do not know. The preferences are also
/// the page's request, whose fields are all checked present before any value.
Result<DailyStatistics> read_daily_statistics(const Json& json);
Result<StatisticsPreferences> read_statistics_preferences(const Json& json);
Result<LifetimeStatistics> read_lifetime_statistics(const Json& json);

/// A new record: schema 2, everything off and zero, one window best per catalogue window.
PersistedState fresh_statistics_state();
/// Nothing, or the error of the first consistency rule the record breaks.
Result<void, StatisticsError> check_statistics_state(const PersistedState& state);
/// The stored generation as compact JSON: keys in their fixed order, maps in byte order of key.
std::string encode_persisted_state(const PersistedState& state);
/// Reads a stored generation (upgrading schema 1) and checks it.
DecodedGeneration decode_persisted_state(std::string_view bytes);

inline bool persisted_state_equals(const PersistedState& a, const PersistedState& b) { return a == b; }
inline PersistedState persisted_state_clone(const PersistedState& state) { return state; }
bool is_recent_batch_id(const PersistedState& state, std::string_view batch_id);

/// The lifetime value a trophy is measured by.
std::uint64_t trophy_metric_value(const PersistedState& state, const trophies::TrophyDefinition& trophy);
/// The most qualified days of `days` that fit in any `window` consecutive calendar days.
std::uint64_t max_qualifying_days_in_window(const std::map<std::string, DailyStatistics>& days,
                                            std::uint64_t window);

bool is_known_trophy_id(std::string_view id);
/// The catalogue's window lengths as decimal texts, sorted, without repeats.
std::vector<std::string> catalog_window_keys();
/// The keys of the record's window bests, sorted.
std::vector<std::string> stored_window_keys(const PersistedState& state);

/// True for the 36-character lower-case hyphenated form of a UUID.
bool is_canonical_uuid(std::string_view text);

}  // namespace sorvane::statistics
