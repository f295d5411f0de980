// The clock an end-to-end test moves through a file.
#include <gtest/gtest.h>

#include "statistics/statistics_clock.h"
#include "statistics/store_support.h"

namespace sorvane::statistics {
namespace {

using namespace testing;

TEST(FileClock, ReadsTheDayAndTheShiftAtEachReadingAndFallsBackToTheSystem) {
  ScratchFolder scratch;
  auto file = scratch / "clock";
  auto clock = file_statistics_clock(file);
  auto system = system_statistics_clock();
  EXPECT_EQ(clock->current_day(), system->current_day()) << "no file yet";
  write_file(file, "2025-12-24 86400\n");
  EXPECT_EQ(clock->current_day(), date(2025, 12, 24));
  EXPECT_GE(clock->elapsed(), std::chrono::seconds(86400));
  write_file(file, "2025-12-25");
  EXPECT_EQ(clock->current_day(), date(2025, 12, 25));
  EXPECT_LT(clock->elapsed(), std::chrono::seconds(86400));
  write_file(file, "2025-2-30 5");
  EXPECT_EQ(clock->current_day(), system->current_day()) << "not a day key";
}

}  // namespace
}  // namespace sorvane::statistics
