#include "statistics/backup_settings.h"

#include <cerrno>
#include <system_error>

#include "base/capability_fs.h"
#include "base/json_shape.h"
#include "base/quoted_input.h"

namespace sorvane::statistics {
namespace {

// The settings file is a few hundred bytes; a file far larger is not ours to read whole.
constexpr std::uint64_t kSettingsFileLimit = 1024 * 1024;

constexpr BackupInterval kIntervals[] = {BackupInterval::Daily, BackupInterval::Every3Days, BackupInterval::Weekly,
                                         BackupInterval::Monthly};

std::vector<std::string> interval_names() {
  std::vector<std::string> names;
  for (auto interval : kIntervals) names.emplace_back(backup_interval_name(interval));
  return names;
}

std::optional<BackupInterval> interval_named(std::string_view name) {
  for (auto interval : kIntervals) {
    if (name == backup_interval_name(interval)) return interval;
  }
  return std::nullopt;
}

// `interval` by its name; another text is an unknown variant.
template <class Settings>
constexpr FieldCodec<Settings> kIntervalCodec{
    [](const Settings& settings) { return OrderedJson(backup_interval_name(settings.interval)); },
    [](const Json& value, Settings& settings) -> Status {
      if (!value.is_string()) return fail(json_kind_mismatch(value, "a string"));
      const auto& name = value.get_ref<const std::string&>();
      auto interval = interval_named(name);
      if (!interval) {
        return fail("unknown variant " + quoted_input(name, '`') +
                    ", expected one of `daily`, `every3days`, `weekly`, `monthly`");
      }
      settings.interval = *interval;
      return {};
    },
    [] { return JsonShape::choice(interval_names()); }};

constexpr auto kSettingsFields = std::to_array<RecordField<BackupSettings>>({
    {"enabled", &BackupSettings::enabled},
    {"interval", kIntervalCodec<BackupSettings>},
    {"directory", &BackupSettings::directory, Presence::Optional},
    {"lastBackupAt", &BackupSettings::last_backup_at, Presence::Optional},
    {"lastBackupPath", &BackupSettings::last_backup_path, Presence::Optional},
});

// What the page may change: the first three fields of the file.
constexpr auto kInputFields = std::to_array<RecordField<BackupSettingsInput>>({
    {"enabled", &BackupSettingsInput::enabled},
    {"interval", kIntervalCodec<BackupSettingsInput>},
    {"directory", &BackupSettingsInput::directory, Presence::Optional},
});

// The file's shape, built once.
const JsonShape& settings_shape() {
  static const auto shape = record_shape(kSettingsFields, "backup settings", UnknownKeys::Skip, /*list_form=*/true);
  return *shape;
}

}  // namespace

const char* backup_interval_name(BackupInterval interval) {
  switch (interval) {
    case BackupInterval::Daily: return "daily";
    case BackupInterval::Every3Days: return "every3days";
    case BackupInterval::Weekly: return "weekly";
    case BackupInterval::Monthly: return "monthly";
  }
  return "weekly";
}

OrderedJson to_json(const BackupSettings& settings) { return write_record(settings, kSettingsFields); }

Result<BackupSettings> decode_backup_settings(std::string_view text) {
  const Json parsed = TRY(read_shaped_json(text, settings_shape()));
  return read_record(parsed, kSettingsFields);
}

Result<BackupSettingsInput> read_backup_settings_input(const Json& json) {
  Json object = json;
  if (json.is_array()) {
    // The three values in their order; `directory` may be left out.
    if (json.size() < 2 || json.size() > 3) {
      return fail("invalid length " + std::to_string(json.size()) + ", expected 3 values");
    }
    object = list_as_record(json, kInputFields);
  }
  return read_record(object, kInputFields, {.unknown = UnknownKeys::Skip, .what = "backup settings"});
}

Result<std::filesystem::path> backup_settings_path(const PathResolver& paths) {
  auto dir = paths.local_data_dir();
  if (!dir) return fail("resolve application-local data directory: " + dir.error());
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return fail("create application-local data directory: " + error.message());
  return *dir / kBackupSettingsFile;
}

Result<BackupSettings> load_backup_settings(const PathResolver& paths) {
  auto path = TRY(backup_settings_path(paths));
  auto read_failure = [](const fs::SysError& error) { return fail("read backup settings: " + error.message()); };
  auto dir = fs::open_directory(path.parent_path());
  if (!dir) return read_failure(dir.error());
  auto file = fs::open_file_beneath(dir->get(), kBackupSettingsFile, fs::FileAccess::Read);
  if (!file && file.error().is(ENOENT)) return BackupSettings{};
  if (!file) return read_failure(file.error());
  auto text = fs::read_all(file->get(), kSettingsFileLimit);
  if (!text) return read_failure(text.error());
  auto settings = decode_backup_settings(*text);
  if (!settings) return fail("parse backup settings: " + settings.error());
  return settings;
}

Status save_backup_settings(const PathResolver& paths, const BackupSettings& settings) {
  auto path = TRY(backup_settings_path(paths));
  std::string text;
  try {
    text = to_json(settings).dump(2);
  } catch (const std::exception& e) {
    return fail(std::string("serialize backup settings: ") + e.what());
  }
  auto write_failure = [](const fs::SysError& error) { return fail("write backup settings: " + error.message()); };
  auto dir = fs::open_directory(path.parent_path());
  if (!dir) return write_failure(dir.error());
  auto file = fs::open_file_beneath(dir->get(), kBackupSettingsTemporary, fs::FileAccess::Replace);
  if (!file) return write_failure(file.error());
  if (auto written = fs::write_all(file->get(), text); !written) return write_failure(written.error());
  if (auto synced = fs::sync(file->get()); !synced) return write_failure(synced.error());
  auto renamed =
      fs::rename_entry(dir->get(), kBackupSettingsTemporary, dir->get(), kBackupSettingsFile, fs::RenameMode::Replace);
  if (!renamed) return fail("finalize backup settings: " + renamed.error().message());
  if (auto synced = fs::sync(dir->get()); !synced) return fail("finalize backup settings: " + synced.error().message());
  return {};
}

}  // namespace sorvane::statistics
