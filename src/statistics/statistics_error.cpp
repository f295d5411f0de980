#include "statistics/statistics_error.h"

namespace sorvane::statistics {

const char* statistics_error_code_name(StatisticsErrorCode code) {
  switch (code) {
    case StatisticsErrorCode::Locked: return "locked";
    case StatisticsErrorCode::CorruptState: return "corruptState";
    case StatisticsErrorCode::FutureSchema: return "futureSchema";
    case StatisticsErrorCode::UnsafeStorageEntry: return "unsafeStorageEntry";
    case StatisticsErrorCode::TrackingDisabled: return "trackingDisabled";
    case StatisticsErrorCode::UnauthorizedCaller: return "unauthorizedCaller";
    case StatisticsErrorCode::ImportFileInvalid: return "importFileInvalid";
    case StatisticsErrorCode::StaleTrackingEpoch: return "staleTrackingEpoch";
    case StatisticsErrorCode::InvalidBatchId: return "invalidBatchId";
    case StatisticsErrorCode::EmptyBatch: return "emptyBatch";
    case StatisticsErrorCode::BatchLimitExceeded: return "batchLimitExceeded";
    case StatisticsErrorCode::ImpossibleActivityDelta: return "impossibleActivityDelta";
    case StatisticsErrorCode::ArithmeticOverflow: return "arithmeticOverflow";
    case StatisticsErrorCode::Io: return "io";
    case StatisticsErrorCode::Serialization: return "serialization";
    case StatisticsErrorCode::Poisoned: return "poisoned";
  }
  return "io";
}

std::string statistics_error_message(const StatisticsError& e) {
  using C = StatisticsErrorCode;
  switch (e.code) {
    case C::Locked: return "statistics are already in use by another process";
    case C::CorruptState: return "statistics state is corrupt";
    case C::FutureSchema:
      return "statistics schema version " + std::to_string(e.first) +
             " is newer than supported version " + std::to_string(e.second);
    case C::UnsafeStorageEntry: return "statistics storage contains an unsafe link or reparse point";
    case C::TrackingDisabled: return "statistics tracking is disabled";
    case C::UnauthorizedCaller:
      return "statistics commands are available only to the main application window";
    case C::ImportFileInvalid:
      return "the selected file is not a valid Sorvane statistics export: " + e.message;
    case C::StaleTrackingEpoch:
      return "the activity batch belongs to tracking epoch " + std::to_string(e.second) + ", not " +
             std::to_string(e.first);
    case C::InvalidBatchId: return "invalid activity batch UUID";
    case C::EmptyBatch: return "an activity batch must contain a non-zero delta";
    case C::BatchLimitExceeded: return "activity batch exceeds the accepted numeric limits";
    case C::ImpossibleActivityDelta: return "authored words cannot exceed authored graphemes";
    case C::ArithmeticOverflow: return "a statistics value exceeds JavaScript's safe integer range";
    case C::Io: return "statistics storage failed during " + e.operation + ": " + e.message;
    case C::Serialization: return "statistics serialization failed";
    case C::Poisoned: return "statistics state lock was poisoned";
  }
  return "statistics storage failed";
}

OrderedJson to_json(const StatisticsError& e) {
  using C = StatisticsErrorCode;
  OrderedJson out = OrderedJson::object();
  out["code"] = statistics_error_code_name(e.code);
  switch (e.code) {
    case C::FutureSchema:
      out["details"] = OrderedJson{{"found", e.first}, {"supported", e.second}};
      break;
    case C::ImportFileInvalid:
      out["details"] = OrderedJson{{"message", e.message}};
      break;
    case C::StaleTrackingEpoch:
      out["details"] = OrderedJson{{"expected", e.first}, {"received", e.second}};
      break;
    case C::Io:
      out["details"] = OrderedJson{{"operation", e.operation}, {"message", e.message}};
      break;
    default:
      break;
  }
  return out;
}

}  // namespace sorvane::statistics
