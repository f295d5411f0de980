#include "statistics/export_document.h"

#include <algorithm>

#include "base/json_record.h"
#include "base/json_shape.h"
#include "trophies/trophy_catalog.h"

namespace sorvane::statistics {
namespace {

// The export's records, each with the name its type faults give.
std::shared_ptr<const JsonShape> day_shape() {
  return record_shape(kDailyStatisticsFields, "a day's statistics", UnknownKeys::Refuse);
}

const auto kAchievementFields = std::to_array<RecordField<AchievementProgress>>({
    {"id", &AchievementProgress::id},
    {"current", &AchievementProgress::current},
    {"target", &AchievementProgress::target},
    {"unlockedOn", &AchievementProgress::unlocked_on, Presence::Optional},
});

Result<AchievementProgress> read_achievement(const Json& json) {
  return read_record(json, kAchievementFields, {.unknown = UnknownKeys::Refuse});
}

const auto kSnapshotFields = std::to_array<RecordField<StatisticsSnapshot>>({
    {"schemaVersion", &StatisticsSnapshot::schema_version},
    {"trackingEpoch", &StatisticsSnapshot::tracking_epoch},
    {"hasBeenEnabled", &StatisticsSnapshot::has_been_enabled},
    {"preferences",
     FieldCodec<StatisticsSnapshot>{
         [](const StatisticsSnapshot& s) { return to_json(s.preferences); },
         [](const Json& v, StatisticsSnapshot& s) { return read_into(s.preferences, read_statistics_preferences(v)); },
         [] { return record_shape(kStatisticsPreferencesFields, "statistics preferences", UnknownKeys::Refuse); }}},
    {"today", FieldCodec<StatisticsSnapshot>{
                  [](const StatisticsSnapshot& s) { return to_json(s.today); },
                  [](const Json& v, StatisticsSnapshot& s) { return read_into(s.today, read_daily_statistics(v)); },
                  day_shape}},
    {"lifetime",
     FieldCodec<StatisticsSnapshot>{
         [](const StatisticsSnapshot& s) { return to_json(s.lifetime); },
         [](const Json& v, StatisticsSnapshot& s) { return read_into(s.lifetime, read_lifetime_statistics(v)); },
         [] { return record_shape(kLifetimeStatisticsFields, "lifetime statistics", UnknownKeys::Refuse); }}},
    {"recentDays",
     FieldCodec<StatisticsSnapshot>{
         [](const StatisticsSnapshot& s) {
           return write_map(s.recent_days, [](const DailyStatistics& day) { return to_json(day); });
         },
         [](const Json& v, StatisticsSnapshot& s) { return read_map(v, s.recent_days, read_daily_statistics); },
         [] { return JsonShape::map("a map of days", day_shape()); }}},
    {"achievements",
     FieldCodec<StatisticsSnapshot>{
         [](const StatisticsSnapshot& s) {
           OrderedJson out = OrderedJson::array();
           for (const auto& achievement : s.achievements) out.push_back(write_record(achievement, kAchievementFields));
           return out;
         },
         [](const Json& v, StatisticsSnapshot& s) { return read_list(v, s.achievements, read_achievement); },
         [] {
           return JsonShape::list("a list of achievements",
                                  record_shape(kAchievementFields, "an achievement's progress", UnknownKeys::Refuse));
         }}},
});

// The export document's shape, built once.
const JsonShape& export_shape() {
  static const auto shape =
      record_shape(kSnapshotFields, "a statistics export", UnknownKeys::Refuse, /*list_form=*/true);
  return *shape;
}

}  // namespace

OrderedJson to_json(const StatisticsSnapshot& snapshot) { return write_record(snapshot, kSnapshotFields); }

Result<std::string, StatisticsError> write_export_document(const StatisticsSnapshot& snapshot) {
  try {
    return to_json(snapshot).dump(2);
  } catch (const std::exception&) {
    return fail(StatisticsError::of(StatisticsErrorCode::Serialization));
  }
}

Result<ExportDocument> read_export_document(std::string_view bytes) {
  const Json parsed = TRY(read_shaped_json(bytes, export_shape()));
  auto snapshot = TRY(read_record(parsed, kSnapshotFields, {.unknown = UnknownKeys::Refuse}));
  ExportDocument out;
  out.schema_version = snapshot.schema_version;
  out.has_been_enabled = snapshot.has_been_enabled;
  out.preferences = snapshot.preferences;
  out.lifetime = std::move(snapshot.lifetime);
  out.recent_days = std::move(snapshot.recent_days);
  for (auto& achievement : snapshot.achievements) {
    if (!achievement.unlocked_on) continue;
    out.unlocks.emplace_back(std::move(achievement.id), std::move(*achievement.unlocked_on));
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
