#include "statistics/persisted_state.h"

#include <algorithm>
#include <set>

#include "base/json_record.h"
#include "base/strict_json.h"

namespace sorvane::statistics {
namespace {

using trophies::TrophyDefinition;
using trophies::TrophyMetric;

// ---- decoding ----------------------------------------------------------------------------
// Stored records are refused as a whole on any fault, so the readers answer whether they read.

// A stored counter: a non-negative integer written without a fraction or an exponent.
bool read_count(const JsonRecord& record, std::string_view key, std::uint64_t& out) {
  auto value = record.whole_number(key);
  if (!value) return false;
  out = *value;
  return true;
}

bool read_flag(const JsonRecord& record, std::string_view key, bool& out) {
  auto value = record.flag(key);
  if (!value) return false;
  out = *value;
  return true;
}

// Every listed field is required.
bool has_every(const JsonRecord& record, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (!record.field(key)) return false;
  }
  return true;
}

bool read_day(const Json& json, DailyStatistics& out) {
  auto day = JsonRecord::open(json, {"authoredWords", "authoredGraphemes", "qualified"}, UnknownKeys::Refuse);
  return day && read_count(*day, "authoredWords", out.authored_words) &&
         read_count(*day, "authoredGraphemes", out.authored_graphemes) && read_flag(*day, "qualified", out.qualified);
}

bool read_lifetime(const Json& json, LifetimeStatistics& out) {
  auto life = JsonRecord::open(json,
                               {"authoredWords", "authoredGraphemes", "qualifyingSessions", "qualifyingDays",
                                "totalSessions", "mediumArticlesPushed", "maxSessionWords", "maxSessionGraphemes",
                                "maxDayWords", "maxDayGraphemes", "maxQualifyingDaysInWindow"},
                               UnknownKeys::Refuse);
  if (!life) return false;
  auto windows = life->object("maxQualifyingDaysInWindow");
  if (!windows) return false;
  for (const auto& [key, value] : (*windows)->items()) {
    auto best = read_whole_number(value, WholeValuedFractions::Refuse);
    if (!best) return false;
    out.max_qualifying_days_in_window[key] = *best;
  }
  return read_count(*life, "authoredWords", out.authored_words) &&
         read_count(*life, "authoredGraphemes", out.authored_graphemes) &&
         read_count(*life, "qualifyingSessions", out.qualifying_sessions) &&
         read_count(*life, "qualifyingDays", out.qualifying_days) &&
         read_count(*life, "totalSessions", out.total_sessions) &&
         read_count(*life, "mediumArticlesPushed", out.medium_articles_pushed) &&
         read_count(*life, "maxSessionWords", out.max_session_words) &&
         read_count(*life, "maxSessionGraphemes", out.max_session_graphemes) &&
         read_count(*life, "maxDayWords", out.max_day_words) &&
         read_count(*life, "maxDayGraphemes", out.max_day_graphemes);
}

bool read_record(const Json& json, PersistedState& out) {
  auto record = JsonRecord::open(json,
                                 {"schemaVersion", "generation", "trackingEpoch", "hasBeenEnabled", "preferences",
                                  "lifetime", "days", "unlocked", "latestObservedDay", "recentBatchIds"},
                                 UnknownKeys::Refuse);
  if (!record || !has_every(*record, {"schemaVersion", "generation", "trackingEpoch", "hasBeenEnabled",
                                      "preferences", "lifetime", "days", "unlocked", "recentBatchIds"})) {
    return false;
  }
  auto prefs = JsonRecord::open(*record->field("preferences").value(), {"enabled", "notificationsEnabled"},
                                UnknownKeys::Refuse);
  if (!prefs || !read_flag(*prefs, "enabled", out.preferences.enabled) ||
      !read_flag(*prefs, "notificationsEnabled", out.preferences.notifications_enabled)) {
    return false;
  }
  if (!read_count(*record, "schemaVersion", out.schema_version) ||
      !read_count(*record, "generation", out.generation) ||
      !read_count(*record, "trackingEpoch", out.tracking_epoch) ||
      !read_flag(*record, "hasBeenEnabled", out.has_been_enabled) ||
      !read_lifetime(*record->field("lifetime").value(), out.lifetime)) {
    return false;
  }
  auto days = record->object("days");
  if (!days) return false;
  for (const auto& [key, value] : (*days)->items()) {
    DailyStatistics day;
    if (!read_day(value, day)) return false;
    out.days[key] = day;
  }
  auto unlocked = record->object("unlocked");
  if (!unlocked) return false;
  for (const auto& [key, value] : (*unlocked)->items()) {
    if (!value.is_string()) return false;
    out.unlocked[key] = value.get<std::string>();
  }
  if (const Json* day = record->optional_field("latestObservedDay")) {
    if (!day->is_string()) return false;
    out.latest_observed_day = day->get<std::string>();
  }
  auto ids = record->array("recentBatchIds");
  if (!ids) return false;
  for (const auto& id : **ids) {
    if (!id.is_string()) return false;
    out.recent_batch_ids.push_back(id.get<std::string>());
  }
  return true;
}

}  // namespace

