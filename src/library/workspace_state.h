// The open folder and the recent-folders list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "base/poisonable_mutex.h"
#include "base/strict_json.h"

namespace sorvane::library {

/// The open folder: the root as it was opened and a handle every file operation goes beneath.
struct Workspace {
  std::filesystem::path root;
  OwnedFd dir;
};

/// Registered once at start. The open folder and the recent list each sit behind their own
/// lock; when both are needed the open-folder lock comes first. Neither is ever poisoned in a
/// way that matters: every holder replaces or reads whole values.
class WorkspaceState {
 public:
  WorkspaceState(std::optional<std::filesystem::path> recent_file, std::vector<std::string> recent)
      : recent_file_(std::move(recent_file)), recent_(std::in_place, std::move(recent)) {}

  /// `workspaces.json` in the data folder; none when the folder could not be resolved.
  const std::optional<std::filesystem::path>& recent_file() const { return recent_file_; }

  /// The open folder, none until one is opened.
  PoisonableMutex<std::optional<Workspace>>& current() { return current_; }
  /// The recent folders, most recent first.
  PoisonableMutex<std::vector<std::string>>& recent() { return recent_; }

 private:
  std::optional<std::filesystem::path> recent_file_;
  PoisonableMutex<std::optional<Workspace>> current_;
  PoisonableMutex<std::vector<std::string>> recent_;
};

/// The record of `workspaces.json`: the recent folders, most recent first.
struct RecentFolders {
  std::vector<std::string> folders;
};

/// {"folders": [path, …]}; `save_recent_folders` writes it with a two-space indent.
OrderedJson to_json(const RecentFolders& recent);

/// Reads the recent-folders list from the text of `workspaces.json`: an object whose key
/// `folders` holds an array of path strings. Any fault (not UTF-8, malformed, `folders` missing
/// or repeated, an element that is not a string, text after the object) gives an empty list.
std::vector<std::string> parse_recent_folders(std::string_view text);

/// Largest `workspaces.json` read: twelve paths of the longest length a path may have, with
/// room for escaping, fit well within it.
inline constexpr std::uint64_t kRecentFileLimit = 1024 * 1024;

/// Reads `workspaces.json`; a missing or unreadable file, one that is not a regular file (a
/// link, a FIFO, a device) or one larger than kRecentFileLimit gives an empty list.
std::vector<std::string> read_recent_folders(const std::filesystem::path& file);

}  // namespace sorvane::library
