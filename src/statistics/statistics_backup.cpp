#include "statistics/statistics_backup.h"

#include <chrono>
#include <ctime>

#include "base/capability_fs.h"
#include "base/selected_path.h"
#include "statistics/backup_settings.h"
#include "statistics/export_document.h"

namespace sorvane::statistics {

OrderedJson to_json(const BackupResult& result) {
  OrderedJson out = OrderedJson::object();
  out["path"] = result.path;
  out["timestamp"] = result.timestamp;
  return out;
}

std::int64_t system_utc_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> backup_file_names(std::int64_t utc_seconds) {
  std::time_t time = static_cast<std::time_t>(utc_seconds);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string stem = std::string("sorvane-statistics-") + stamp;
  std::vector<std::string> names{stem + ".json"};
  for (int n = 1; n <= kBackupNameRetries; ++n) names.push_back(stem + "-" + std::to_string(n) + ".json");
  return names;
}

Result<std::string> write_backup_file(const std::string& folder, std::string_view document, std::int64_t utc_seconds) {
  auto dir = open_selected_directory(folder);
  if (!dir) return fail("Could not open backup folder: " + dir.error());
  // A backup is written under a hidden temporary name first; one that was killed before it got
  // its real name left that file behind in the writer's folder.
  fs::remove_stale_temporaries(dir->get());
  auto names = backup_file_names(utc_seconds);
  auto created = fs::create_file_atomically(dir->get(), names, document);
  if (!created) {
    using Step = fs::CreateFileError::Step;
    const auto& error = created.error();
    const char* prefix = error.step == Step::Write   ? "Could not write backup file: "
                         : error.step == Step::Flush || error.step == Step::FlushFolder ? "Could not flush backup file: "
                                                     : "Could not create backup file: ";
    return fail(prefix + error.error.message());
  }
  std::string path = folder;
  if (!path.ends_with('/')) path += '/';
  return path + created->name;
}

Result<BackupResult> run_statistics_backup(StatisticsService& service, const PathResolver& paths,
                                           const UtcClock& clock) {
  auto snapshot = statistics_export_document(service);
  if (!snapshot) return fail(statistics_error_message(snapshot.error()));
  auto document = write_export_document(*snapshot);
  if (!document) return fail(statistics_error_message(document.error()));
  auto settings = TRY(load_backup_settings(paths));
  if (!settings.directory) return fail("Choose a backup folder before backing up");
  const std::int64_t now = clock();
  auto path = TRY(write_backup_file(*settings.directory, *document, now));
  settings.last_backup_at = now;
  settings.last_backup_path = path;
  TRY(save_backup_settings(paths, settings));
  return BackupResult{std::move(path), now};
}

}  // namespace sorvane::statistics
