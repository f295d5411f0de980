// The one error of the statistics service, with its sentence and its {code, details} form.
#pragma once

#include <cstdint>
#include <string>

#include "base/strict_json.h"

namespace sorvane::statistics {

/// The sixteen cases, in the order their codes are declared.
enum class StatisticsErrorCode {
  Locked,
  CorruptState,
  FutureSchema,
  UnsafeStorageEntry,
  TrackingDisabled,
  UnauthorizedCaller,
  ImportFileInvalid,
  StaleTrackingEpoch,
  InvalidBatchId,
  EmptyBatch,
  BatchLimitExceeded,
  ImpossibleActivityDelta,
  ArithmeticOverflow,
  Io,
  Serialization,
  Poisoned,
};

/// A copyable error value. Only the detail fields of its case are meaningful:
/// `futureSchema` {found, supported}, `importFileInvalid` {message},
/// `staleTrackingEpoch` {expected, received}, `io` {operation, message}.
struct StatisticsError {
  StatisticsErrorCode code = StatisticsErrorCode::Io;
  std::uint64_t first = 0;   // found / expected
  std::uint64_t second = 0;  // supported / received
  std::string operation;
  std::string message;

  static StatisticsError of(StatisticsErrorCode code) { return {code}; }
  static StatisticsError future_schema(std::uint64_t found, std::uint64_t supported) {
    return {StatisticsErrorCode::FutureSchema, found, supported};
  }
  static StatisticsError import_file_invalid(std::string message) {
    return {StatisticsErrorCode::ImportFileInvalid, 0, 0, {}, std::move(message)};
  }
  static StatisticsError stale_tracking_epoch(std::uint64_t expected, std::uint64_t received) {
    return {StatisticsErrorCode::StaleTrackingEpoch, expected, received};
  }
  static StatisticsError io(std::string operation, std::string message) {
    return {StatisticsErrorCode::Io, 0, 0, std::move(operation), std::move(message)};
  }

  bool operator==(const StatisticsError&) const = default;
};

/// The camelCase code the page sees ("staleTrackingEpoch").
const char* statistics_error_code_name(StatisticsErrorCode code);
/// The fixed English sentence, without a trailing full stop.
std::string statistics_error_message(const StatisticsError& error);
/// {code} or {code, details} with the detail fields in their fixed order.
OrderedJson to_json(const StatisticsError& error);

/// The `io` operation of a service whose data folder could not be resolved.
inline constexpr const char* kResolveDataDirOperation = "resolve application-local data directory";

}  // namespace sorvane::statistics
