// The managed state of cloning.
#pragma once

#include <atomic>
#include <filesystem>
#include <vector>

#include "base/poisonable_mutex.h"

namespace sorvane::git {

/// Registered once at start: the flag that asks a running clone to stop, and the folders the
/// user picked as clone parents during this run.
struct GitState {
  std::atomic<bool> clone_cancel{false};
  PoisonableMutex<std::vector<std::filesystem::path>> clone_parents;
};

}  // namespace sorvane::git
