#include "trophies/trophy_catalog.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

template <class E, std::size_t N>
std::optional<E> value_of(const std::array<std::pair<E, std::string_view>, N>& table, const Json& json) {
  if (!json.is_string()) return std::nullopt;
  for (const auto& [e, name] : table) {
    if (json.get_ref<const std::string&>() == name) return e;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 8> kKeys{"id",          "tier",   "category", "name",
                                                "description", "metric", "target",   "windowDays"};

std::optional<std::uint64_t> whole_number(const Json& json) {
  if (json.is_number_unsigned()) return json.get<std::uint64_t>();
  return std::nullopt;
}

Result<TrophyDefinition> read_entry(const Json& entry) {
  if (!entry.is_object()) return fail("is not an object");
  for (const auto& [key, value] : entry.items()) {
    bool known = false;
    for (auto k : kKeys) known = known || key == k;
    if (!known) return fail("has the unknown key `" + key + "`");
  }
  for (std::size_t i = 0; i + 1 < kKeys.size(); ++i) {
    if (!entry.contains(std::string(kKeys[i]))) return fail("lacks the key `" + std::string(kKeys[i]) + "`");
  }
  TrophyDefinition out;
  for (const char* key : {"id", "name", "description"}) {
    if (!entry[key].is_string()) return fail(std::string("has a `") + key + "` that is not text");
  }
  out.id = entry["id"].get<std::string>();
  out.name = entry["name"].get<std::string>();
  out.description = entry["description"].get<std::string>();
  auto tier = value_of(kTiers, entry["tier"]);
  auto category = value_of(kCategories, entry["category"]);
  auto metric = value_of(kMetrics, entry["metric"]);
  if (!tier) return fail("has an unknown tier");
  if (!category) return fail("has an unknown category");
  if (!metric) return fail("has an unknown metric");
  out.tier = *tier;
  out.category = *category;
  out.metric = *metric;
  auto target = whole_number(entry["target"]);
  if (!target || *target == 0) return fail("has a target that is not a whole number of at least 1");
  out.target = *target;
  if (auto it = entry.find("windowDays"); it != entry.end() && !it->is_null()) {
    auto days = whole_number(*it);
    if (!days || *days == 0) return fail("has a windowDays that is not a whole number of at least 1");
    out.window_days = *days;
  }
  // The window length is what the windowed metric is measured over; other metrics have none.
  if (out.window_days.has_value() != (out.metric == TrophyMetric::MaxQualifyingDaysInWindow)) {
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
