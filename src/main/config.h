// The built-in configuration: identity, the one window, the page's security policy, the
// platform operations the page may call and the window icon. Fixed at build time.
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

/// A square RGBA image, rows top to bottom, 4 bytes a pixel.
struct IconImage {
  int size = 0;
  std::vector<unsigned char> rgba;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string author;
  std::vector<WindowConfig> windows;
  /// The content-security policy sent with every page response (the shell adds the hashes of
  /// the page's scripts to its script-src).
  std::string content_security_policy;
  /// Platform operations of the shell that the page may call, named "plugin:<group>|<op>";
  /// every other platform operation is refused with "Command {} not allowed by ACL". The
  /// program's own commands need no permission.
  std::vector<std::string> permitted_operations;
  /// The window and taskbar icon, 32 x 32.
  IconImage icon;
};

/// Builds the configuration; every value is a constant.
AppConfig build_context();

/// The refusal of a platform operation the page may not call.
std::string not_allowed_by_acl(std::string_view operation);

}  // namespace sorvane
