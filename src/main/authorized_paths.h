// The registry of paths the user selected: open handles of picked files and their folders.
#pragma once

#include <map>
#include <string>

#include "base/owned_fd.h"
#include "base/poisonable_mutex.h"

namespace sorvane {

/// Two maps, each under its own lock (files before folders when both are needed): a file's
/// absolute path to an open handle of the file, and that file's folder to a handle of the
/// folder. Registering a path again replaces and closes the older handle.
struct AuthorizedPaths {
  PoisonableMutex<std::map<std::string, OwnedFd>> selected_files;
  PoisonableMutex<std::map<std::string, OwnedFd>> selected_directories;
};

}  // namespace sorvane
