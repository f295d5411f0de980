#include "trophies/trophy_catalog.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/json_record.h"
#include "base/strict_json.h"

namespace sorvane::trophies {
namespace {

constexpr std::array<std::pair<TrophyTier, std::string_view>, 3> kTiers{{
    {TrophyTier::Bronze, "bronze"},
    {TrophyTier::Silver, "silver"},
    {TrophyTier::Gold, "gold"},
}};
constexpr std::array<std::pair<TrophyCategory, std::string_view>, 6> kCategories{{
    {TrophyCategory::Volume, "volume"},
    {TrophyCategory::Characters, "characters"},
    {TrophyCategory::Sessions, "sessions"},
    {TrophyCategory::Days, "days"},
    {TrophyCategory::Rhythm, "rhythm"},
    {TrophyCategory::Practice, "practice"},
}};
constexpr std::array<std::pair<TrophyMetric, std::string_view>, 10> kMetrics{{
    {TrophyMetric::AuthoredWords, "authoredWords"},
    {TrophyMetric::AuthoredGraphemes, "authoredGraphemes"},
    {TrophyMetric::QualifyingSessions, "qualifyingSessions"},
    {TrophyMetric::QualifyingDays, "qualifyingDays"},
    {TrophyMetric::MaxSessionWords, "maxSessionWords"},
    {TrophyMetric::MaxSessionGraphemes, "maxSessionGraphemes"},
    {TrophyMetric::MaxDayWords, "maxDayWords"},
    {TrophyMetric::MaxDayGraphemes, "maxDayGraphemes"},
    {TrophyMetric::MaxQualifyingDaysInWindow, "maxQualifyingDaysInWindow"},
    {TrophyMetric::TotalSessions, "totalSessions"},
}};

template <class E, std::size_t N>
std::string_view name_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [e, name] : table) {
    if (e == value) return name;
  }
  return {};
}

// A name of one of the tables ("unknown variant `platinum`, expected one of `bronze`, …").
template <class E, std::size_t N>
Status read_name(const Json& json, const std::array<std::pair<E, std::string_view>, N>& table, E& out) {
  if (!json.is_string()) return fail(json_kind_mismatch(json, "a string"));
  std::string expected;
  for (const auto& [e, name] : table) {
    if (json.get_ref<const std::string&>() == name) {
      out = e;
      return {};
    }
    expected.append(expected.empty() ? "`" : ", `").append(name).append("`");
  }
  return fail("unknown variant `" + json.get<std::string>() + "`, expected one of " + expected);
}

// Every key but `windowDays` is required, and no other key is allowed.
constexpr auto kEntryFields = std::to_array<RecordField<TrophyDefinition>>({
    {"id", &TrophyDefinition::id},
    {"tier", FieldCodec<TrophyDefinition>{
                 [](const TrophyDefinition& t) { return OrderedJson(name_of(kTiers, t.tier)); },
                 [](const Json& v, TrophyDefinition& t) { return read_name(v, kTiers, t.tier); }}},
    {"category", FieldCodec<TrophyDefinition>{
                     [](const TrophyDefinition& t) { return OrderedJson(name_of(kCategories, t.category)); },
                     [](const Json& v, TrophyDefinition& t) { return read_name(v, kCategories, t.category); }}},
    {"name", &TrophyDefinition::name},
    {"description", &TrophyDefinition::description},
    {"metric", FieldCodec<TrophyDefinition>{
                   [](const TrophyDefinition& t) { return OrderedJson(name_of(kMetrics, t.metric)); },
                   [](const Json& v, TrophyDefinition& t) { return read_name(v, kMetrics, t.metric); }}},
    {"target", &TrophyDefinition::target},
    {"windowDays", &TrophyDefinition::window_days, Presence::Optional},
});

Result<TrophyDefinition> read_entry(const Json& entry) {
  auto out = read_record(entry, kEntryFields,
                         {.unknown = UnknownKeys::Refuse, .what = "a trophy", .order = FieldOrder::PresenceFirst});
  if (!out) return fail("is not a trophy: " + out.error());
  if (out->target == 0) return fail("has a target that is not a whole number of at least 1");
  if (out->window_days == 0) return fail("has a windowDays that is not a whole number of at least 1");
  // The window length is what the windowed metric is measured over; other metrics have none.
  if (out->window_days.has_value() != (out->metric == TrophyMetric::MaxQualifyingDaysInWindow)) {
    return fail("has windowDays where its metric needs none, or lacks it");
  }
  return out;
}

}  // namespace

std::string_view trophy_tier_name(TrophyTier tier) { return name_of(kTiers, tier); }
std::string_view trophy_category_name(TrophyCategory category) { return name_of(kCategories, category); }
std::string_view trophy_metric_name(TrophyMetric metric) { return name_of(kMetrics, metric); }

std::string_view trophy_catalog_text() { return detail::embedded_trophy_catalog(); }

Result<std::vector<TrophyDefinition>> parse_trophy_catalog(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return fail("the catalogue is not JSON: " + parsed.error());
  if (!parsed->is_array()) return fail("the catalogue is not an array");
  std::vector<TrophyDefinition> out;
  out.reserve(parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    auto entry = read_entry((*parsed)[i]);
    if (!entry) return fail("entry " + std::to_string(i) + " " + entry.error());
    for (const auto& earlier : out) {
      if (earlier.id == entry->id) return fail("entry " + std::to_string(i) + " repeats the id `" + entry->id + "`");
    }
    out.push_back(std::move(*entry));
  }
  return out;
}

std::vector<TrophyDefinition> load_trophy_catalog() {
  auto catalog = parse_trophy_catalog(trophy_catalog_text());
  if (!catalog) {
    std::fprintf(stderr, "%s\n", kInvalidCatalogMessage);
    std::fflush(stderr);
    std::abort();
  }
  return std::move(*catalog);
}

const std::vector<TrophyDefinition>& trophy_catalog() {
  // A function-local static is initialised once; concurrent first callers wait for it.
  static const std::vector<TrophyDefinition> catalog = load_trophy_catalog();
  return catalog;
}

const TrophyDefinition* find_catalog_trophy(std::string_view id) {
  for (const auto& trophy : trophy_catalog()) {
    if (trophy.id == id) return &trophy;
  }
  return nullptr;
}

}  // namespace sorvane::trophies
