// The clock the statistics read: today's local date and a monotonic time since the store opened.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "statistics/day_key.h"

namespace sorvane::statistics {

class StatisticsClock {
 public:
  virtual ~StatisticsClock() = default;
  /// Today's calendar date in the local time zone.
  virtual CalendarDate current_day() const = 0;
  /// Time since the clock was started; never goes back.
  virtual std::chrono::nanoseconds elapsed() const = 0;
};

/// The system's clock: local date from the wall clock, elapsed time from the monotonic clock,
/// with its origin at the moment of creation.
std::unique_ptr<StatisticsClock> system_statistics_clock();

/// A clock that an end-to-end test moves: each reading reads `file`, which holds a day key and,
/// optionally after a blank, a number of seconds added to the monotonic time. A file that cannot
/// be read or understood reads as the system's clock. Offered only under automation.
std::unique_ptr<StatisticsClock> file_statistics_clock(std::filesystem::path file);

/// A test seam: called before each storage step with the step's operation name; a non-zero
/// answer is an errno with which that step fails as if the system had refused it.
using StorageFaultHook = std::function<int(std::string_view operation)>;

/// How the store is opened: the clock it starts (the system's unless given) and, in tests, the
/// storage faults to inject.
struct StatisticsOpenOptions {
  std::function<std::unique_ptr<StatisticsClock>()> make_clock;
  StorageFaultHook faults;
};

}  // namespace sorvane::statistics
