#include "statistics/statistics_clock.h"

#include <ctime>
#include <optional>
#include <sstream>

#include "base/capability_fs.h"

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

class FileClock final : public StatisticsClock {
 public:
  explicit FileClock(std::filesystem::path file) : file_(std::move(file)) {}
  CalendarDate current_day() const override {
    auto reading = read();
    return reading ? reading->first : system_.current_day();
  }
  std::chrono::nanoseconds elapsed() const override {
    auto reading = read();
    return system_.elapsed() + (reading ? reading->second : std::chrono::nanoseconds(0));
  }

 private:
  std::optional<std::pair<CalendarDate, std::chrono::nanoseconds>> read() const {
    // Read at every statistics command: a FIFO or a device at the file is refused, never waited on.
    auto text = fs::read_regular_file(file_, fs::Follow::Yes, 4096);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string key;
    long long seconds = 0;
    if (!(in >> key)) return std::nullopt;
    auto day = read_day_key(key);
    if (!day) return std::nullopt;
    if (!(in >> seconds)) seconds = 0;
    return std::pair{*day, std::chrono::nanoseconds(std::chrono::seconds(seconds))};
  }

  std::filesystem::path file_;
  SystemClock system_;
};

}  // namespace

std::unique_ptr<StatisticsClock> file_statistics_clock(std::filesystem::path file) {
  return std::make_unique<FileClock>(std::move(file));
}

std::unique_ptr<StatisticsClock> system_statistics_clock() { return std::make_unique<SystemClock>(); }

}  // namespace sorvane::statistics
