// The export document: a statistics snapshot written as indented JSON, the body of every export
// and backup file, and how an import reads it back and rebuilds a stored record from it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "statistics/day_window.h"

namespace sorvane::statistics {

/// The largest file an import reads. A real export holds at most a few hundred days and the
/// hundred trophies, some tens of kilobytes; anything far larger is another kind of file.
inline constexpr std::uint64_t kImportFileLimit = 16 * 1024 * 1024;

/// `importFileInvalid` messages of an import.
inline constexpr const char* kImportOlderSchema =
    "this export was created by an older version of Sorvane and can't be imported by this version.";
inline constexpr const char* kImportUnknownTrophy = "the file references an unknown trophy.";
inline constexpr const char* kImportInvalidUnlockDate = "the file contains an invalid trophy unlock date.";
inline constexpr const char* kImportInvalidDate = "the file contains an invalid date.";
inline constexpr const char* kImportInconsistent =
    "the file's statistics data is inconsistent and can't be safely restored.";
inline constexpr const char* kImportTooLarge = "the file is larger than 16 MiB, far more than any statistics export.";

/// The snapshot with its keys in their fixed order, as the statistics commands answer it and
/// as the export document holds it.
OrderedJson to_json(const StatisticsSnapshot& snapshot);

/// The snapshot as the export document: two spaces per level, maps in byte order of key, no
/// line break after the closing brace. Fails with `serialization`.
Result<std::string, StatisticsError> write_export_document(const StatisticsSnapshot& snapshot);

/// What an import takes from an export document. `trackingEpoch`, `today` and the progress of
/// the achievements are read (so they must be well-formed) and then left aside.
struct ExportDocument {
  std::uint64_t schema_version = 0;
  bool has_been_enabled = false;
  StatisticsPreferences preferences;
  LifetimeStatistics lifetime;
  std::map<std::string, DailyStatistics> recent_days;
  /// (id, unlockedOn) of every achievement that has an unlock date, in file order.
  std::vector<std::pair<std::string, std::string>> unlocks;
};

/// Reads an export document: the eight members exactly once each (or the eight values as an
/// array), no other member at any level. The error is the reader's sentence, ending with the
/// line and column of the fault.
Result<ExportDocument> read_export_document(std::string_view bytes);

/// The record an import stores for `document` on `today`: its schema checked, its unlocks and
/// day keys read as dates, the days older than the 90 ending on the latest date dropped.
/// Fails with `futureSchema` or `importFileInvalid`; the store's consistency check follows when
/// the record is stored.
Result<PersistedState, StatisticsError> imported_statistics_state(const ExportDocument& document, CalendarDate today);

}  // namespace sorvane::statistics