OrderedJson to_json(const DailyStatistics& day) {
  OrderedJson out = OrderedJson::object();
  out["authoredWords"] = day.authored_words;
  out["authoredGraphemes"] = day.authored_graphemes;
  out["qualified"] = day.qualified;
  return out;
}

OrderedJson to_json(const StatisticsPreferences& preferences) {
  OrderedJson out = OrderedJson::object();
  out["enabled"] = preferences.enabled;
  out["notificationsEnabled"] = preferences.notifications_enabled;
  return out;
}

OrderedJson to_json(const LifetimeStatistics& l) {
  OrderedJson windows = OrderedJson::object();
  for (const auto& [key, best] : l.max_qualifying_days_in_window) windows[key] = best;
  OrderedJson out = OrderedJson::object();
  out["authoredWords"] = l.authored_words;
  out["authoredGraphemes"] = l.authored_graphemes;
  out["qualifyingSessions"] = l.qualifying_sessions;
  out["qualifyingDays"] = l.qualifying_days;
  out["totalSessions"] = l.total_sessions;
  out["mediumArticlesPushed"] = l.medium_articles_pushed;
  out["maxSessionWords"] = l.max_session_words;
  out["maxSessionGraphemes"] = l.max_session_graphemes;
  out["maxDayWords"] = l.max_day_words;
  out["maxDayGraphemes"] = l.max_day_graphemes;
  out["maxQualifyingDaysInWindow"] = std::move(windows);
  return out;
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

std::string encode_persisted_state(const PersistedState& state) {
  OrderedJson out = OrderedJson::object();
  out["schemaVersion"] = state.schema_version;
  out["generation"] = state.generation;
  out["trackingEpoch"] = state.tracking_epoch;
  out["hasBeenEnabled"] = state.has_been_enabled;
  out["preferences"] = to_json(state.preferences);
  out["lifetime"] = to_json(state.lifetime);
  OrderedJson days = OrderedJson::object();
  for (const auto& [key, day] : state.days) days[key] = to_json(day);
  out["days"] = std::move(days);
  OrderedJson unlocked = OrderedJson::object();
  for (const auto& [id, day] : state.unlocked) unlocked[id] = day;
  out["unlocked"] = std::move(unlocked);
  out["latestObservedDay"] = state.latest_observed_day ? OrderedJson(*state.latest_observed_day) : OrderedJson();
  out["recentBatchIds"] = state.recent_batch_ids;
  return dump_json(out);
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

  PersistedState state;
  if (!read_record(json, state)) {
    out.upgraded = false;
    return out;
  }
  if (auto checked = check_statistics_state(state); !checked) {
    out.upgraded = false;
    out.state = std::move(checked).failure();
    return out;
  }
  out.state = std::move(state);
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
