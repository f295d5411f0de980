// The open folder and the recent-folders list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "base/strict_json.h"

namespace sorvane::library {

/// The open folder: the root as it was opened and a handle every file operation goes beneath.
struct Workspace {
  std::filesystem::path root;
  OwnedFd dir;
};

/// Registered once at start. The open folder and the recent list each have their own lock;
/// when both are needed the open-folder lock comes first.
class WorkspaceState {
 public:
  WorkspaceState(std::optional<std::filesystem::path> recent_file, std::vector<std::string> recent)
      : recent_file_(std::move(recent_file)), recent_(std::move(recent)) {}

  /// `workspaces.json` in the data folder; none when the folder could not be resolved.
  const std::optional<std::filesystem::path>& recent_file() const { return recent_file_; }

  std::mutex& current_mutex() { return current_mutex_; }
  std::optional<Workspace>& current() { return current_; }  // guarded by current_mutex()
  std::mutex& recent_mutex() { return recent_mutex_; }
  std::vector<std::string>& recent() { return recent_; }  // guarded by recent_mutex()

 private:
  std::optional<std::filesystem::path> recent_file_;
  std::mutex current_mutex_;
  std::optional<Workspace> current_;
  std::mutex recent_mutex_;
  std::vector<std::string> recent_;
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
