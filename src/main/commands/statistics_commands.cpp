// The statistics commands: the four quick ones, and export and import through the file
// dialogs. They answer a StatisticsSnapshot (export: the written path), and fail with the
// statistics error object {code, details} rather than a sentence.
#include <array>
#include <span>

#include "base/capability_fs.h"
#include "main/authorized_paths.h"
#include "main/command_groups.h"
#include "statistics/export_document.h"
#include "statistics/statistics_service.h"

namespace sorvane {
namespace {

using statistics::StatisticsError;
using statistics::StatisticsErrorCode;
using statistics::StatisticsService;
using statistics::StatisticsSnapshot;

// The page's error value; should building it ever fail, the failure's text goes instead.
Failure<OrderedJson> reject_statistics(const StatisticsError& error) {
  try {
    return {statistics::to_json(error)};
  } catch (const std::exception& e) {
    return {OrderedJson(e.what())};
  }
}

// The result with its error as these commands answer it: the {code, details} object.
template <class T>
Result<T, OrderedJson> with_error_object(Result<T, StatisticsError> result) {
  if (!result) return reject_statistics(result.error());
  return std::move(result).value();
}

Reply answer_snapshot(Result<StatisticsSnapshot, StatisticsError> snapshot) {
  return statistics::to_json(TRY(with_error_object(std::move(snapshot))));
}

// The statistics are private to the page: only the window labelled `main` may read or change
// them. Checked after every argument was read.
Result<void, OrderedJson> refuse_other_windows(const WindowRef& window) {
  if (window.label == "main") return {};
  return reject_statistics(StatisticsError::of(StatisticsErrorCode::UnauthorizedCaller));
}

Reply statistics_get(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  TRY(refuse_other_windows(*window));
  return answer_snapshot(statistics::statistics_export_document(*service));
}

Reply statistics_record(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  auto request = TRY(call.record("request", statistics::read_record_activity_request));
  TRY(refuse_other_windows(*window));
  return answer_snapshot(statistics::statistics_record_activity(*service, request));
}

Reply statistics_set_preferences(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  auto request = TRY(call.record("request", statistics::read_statistics_preferences));
  TRY(refuse_other_windows(*window));
  return answer_snapshot(statistics::statistics_change_preferences(*service, request));
}

// Takes the service lock, opens the store if needed, then the store's state lock, and
// replaces the record with a fresh one under a new tracking epoch.
Reply statistics_reset(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  TRY(refuse_other_windows(*window));
  return answer_snapshot(statistics::statistics_reset_state(*service));
}

const std::vector<FileFilter>& statistics_file_filters() {
  static const std::vector<FileFilter> filters = {{"Sorvane Statistics", {"json"}}};
  return filters;
}

// The snapshot is taken under the service lock, which is released before the save dialog
// opens: activity recorded meanwhile is not in the file.
Reply statistics_export(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  TRY(refuse_other_windows(*window));
  auto snapshot = TRY(with_error_object(statistics::statistics_export_document(*service)));
  auto document = TRY(with_error_object(statistics::write_export_document(snapshot)));
  FileDialog dialog{"Export Statistics & Trophies", statistics_file_filters(), "sorvane-statistics.json", std::nullopt};
  auto saved = pick_file_to_save(call.app().dialogs(), dialog, "json", document, call.app().paths());
  if (!saved) return reject_statistics(StatisticsError::io("export statistics", saved.error()));
  if (!*saved) return OrderedJson(nullptr);
  return OrderedJson((*saved)->path);
}

// The chosen file, read whole within the import's limit; none when the dialog was cancelled.
Result<std::optional<std::string>, StatisticsError> read_import_file(Dialogs& dialogs) {
  auto io = [](std::string message) { return fail(StatisticsError::io("import statistics", std::move(message))); };
  auto answer = dialogs.open_file("Import Statistics & Trophies", std::nullopt, statistics_file_filters());
  if (!answer) return std::optional<std::string>();
  auto path = resolve_selected_path(*answer);
  if (!path) return io(path.error());
  auto handles = open_selected_file(*path, fs::FileAccess::Read);
  if (!handles) return io(handles.error());
  auto too_large = [] { return fail(StatisticsError::import_file_invalid(statistics::kImportTooLarge)); };
  auto st = fs::stat_fd(handles->file.get());
  if (!st) return io("Failed to read file: " + st.error().message());
  if (static_cast<std::uint64_t>(st->st_size) > statistics::kImportFileLimit) return too_large();
  auto bytes = fs::read_all(handles->file.get(), statistics::kImportFileLimit);
  if (!bytes && bytes.error().is(EFBIG)) return too_large();
  if (!bytes) return io("Failed to read file: " + bytes.error().message());
  return std::optional<std::string>(std::move(*bytes));
}

// The file is chosen, read and parsed before any lock is taken; a store that cannot be opened
// is reported only after the file was found well-formed.
Reply statistics_import(CommandCall& call) {
  const WindowRef* window = TRY(call.window());
  StatisticsService* service = TRY(call.state<StatisticsService>("service"));
  TRY(refuse_other_windows(*window));
  auto bytes = TRY(with_error_object(read_import_file(call.app().dialogs())));
  if (!bytes) return OrderedJson(nullptr);
  auto document = statistics::read_export_document(*bytes);
  if (!document) return reject_statistics(StatisticsError::import_file_invalid(document.error()));
  return answer_snapshot(statistics::statistics_import_document(*service, *document));
}

constexpr std::array kRows = {
    CommandSpec{"statistics_get", CommandMode::Sync, statistics_get},
    CommandSpec{"statistics_record", CommandMode::Sync, statistics_record},
    CommandSpec{"statistics_set_preferences", CommandMode::Sync, statistics_set_preferences},
    CommandSpec{"statistics_reset", CommandMode::Inline, statistics_reset},
    CommandSpec{"statistics_export", CommandMode::Task, statistics_export},
    CommandSpec{"statistics_import", CommandMode::Task, statistics_import},
};

}  // namespace

std::span<const CommandSpec> statistics_commands() { return kRows; }

}  // namespace sorvane
