// The built-in configuration: identity, the one window, the page's security policy and the
// platform operations the page may call. Fixed at build time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // the page document of the embedded assets
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorations = true;
  bool resizable = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string author;
  std::vector<WindowConfig> windows;
  /// The content-security policy sent with every page response.
  std::string content_security_policy;
  /// Platform operations of the shell that the page may call (the program's own commands
  /// need no permission).
  std::vector<std::string> permitted_operations;
};

/// Builds the configuration; every value is a constant.
AppConfig build_context();

}  // namespace sorvane
