#include "statistics/statistics_clock.h"

#include <ctime>

namespace sorvane::statistics {
namespace {

class SystemClock final : public StatisticsClock {
 public:
  CalendarDate current_day() const override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CalendarDate{std::chrono::year(local.tm_year + 1900), std::chrono::month(local.tm_mon + 1),
                        std::chrono::day(local.tm_mday)};
  }
  std::chrono::nanoseconds elapsed() const override { return std::chrono::steady_clock::now() - origin_; }

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<StatisticsClock> system_statistics_clock() { return std::make_unique<SystemClock>(); }

}  // namespace sorvane::statistics
