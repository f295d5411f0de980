// The backup settings: whether automatic statistics backups are on, how often, into which
// folder, and when and where the last backup went. Kept in `backup-settings.json` in the
// application-local data folder and read afresh by every backup command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/data_dirs.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace sorvane::statistics {

enum class BackupInterval { Daily, Every3Days, Weekly, Monthly };

/// "daily", "every3days", "weekly" or "monthly".
const char* backup_interval_name(BackupInterval interval);

struct BackupSettings {
  bool enabled = false;
  BackupInterval interval = BackupInterval::Weekly;
  /// The backup folder as the folder dialog answered it.
  std::optional<std::string> directory;
  /// Seconds since 1970-01-01 00:00 UTC.
  std::optional<std::int64_t> last_backup_at;
  std::optional<std::string> last_backup_path;
  bool operator==(const BackupSettings&) const = default;
};

/// What the page may change of the settings.
struct BackupSettingsInput {
  bool enabled = false;
  BackupInterval interval = BackupInterval::Weekly;
  std::optional<std::string> directory;
};

inline constexpr const char* kBackupSettingsFile = "backup-settings.json";
inline constexpr const char* kBackupSettingsTemporary = "backup-settings.json.tmp";

/// The five members in their order, absent values as null. The file holds it indented by two
/// spaces, with no line break after the closing brace.
OrderedJson to_json(const BackupSettings& settings);
/// Reads the file's text: `enabled` and `interval` required, the others may be absent, other
/// members skipped, a repeated member refused; the five values as an array are accepted too.
/// The error is the reader's sentence, ending with the line and column of the fault.
Result<BackupSettings> decode_backup_settings(std::string_view text);
/// Reads the argument of `backup_set_settings` (unknown members skipped; the three values as
/// an array accepted too).
Result<BackupSettingsInput> read_backup_settings_input(const Json& json);

/// The settings file's path; the data folder and its parents are created when missing.
Result<std::filesystem::path> backup_settings_path(const PathResolver& paths);
/// The stored settings, or the defaults when there is no file. Nothing is written.
Result<BackupSettings> load_backup_settings(const PathResolver& paths);
/// Writes the settings to a temporary file, flushes it, renames it over the settings file and
/// flushes the folder, so a crash or a full disk leaves the old settings or the new ones.
Status save_backup_settings(const PathResolver& paths, const BackupSettings& settings);

}  // namespace sorvane::statistics
