// The four backup commands. Unlike the statistics commands they fail with one sentence, which
// the page shows as it is.
#include <array>
#include <span>

#include "base/selected_path.h"
#include "main/command_groups.h"
#include "statistics/backup_settings.h"
#include "statistics/statistics_backup.h"

namespace sorvane {
namespace {

using statistics::BackupSettings;
using statistics::StatisticsService;

// The answer of backup_get_settings and backup_set_settings: the settings as stored, or the
// sentence of the step that failed.
Reply respond_backup_settings(Result<BackupSettings> settings) {
  return statistics::to_json(TRY(std::move(settings)));
}

Reply backup_get_settings(CommandCall& call) {
  return respond_backup_settings(statistics::load_backup_settings(call.app().paths()));
}

// Only the switch, the interval and the folder change; the time and path of the last backup
// stay as stored.
Reply backup_set_settings(CommandCall& call) {
  // The settings come as an object, or as their three values in a list.
  auto input = TRY(call.record_or_list("settings", statistics::read_backup_settings_input));
  // A folder's path is checked whenever one is given: a backup runs whether automatic backups are
  // on or not. The folder itself is opened only when they are switched on.
  if (input.directory) {
    if (auto named = check_selected_path(*input.directory); !named) {
      return reject_text("Backup folder is not usable: " + named.error());
    }
  }
  if (input.enabled) {
    if (!input.directory) return reject_text("Choose a backup folder before enabling automatic backups");
    if (auto usable = open_selected_directory(*input.directory); !usable) {
      return reject_text("Backup folder is not usable: " + usable.error());
    }
  }
  auto settings = TRY(statistics::load_backup_settings(call.app().paths()));
  settings.enabled = input.enabled;
  settings.interval = input.interval;
  settings.directory = input.directory;
  TRY(statistics::save_backup_settings(call.app().paths(), settings));
  return respond_backup_settings(std::move(settings));
}

// Nothing is stored here: the page hands the folder to backup_set_settings.
Reply backup_pick_directory(CommandCall& call) {
  auto answer = call.app().dialogs().pick_folder("Choose Backup Folder");
  if (!answer) return OrderedJson(nullptr);
  return OrderedJson(TRY(resolve_selected_path(*answer)));
}

// Writes a backup whenever it is asked, whether automatic backups are on or not: when one is
// due is the page's decision.
Reply backup_run(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  if (window->label != "main") {
    return reject_text(statistics::statistics_error_message(
        statistics::StatisticsError::of(statistics::StatisticsErrorCode::UnauthorizedCaller)));
  }
  return statistics::to_json(TRY(statistics::run_statistics_backup(*service, call.app().paths())));
}

constexpr std::array kRows = {
    CommandSpec{"backup_get_settings", CommandMode::Sync, backup_get_settings},
    CommandSpec{"backup_set_settings", CommandMode::Sync, backup_set_settings},
    CommandSpec{"backup_pick_directory", CommandMode::Task, backup_pick_directory},
    CommandSpec{"backup_run", CommandMode::Sync, backup_run},
};

}  // namespace

std::span<const CommandSpec> backup_commands() { return kRows; }

}  // namespace sorvane
