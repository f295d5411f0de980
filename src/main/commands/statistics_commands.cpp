// The four quick statistics commands. They answer a StatisticsSnapshot, and fail with the
// statistics error object {code, details} rather than a sentence.
#include <array>
#include <span>

#include "main/command_groups.h"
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

Reply answer_snapshot(Result<StatisticsSnapshot, StatisticsError> snapshot) {
  if (!snapshot) return reject_statistics(snapshot.error());
  return statistics::to_json(*snapshot);
}

// The statistics are private to the page: only the window labelled `main` may read or change
// them. Checked after every argument was read.
std::optional<Failure<OrderedJson>> refuse_other_windows(const WindowRef& window) {
  if (window.label == "main") return std::nullopt;
  return reject_statistics(StatisticsError::of(StatisticsErrorCode::UnauthorizedCaller));
}

Reply statistics_get(CommandCall& call) {
  const WindowRef* window = SORVANE_ARG(call.window());
  StatisticsService* service = SORVANE_ARG(call.state<StatisticsService>("service"));
  if (auto refused = refuse_other_windows(*window)) return *refused;
  return answer_snapshot(statistics::statistics_export_document(*service));
}

Reply statistics_record(CommandCall& call) {
  const WindowRef* window = SORVANE_ARG(call.window());
  StatisticsService* service = SORVANE_ARG(call.state<StatisticsService>("service"));
  const Json* json = SORVANE_ARG(call.record("request"));
  auto request = statistics::read_record_activity_request(*json);
  if (!request) return reject_text(call.bad_arg("request", request.error()));
  if (auto refused = refuse_other_windows(*window)) return *refused;
  return answer_snapshot(statistics::statistics_record_activity(*service, *request));
}

Reply statistics_set_preferences(CommandCall& call) {
  const WindowRef* window = SORVANE_ARG(call.window());
  StatisticsService* service = SORVANE_ARG(call.state<StatisticsService>("service"));
  const Json* json = SORVANE_ARG(call.record("request"));
  auto request = statistics::read_statistics_preferences(*json);
  if (!request) return reject_text(call.bad_arg("request", request.error()));
  if (auto refused = refuse_other_windows(*window)) return *refused;
  return answer_snapshot(statistics::statistics_change_preferences(*service, *request));
}

// Takes the service lock, opens the store if needed, then the store's state lock, and
// replaces the record with a fresh one under a new tracking epoch.
Reply statistics_reset(CommandCall& call) {
  const WindowRef* window = SORVANE_ARG(call.window());
  StatisticsService* service = SORVANE_ARG(call.state<StatisticsService>("service"));
  if (auto refused = refuse_other_windows(*window)) return *refused;
  return answer_snapshot(statistics::statistics_reset_state(*service));
}

constexpr std::array kRows = {
    CommandSpec{"statistics_get", CommandMode::Sync, statistics_get},
    CommandSpec{"statistics_record", CommandMode::Sync, statistics_record},
    CommandSpec{"statistics_set_preferences", CommandMode::Sync, statistics_set_preferences},
    CommandSpec{"statistics_reset", CommandMode::Inline, statistics_reset},
};

}  // namespace

std::span<const CommandSpec> statistics_commands() { return kRows; }

}  // namespace sorvane
