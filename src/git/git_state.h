// The managed state of cloning.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

namespace sorvane::git {

/// Registered once at start: the flag that asks a running clone to stop, and the folders the
/// user picked as clone parents during this run.
struct GitState {
  std::atomic<bool> clone_cancel{false};
  std::mutex clone_parents_mutex;
  std::vector<std::filesystem::path> clone_parents;  // guarded by clone_parents_mutex
};

}  // namespace sorvane::git
