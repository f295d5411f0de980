#include "statistics/persisted_state.h"

#include <algorithm>
#include <set>

#include "base/json_record.h"
#include "base/json_shape.h"
#include "base/strict_json.h"

namespace sorvane::statistics {
namespace {

using trophies::TrophyDefinition;
using trophies::TrophyMetric;


Result<std::string> read_text(const Json& json) {
  if (!json.is_string()) return fail(json_kind_mismatch(json, "a string"));
  return json.get<std::string>();
}

const auto kPersistedStateFields = std::to_array<RecordField<PersistedState>>({
    {"schemaVersion", &PersistedState::schema_version},
    {"generation", &PersistedState::generation},
    {"trackingEpoch", &PersistedState::tracking_epoch},
    {"hasBeenEnabled", &PersistedState::has_been_enabled},
    {"preferences",
     FieldCodec<PersistedState>{
         [](const PersistedState& s) { return to_json(s.preferences); },
         [](const Json& v, PersistedState& s) { return read_into(s.preferences, read_statistics_preferences(v)); }}},
    {"lifetime",
     FieldCodec<PersistedState>{
         [](const PersistedState& s) { return to_json(s.lifetime); },
         [](const Json& v, PersistedState& s) { return read_into(s.lifetime, read_lifetime_statistics(v)); }}},
    {"days", FieldCodec<PersistedState>{
                 [](const PersistedState& s) {
                   return write_map(s.days, [](const DailyStatistics& day) { return to_json(day); });
                 },
                 [](const Json& v, PersistedState& s) { return read_map(v, s.days, read_daily_statistics); }}},
    {"unlocked", FieldCodec<PersistedState>{
                     [](const PersistedState& s) {
                       return write_map(s.unlocked, [](const std::string& day) { return OrderedJson(day); });
                     },
                     [](const Json& v, PersistedState& s) { return read_map(v, s.unlocked, read_text); }}},
    {"latestObservedDay", &PersistedState::latest_observed_day, Presence::Optional},
    {"recentBatchIds", &PersistedState::recent_batch_ids},
});

}  // namespace

const RecordFields<DailyStatistics, 3> kDailyStatisticsFields{{
    {"authoredWords", &DailyStatistics::authored_words},
    {"authoredGraphemes", &DailyStatistics::authored_graphemes},
    {"qualified", &DailyStatistics::qualified},
}};

const RecordFields<StatisticsPreferences, 2> kStatisticsPreferencesFields{{
    {"enabled", &StatisticsPreferences::enabled},
    {"notificationsEnabled", &StatisticsPreferences::notifications_enabled},
}};

const RecordFields<LifetimeStatistics, 11> kLifetimeStatisticsFields{{
    {"authoredWords", &LifetimeStatistics::authored_words},
    {"authoredGraphemes", &LifetimeStatistics::authored_graphemes},
    {"qualifyingSessions", &LifetimeStatistics::qualifying_sessions},
    {"qualifyingDays", &LifetimeStatistics::qualifying_days},
    {"totalSessions", &LifetimeStatistics::total_sessions},
    {"mediumArticlesPushed", &LifetimeStatistics::medium_articles_pushed},
    {"maxSessionWords", &LifetimeStatistics::max_session_words},
    {"maxSessionGraphemes", &LifetimeStatistics::max_session_graphemes},
    {"maxDayWords", &LifetimeStatistics::max_day_words},
    {"maxDayGraphemes", &LifetimeStatistics::max_day_graphemes},
    {"maxQualifyingDaysInWindow",
     FieldCodec<LifetimeStatistics>{
         [](const LifetimeStatistics& l) {
           return write_map(l.max_qualifying_days_in_window, [](std::uint64_t best) { return OrderedJson(best); });
         },
         [](const Json& value, LifetimeStatistics& l) {
           return read_map(value, l.max_qualifying_days_in_window,
                           [](const Json& best) { return read_whole_number(best, WholeValuedFractions::Refuse); });
         },
         [] { return JsonShape::map("a map of window lengths", JsonShape::whole()); }}},
}};

OrderedJson to_json(const DailyStatistics& day) { return write_record(day, kDailyStatisticsFields); }

Result<DailyStatistics> read_daily_statistics(const Json& json) {
  return read_record(json, kDailyStatisticsFields, {.unknown = UnknownKeys::Refuse});
}

Result<StatisticsPreferences> read_statistics_preferences(const Json& json) {
  return read_record(json, kStatisticsPreferencesFields,
                     {.unknown = UnknownKeys::Refuse, .order = FieldOrder::PresenceFirst});
}

Result<LifetimeStatistics> read_lifetime_statistics(const Json& json) {
  return read_record(json, kLifetimeStatisticsFields, {.unknown = UnknownKeys::Refuse});
}

OrderedJson to_json(const StatisticsPreferences& preferences) {
  return write_record(preferences, kStatisticsPreferencesFields);
}

OrderedJson to_json(const LifetimeStatistics& lifetime) { return write_record(lifetime, kLifetimeStatisticsFields); }

std::string encode_persisted_state(const PersistedState& state) {
  return dump_json(write_record(state, kPersistedStateFields));
}

Result<std::uint64_t, StatisticsError> safe_add(std::uint64_t a, std::uint64_t b) {
  if (a > kSafeMax || b > kSafeMax - a) return fail(StatisticsError::of(StatisticsErrorCode::ArithmeticOverflow));
  return a + b;
}

PersistedState fresh_statistics_state() {
  PersistedState state;
  for (const auto& key : catalog_window_keys()) state.lifetime.max_qualifying_days_in_window[key] = 0;
  return state;
}

DecodedGeneration decode_persisted_state(std::string_view bytes) {
  DecodedGeneration out;
  // Stored generations are our own compact JSON; a repeated key counts once, with its last
  // occurrence.
  auto parsed = parse_strict_json(bytes, RepeatedKeys::LastWins);
  if (!parsed) return out;
  Json json = std::move(parsed).value();

  if (json.is_object()) {
    if (auto it = json.find("trackingEpoch"); it != json.end() && it->is_number_unsigned() &&
                                               it->get<std::uint64_t>() <= kSafeMax) {
      out.observed_epoch = it->get<std::uint64_t>();
    }
  }
  if (!json.is_object()) return out;
  auto version = json.find("schemaVersion");
  if (version == json.end() || !version->is_number_unsigned()) return out;
  std::uint64_t schema = version->get<std::uint64_t>();
  if (schema == 0) return out;
  if (schema > kSchemaVersion) {
    out.state = fail(StatisticsError::future_schema(schema, kSchemaVersion));
    return out;
  }
  if (schema == 1) {
    auto lifetime = json.find("lifetime");
    if (lifetime == json.end() || !lifetime->is_object() || lifetime->contains("mediumArticlesPushed")) return out;
    (*lifetime)["mediumArticlesPushed"] = std::uint64_t{0};
    json["schemaVersion"] = kSchemaVersion;
    out.upgraded = true;
  }

  auto state = read_record(json, kPersistedStateFields, {.unknown = UnknownKeys::Refuse});
  if (!state) {
    out.upgraded = false;
    return out;
  }
  if (auto checked = check_statistics_state(*state); !checked) {
    out.upgraded = false;
    out.state = std::move(checked).failure();
    return out;
  }
  out.state = std::move(state).value();
  return out;
}

bool is_recent_batch_id(const PersistedState& state, std::string_view batch_id) {
  return std::find(state.recent_batch_ids.begin(), state.recent_batch_ids.end(), batch_id) !=
         state.recent_batch_ids.end();
}

std::uint64_t trophy_metric_value(const PersistedState& state, const TrophyDefinition& trophy) {
  const LifetimeStatistics& l = state.lifetime;
  switch (trophy.metric) {
    case TrophyMetric::AuthoredWords: return l.authored_words;
    case TrophyMetric::AuthoredGraphemes: return l.authored_graphemes;
    case TrophyMetric::QualifyingSessions: return l.qualifying_sessions;
    case TrophyMetric::QualifyingDays: return l.qualifying_days;
    case TrophyMetric::MaxSessionWords: return l.max_session_words;
    case TrophyMetric::MaxSessionGraphemes: return l.max_session_graphemes;
    case TrophyMetric::MaxDayWords: return l.max_day_words;
    case TrophyMetric::MaxDayGraphemes: return l.max_day_graphemes;
    case TrophyMetric::TotalSessions: return l.total_sessions;
    case TrophyMetric::MaxQualifyingDaysInWindow: {
      if (!trophy.window_days) return 0;
      auto it = l.max_qualifying_days_in_window.find(std::to_string(*trophy.window_days));
      return it == l.max_qualifying_days_in_window.end() ? 0 : it->second;
    }
  }
  return 0;
}

std::uint64_t max_qualifying_days_in_window(const std::map<std::string, DailyStatistics>& days,
                                            std::uint64_t window) {
  std::vector<std::int64_t> qualified;
  for (const auto& [key, day] : days) {
    if (!day.qualified) continue;
    if (auto date = read_day_key(key)) qualified.push_back(day_number(*date));
  }
  std::uint64_t best = 0;
  std::size_t left = 0;
  for (std::size_t right = 0; right < qualified.size(); ++right) {
    while (static_cast<std::uint64_t>(qualified[right] - qualified[left]) >= window) ++left;
    best = std::max<std::uint64_t>(best, right - left + 1);
  }
  return best;
}

bool is_known_trophy_id(std::string_view id) { return trophies::find_catalog_trophy(id) != nullptr; }

std::vector<std::string> catalog_window_keys() {
  std::set<std::string> keys;
  for (const auto& trophy : trophies::trophy_catalog()) {
    if (trophy.window_days) keys.insert(std::to_string(*trophy.window_days));
  }
  return {keys.begin(), keys.end()};
}

std::vector<std::string> stored_window_keys(const PersistedState& state) {
  std::vector<std::string> keys;
  for (const auto& [key, best] : state.lifetime.max_qualifying_days_in_window) keys.push_back(key);
  return keys;
}

bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace sorvane::statistics
