// Statistics backups: each one the export document under a new time-stamped name in the folder
// the user chose. Files are only ever added, never replaced, rotated or deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_dirs.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "statistics/statistics_service.h"

namespace sorvane::statistics {

/// A backup written: the file's full path and the time of the backup in seconds since
/// 1970-01-01 00:00 UTC.
struct BackupResult {
  std::string path;
  std::int64_t timestamp = 0;
};
OrderedJson to_json(const BackupResult& result);

/// The seconds since 1970-01-01 00:00 UTC; the system's clock unless a test gives its own.
using UtcClock = std::function<std::int64_t()>;
std::int64_t system_utc_seconds();

/// How many numbered names follow the plain one when names are taken in the same second.
inline constexpr int kBackupNameRetries = 20;

/// "sorvane-statistics-{UTC %Y%m%d-%H%M%S}.json", then the same with "-1" to "-20" before
/// ".json", in the order they are tried.
std::vector<std::string> backup_file_names(std::int64_t utc_seconds);

/// Writes `document` into `folder` under the first free backup name for `utc_seconds`; answers
/// the file's full path. The bytes are flushed under a temporary name first, so a full disk or
/// a crash leaves no partial backup under a backup's name.
Result<std::string> write_backup_file(const std::string& folder, std::string_view document, std::int64_t utc_seconds);

/// The backup command after its window check: the snapshot, the settings' folder, a new backup
/// file, and the time and path of this backup stored in the settings.
Result<BackupResult> run_statistics_backup(StatisticsService& service, const PathResolver& paths,
                                           const UtcClock& clock = system_utc_seconds);

}  // namespace sorvane::statistics
