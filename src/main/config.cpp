#include "main/config.h"

#include "base/product.h"

namespace sorvane {

AppConfig build_context() {
  AppConfig config;
  config.product_name = std::string(product::kName);
  config.version = std::string(product::kVersion);
  config.identifier = std::string(product::kIdentifier);
  config.description = "Markdown editor with LaTeX equations that publishes to Medium";
  config.author = "Ashgrove";
  config.windows.push_back(WindowConfig{
      .label = "main",
      .title = std::string(product::kName),
      .url = "index.html",
      .width = 1200,
      .height = 800,
      .min_width = 900,
      .min_height = 600,
      .decorations = false,
      .resizable = true,
  });
  config.content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "connect-src 'self' ipc:; img-src 'self' blob: data: https:; font-src 'self' data:; "
      "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
  config.permitted_operations = {"window.start_dragging", "window.toggle_maximize_on_drag",
                                 "dialog.message", "event.emit", "event.listen", "event.unlisten"};
  return config;
}

}  // namespace sorvane
