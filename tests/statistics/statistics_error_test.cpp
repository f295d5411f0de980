#include "statistics/statistics_error.h"

#include <gtest/gtest.h>

namespace sorvane::statistics {
namespace {

TEST(StatisticsError, StaleEpochNamesReceivedFirstAndKeepsExpectedFirstInJson) {
  auto e = StatisticsError::stale_tracking_epoch(7, 6);
  EXPECT_EQ(statistics_error_message(e), "the activity batch belongs to tracking epoch 6, not 7");
  EXPECT_EQ(dump_json(to_json(e)),
            R"({"code":"staleTrackingEpoch","details":{"expected":7,"received":6}})");
}

TEST(StatisticsError, CasesWithoutDetailsHaveOnlyACode) {
  for (auto code : {StatisticsErrorCode::Locked, StatisticsErrorCode::Poisoned,
                    StatisticsErrorCode::UnauthorizedCaller, StatisticsErrorCode::ArithmeticOverflow}) {
    auto json = to_json(StatisticsError::of(code));
    EXPECT_EQ(json.size(), 1u);
    EXPECT_FALSE(json.contains("details"));
  }
}

TEST(StatisticsError, DetailedCasesWriteTheirFieldsInOrder) {
  EXPECT_EQ(dump_json(to_json(StatisticsError::io("rename generation", "No space left on device"))),
            R"({"code":"io","details":{"operation":"rename generation","message":"No space left on device"}})");
  EXPECT_EQ(dump_json(to_json(StatisticsError::future_schema(3, 2))),
            R"({"code":"futureSchema","details":{"found":3,"supported":2}})");
  EXPECT_EQ(statistics_error_message(StatisticsError::future_schema(3, 2)),
            "statistics schema version 3 is newer than supported version 2");
  EXPECT_EQ(statistics_error_message(StatisticsError::import_file_invalid("the file is empty")),
            "the selected file is not a valid Sorvane statistics export: the file is empty");
}

}  // namespace
}  // namespace sorvane::statistics
