// A settable clock, injectable storage faults and a scratch folder for the store tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "statistics/statistics_service.h"
#include "statistics/state_fixtures.h"

namespace sorvane::statistics::testing {

/// The readings a ManualClock answers; tests move them.
struct ClockReadings {
  CalendarDate day = date(2026, 5, 10);
  std::chrono::nanoseconds elapsed{0};
};

class ManualClock final : public StatisticsClock {
 public:
  explicit ManualClock(std::shared_ptr<ClockReadings> readings) : readings_(std::move(readings)) {}
  CalendarDate current_day() const override { return readings_->day; }
  std::chrono::nanoseconds elapsed() const override { return readings_->elapsed; }

 private:
  std::shared_ptr<ClockReadings> readings_;
};

/// Storage steps to fail, by operation name, with an errno; each entry fails every time until
/// cleared. Also remembers which steps ran.
class FaultPlan {
 public:
  void fail(const std::string& operation, int error) {
    std::lock_guard lock(mutex_);
    failing_[operation] = error;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    failing_.clear();
  }
  int before(std::string_view operation) {
    std::lock_guard lock(mutex_);
    ++seen_[std::string(operation)];
    auto it = failing_.find(std::string(operation));
    return it == failing_.end() ? 0 : it->second;
  }
  int times_seen(const std::string& operation) {
    std::lock_guard lock(mutex_);
    return seen_[operation];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> failing_;
  std::map<std::string, int> seen_;
};

/// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-stats-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Open options with a manual clock and the fault plan.
inline StatisticsOpenOptions test_options(std::shared_ptr<ClockReadings> readings,
                                          std::shared_ptr<FaultPlan> faults = nullptr) {
  StatisticsOpenOptions options;
  options.make_clock = [readings] { return std::make_unique<ManualClock>(readings); };
  if (faults) options.faults = [faults](std::string_view op) { return faults->before(op); };
  return options;
}

/// A state with a generation and an epoch, consistent and encoded as the store writes it.
inline std::string generation_bytes(std::uint64_t generation, std::uint64_t epoch = 0, std::uint64_t words = 0) {
  PersistedState s = fresh_statistics_state();
  s.generation = generation;
  s.tracking_epoch = epoch;
  s.lifetime.authored_words = words;
  s.lifetime.authored_graphemes = words;
  return encode_persisted_state(s);
}

}  // namespace sorvane::statistics::testing
