// A temporary HOME (and XDG folders beneath it) for one test, restored and removed after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvane::testing {

/// Makes a fresh folder, points HOME at it and clears the XDG variables so that every
/// resolved folder lies beneath it. Everything is restored and removed on destruction.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-home-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    for (const char* name : kVars) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
    }
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path data_dir() const { return path_ / ".local/share/com.ashgrove.sorvane"; }
  std::filesystem::path config_dir() const { return path_ / ".config/sorvane"; }

 private:
  static constexpr const char* kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::filesystem::path path_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace sorvane::testing
