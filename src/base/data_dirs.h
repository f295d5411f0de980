// Where the program keeps its own files, resolved the XDG way.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace sorvane {

/// Resolves the per-user folders the program uses. The default follows the XDG base
/// directories; tests and start-up failure cases substitute their own.
class PathResolver {
 public:
  virtual ~PathResolver() = default;
  /// `$XDG_DATA_HOME/com.ashgrove.sorvane` (default `~/.local/share/...`). Not created here.
  virtual Result<std::filesystem::path> local_data_dir() const;
  /// `$XDG_CONFIG_HOME/sorvane` (default `~/.config/sorvane`), home of legacy credential files.
  virtual Result<std::filesystem::path> config_dir() const;
  /// The user's home folder.
  virtual Result<std::filesystem::path> home_dir() const;
};

/// The message of a folder that cannot be resolved.
inline constexpr const char* kUnknownPath = "unknown path";

}  // namespace sorvane
