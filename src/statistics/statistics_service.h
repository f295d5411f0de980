// The managed statistics service: where the store lives and the store once it is open.
#pragma once

#include <filesystem>
#include <memory>
#include <variant>

#include "base/poisonable_mutex.h"
#include "statistics/statistics_error.h"

namespace sorvane::statistics {

class StatisticsStore;

/// Registered once at start. `root` is the statistics folder, or the error every statistics
/// command answers when the data folder could not be resolved. The store is opened by the
/// first statistics command and held, behind the service lock, to the end of the run.
class StatisticsService {
 public:
  explicit StatisticsService(std::variant<std::filesystem::path, StatisticsError> root)
      : root_(std::move(root)) {}

  const std::variant<std::filesystem::path, StatisticsError>& root() const { return root_; }
  PoisonableMutex<std::shared_ptr<StatisticsStore>>& store_slot() { return store_; }

 private:
  std::variant<std::filesystem::path, StatisticsError> root_;
  PoisonableMutex<std::shared_ptr<StatisticsStore>> store_;
};

}  // namespace sorvane::statistics
