#include "main/config.h"

#include <algorithm>
#include <cmath>

#include "base/product.h"
#include "base/quoted_input.h"

namespace sorvane {
namespace {

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' ipc: http://ipc.localhost; img-src 'self' blob: data: https:; "
    "font-src 'self' data:; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
static_assert(kContentSecurityPolicy.size() == 249);

// Grouped as the page sees them; all of them act on the window `main` only.
constexpr std::string_view kPermittedOperations[] = {
    // window: dragging, the drag area's double click, read-only queries
    "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:window|get_all_windows",
    "plugin:window|title", "plugin:window|theme", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|cursor_position", "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|available_monitors", "plugin:window|monitor_from_point", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|scene_identifier",
    "plugin:window|activity_name",
    // native dialogs (not the separate confirmation box)
    "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
    // events
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // application
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|shell_version",
    "plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    // webviews
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // paths
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // images
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
    "plugin:image|size",
    // menus and the tray icon: the shell's defaults
    "plugin:menu|new", "plugin:menu|create_default", "plugin:menu|append", "plugin:menu|prepend",
    "plugin:menu|insert", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get",
    "plugin:menu|popup", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu", "plugin:menu|text",
    "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|set_accelerator",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_icon", "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id", "plugin:tray|set_icon", "plugin:tray|set_menu", "plugin:tray|set_tooltip",
    "plugin:tray|set_title", "plugin:tray|set_visible", "plugin:tray|set_temp_dir_path",
    // resources
    "plugin:resources|close",
};

// The mark: a rounded square in deep teal with a pale quill stroke, drawn once at start.
IconImage draw_icon() {
  constexpr int n = 32;
  IconImage icon{n, std::vector<unsigned char>(n * n * 4)};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Coverage of the rounded square (radius 7) with a one-pixel soft edge.
      double cx = std::clamp(x + 0.5, 7.0, n - 7.0), cy = std::clamp(y + 0.5, 7.0, n - 7.0);
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      double cover = std::clamp(7.5 - d, 0.0, 1.0);
      // The quill: a thick diagonal stroke from lower left to upper right.
      double stroke = std::fabs((x + 0.5) + (y + 0.5) - n) / std::sqrt(2.0);
      bool on_stroke = stroke < 2.2 && x > 7 && x < 25;
      unsigned char* px = &icon.rgba[(y * n + x) * 4];
      px[0] = on_stroke ? 0xf2 : 0x1d;
      px[1] = on_stroke ? 0xe8 : 0x5c;
      px[2] = on_stroke ? 0xd5 : 0x63;
      px[3] = static_cast<unsigned char>(std::lround(cover * 255));
    }
  }
  return icon;
}

}  // namespace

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
  config.content_security_policy = std::string(kContentSecurityPolicy);
  config.permitted_operations.assign(std::begin(kPermittedOperations), std::end(kPermittedOperations));
  config.icon = draw_icon();
  return config;
}

std::string not_allowed_by_acl(std::string_view operation) {
  return "Command " + input_excerpt(operation) + " not allowed by ACL";
}

}  // namespace sorvane
