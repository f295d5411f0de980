#include "base/data_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/product.h"

namespace sorvane {
namespace {

// An XDG variable counts only when it holds an absolute path; a relative one is ignored as the
// base-directory rules say, so the program never writes relative to where it was started.
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path{};
}

}  // namespace

Result<std::filesystem::path> PathResolver::home_dir() const {
  if (auto home = absolute_env("HOME"); !home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return std::filesystem::path(entry->pw_dir);
  }
  return fail(kUnknownPath);
}

Result<std::filesystem::path> PathResolver::local_data_dir() const {
  auto base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    auto home = TRY(home_dir());
    base = home / ".local" / "share";
  }
  return base / std::string(product::kIdentifier);
}

Result<std::filesystem::path> PathResolver::config_dir() const {
  auto base = absolute_env("XDG_CONFIG_HOME");
  if (base.empty()) {
    auto home = TRY(home_dir());
    base = home / ".config";
  }
  return base / std::string(product::kConfigFolderName);
}

}  // namespace sorvane
