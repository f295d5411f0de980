// The built-in catalogue of 100 writing trophies, compiled into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane::trophies {

enum class TrophyTier { Bronze, Silver, Gold };
enum class TrophyCategory { Volume, Characters, Sessions, Days, Rhythm, Practice };

/// The lifetime statistic a trophy is measured by, in declaration order.
enum class TrophyMetric {
  AuthoredWords,
  AuthoredGraphemes,
  QualifyingSessions,
  QualifyingDays,
  MaxSessionWords,
  MaxSessionGraphemes,
  MaxDayWords,
  MaxDayGraphemes,
  MaxQualifyingDaysInWindow,
  TotalSessions,
};

/// One catalogue entry. `window_days` is set exactly for `MaxQualifyingDaysInWindow`.
struct TrophyDefinition {
  std::string id;
  TrophyTier tier = TrophyTier::Bronze;
  TrophyCategory category = TrophyCategory::Volume;
  std::string name;
  std::string description;
  TrophyMetric metric = TrophyMetric::AuthoredWords;
  std::uint64_t target = 1;
  std::optional<std::uint64_t> window_days;

  bool operator==(const TrophyDefinition&) const = default;
};

/// The size of the catalogue file as shipped; the build refuses a file of another length.
inline constexpr std::size_t kTrophyCatalogByteLength = 19737;
/// What the program prints before it stops when its own catalogue does not parse.
inline constexpr const char* kInvalidCatalogMessage = "bundled trophy catalog is invalid";

/// The JSON spellings of the enumerations ("bronze", "rhythm", "maxDayWords").
std::string_view trophy_tier_name(TrophyTier tier);
std::string_view trophy_category_name(TrophyCategory category);
std::string_view trophy_metric_name(TrophyMetric metric);

/// The catalogue file exactly as compiled in.
std::string_view trophy_catalog_text();

/// Reads a catalogue strictly: every entry an object with exactly the known keys, enumeration
/// values from their lists, targets whole numbers of at least 1. The error says which entry
/// failed and why.
Result<std::vector<TrophyDefinition>> parse_trophy_catalog(std::string_view text);

/// Parses the built-in catalogue; stops the program with kInvalidCatalogMessage if it is broken
/// (a defect of the build, never of user data).
std::vector<TrophyDefinition> load_trophy_catalog();

/// The built-in catalogue in file order, parsed once on first use (threads that ask at the same
/// time wait for that one parse) and shared read-only for the rest of the run.
const std::vector<TrophyDefinition>& trophy_catalog();

/// The first catalogue entry with that id, or null.
const TrophyDefinition* find_catalog_trophy(std::string_view id);

namespace detail {
std::string_view embedded_trophy_catalog();
}

}  // namespace sorvane::trophies
