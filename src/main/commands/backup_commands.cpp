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

Reply respond_backup_settings(const Result<BackupSettings>& settings) {
  if (!settings) return reject_text(settings.error());
  return statistics::to_json(*settings);
}

Reply backup_get_settings(CommandCall& call) { return respond_backup_settings(statistics::load_backup_settings(call.app().paths())); }

// Only the switch, the interval and the folder change; the time and path of the last backup
// stay as stored.
Reply backup_set_settings(CommandCall& call) {
  // The settings come as an object, or as their three values in a list.
  const Json* json = SORVANE_ARG(call.optional_raw("settings"));
  if (!json) return reject_text(call.record("settings").error());
  auto input = statistics::read_backup_settings_input(*json);
  if (!input) return reject_text(call.bad_arg("settings", input.error()));
  // A folder's path is checked whenever one is given: a backup runs whether automatic backups are
  // on or not. The folder itself is opened only when they are switched on.
  if (input->directory) {
    if (auto named = check_selected_path(*input->directory); !named) {
      return reject_text("Backup folder is not usable: " + named.error());
    }
  }
  if (input->enabled) {
    if (!input->directory) return reject_text("Choose a backup folder before enabling automatic backups");
    if (auto usable = open_selected_directory(*input->directory); !usable) {
      return reject_text("Backup folder is not usable: " + usable.error());
    }
  }
  auto settings = statistics::load_backup_settings(call.app().paths());
  if (!settings) return reject_text(settings.error());
  settings->enabled = input->enabled;
  settings->interval = input->interval;
  settings->directory = input->directory;
  if (auto saved = statistics::save_backup_settings(call.app().paths(), *settings); !saved) {
    return reject_text(saved.error());
  }
  return statistics::to_json(*settings);
}

// Nothing is stored here: the page hands the folder to backup_set_settings.
Reply backup_pick_directory(CommandCall& call) {
  auto answer = call.app().dialogs().pick_folder("Choose Backup Folder");
  if (!answer) return OrderedJson(nullptr);
  auto path = resolve_selected_path(*answer);
  if (!path) return reject_text(path.error());
  return OrderedJson(*path);
}

// Writes a backup whenever it is asked, whether automatic backups are on or not: when one is
// due is the page's decision.
Reply backup_run(CommandCall& call) {
  const WindowRef* window = SORVANE_ARG(call.window());
  StatisticsService* service = SORVANE_ARG(call.state<StatisticsService>("service"));
  if (window->label != "main") {
    return reject_text(statistics::statistics_error_message(
        statistics::StatisticsError::of(statistics::StatisticsErrorCode::UnauthorizedCaller)));
  }
  auto result = statistics::run_statistics_backup(*service, call.app().paths());
  if (!result) return reject_text(result.error());
  return statistics::to_json(*result);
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
