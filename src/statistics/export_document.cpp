#include "statistics/export_document.h"

#include <algorithm>

#include "base/json_shape.h"
#include "trophies/trophy_catalog.h"

namespace sorvane::statistics {
namespace {

using Shape = std::shared_ptr<const JsonShape>;

Shape day_shape() {
  return JsonShape::record("a day's statistics",
                           {{"authoredWords", JsonShape::whole()},
                            {"authoredGraphemes", JsonShape::whole()},
                            {"qualified", JsonShape::boolean()}},
                           UnknownKeys::Refuse);
}

// The export document's shape, built once.
const JsonShape& export_shape() {
  static const Shape shape = [] {
    Shape whole = JsonShape::whole();
    Shape preferences = JsonShape::record(
        "statistics preferences", {{"enabled", JsonShape::boolean()}, {"notificationsEnabled", JsonShape::boolean()}},
        UnknownKeys::Refuse);
    Shape lifetime = JsonShape::record(
        "lifetime statistics",
        {{"authoredWords", whole},
         {"authoredGraphemes", whole},
         {"qualifyingSessions", whole},
         {"qualifyingDays", whole},
         {"totalSessions", whole},
         {"mediumArticlesPushed", whole},
         {"maxSessionWords", whole},
         {"maxSessionGraphemes", whole},
         {"maxDayWords", whole},
         {"maxDayGraphemes", whole},
         {"maxQualifyingDaysInWindow", JsonShape::map("a map of window lengths", whole)}},
        UnknownKeys::Refuse);
    Shape achievement = JsonShape::record("an achievement's progress",
                                          {{"id", JsonShape::text(false)},
                                           {"current", whole},
                                           {"target", whole},
                                           {"unlockedOn", JsonShape::text(true), false}},
                                          UnknownKeys::Refuse);
    return JsonShape::record("a statistics export",
                             {{"schemaVersion", whole},
                              {"trackingEpoch", whole},
                              {"hasBeenEnabled", JsonShape::boolean()},
                              {"preferences", preferences},
                              {"today", day_shape()},
                              {"lifetime", lifetime},
                              {"recentDays", JsonShape::map("a map of days", day_shape())},
                              {"achievements", JsonShape::list("a list of achievements", achievement)}},
                             UnknownKeys::Refuse, /*list_form=*/true);
  }();
  return *shape;
}

// The readers below see values the shape has already checked.
DailyStatistics day_of(const Json& json) {
  return {json.at("authoredWords").get<std::uint64_t>(), json.at("authoredGraphemes").get<std::uint64_t>(),
          json.at("qualified").get<bool>()};
}

LifetimeStatistics lifetime_of(const Json& json) {
  LifetimeStatistics l;
  l.authored_words = json.at("authoredWords").get<std::uint64_t>();
  l.authored_graphemes = json.at("authoredGraphemes").get<std::uint64_t>();
  l.qualifying_sessions = json.at("qualifyingSessions").get<std::uint64_t>();
  l.qualifying_days = json.at("qualifyingDays").get<std::uint64_t>();
  l.total_sessions = json.at("totalSessions").get<std::uint64_t>();
  l.medium_articles_pushed = json.at("mediumArticlesPushed").get<std::uint64_t>();
  l.max_session_words = json.at("maxSessionWords").get<std::uint64_t>();
  l.max_session_graphemes = json.at("maxSessionGraphemes").get<std::uint64_t>();
  l.max_day_words = json.at("maxDayWords").get<std::uint64_t>();
  l.max_day_graphemes = json.at("maxDayGraphemes").get<std::uint64_t>();
  for (const auto& [key, best] : json.at("maxQualifyingDaysInWindow").items()) {
    l.max_qualifying_days_in_window[key] = best.get<std::uint64_t>();
  }
  return l;
}

}  // namespace

Result<std::string, StatisticsError> write_export_document(const StatisticsSnapshot& snapshot) {
  try {
    return to_json(snapshot).dump(2);
  } catch (const std::exception&) {
    return fail(StatisticsError::of(StatisticsErrorCode::Serialization));
  }
}

Result<ExportDocument> read_export_document(std::string_view bytes) {
  const Json json = TRY(read_shaped_json(bytes, export_shape()));
  ExportDocument out;
  out.schema_version = json.at("schemaVersion").get<std::uint64_t>();
  out.has_been_enabled = json.at("hasBeenEnabled").get<bool>();
  const Json& preferences = json.at("preferences");
  out.preferences = {preferences.at("enabled").get<bool>(), preferences.at("notificationsEnabled").get<bool>()};
  out.lifetime = lifetime_of(json.at("lifetime"));
  for (const auto& [key, day] : json.at("recentDays").items()) out.recent_days[key] = day_of(day);
  for (const Json& achievement : json.at("achievements")) {
    auto unlocked = achievement.find("unlockedOn");
    if (unlocked == achievement.end() || unlocked->is_null()) continue;
    out.unlocks.emplace_back(achievement.at("id").get<std::string>(), unlocked->get<std::string>());
  }
  return out;
}

Result<PersistedState, StatisticsError> imported_statistics_state(const ExportDocument& document,
                                                                  CalendarDate today) {
  auto invalid = [](const char* message) { return fail(StatisticsError::import_file_invalid(message)); };
  if (document.schema_version > kSchemaVersion) {
    return fail(StatisticsError::future_schema(document.schema_version, kSchemaVersion));
  }
  if (document.schema_version < kSchemaVersion) return invalid(kImportOlderSchema);

  CalendarDate latest = today;
  std::map<std::string, std::string> unlocked;
  for (const auto& [id, day_key] : document.unlocks) {
    if (!trophies::find_catalog_trophy(id)) return invalid(kImportUnknownTrophy);
    auto date = read_day_key(day_key);
    if (!date) return invalid(kImportInvalidUnlockDate);
    latest = std::max(latest, *date);
    unlocked[id] = day_key;
  }
  for (const auto& [day_key, day] : document.recent_days) {
    auto date = read_day_key(day_key);
    if (!date) return invalid(kImportInvalidDate);
    latest = std::max(latest, *date);
  }
  std::map<std::string, DailyStatistics> kept;
  const std::int64_t newest = day_number(latest);
  for (const auto& [day_key, day] : document.recent_days) {
    if (newest - day_number(*read_day_key(day_key)) < kDayWindowDays) kept[day_key] = day;
  }

  PersistedState state = fresh_statistics_state();
  state.lifetime = document.lifetime;
  state.preferences = document.preferences;
  state.has_been_enabled = document.has_been_enabled || document.preferences.enabled;
  state.days = std::move(kept);
  state.unlocked = std::move(unlocked);
  state.latest_observed_day = statistics_day_key(latest);
  return state;
}

}  // namespace sorvane::statistics
