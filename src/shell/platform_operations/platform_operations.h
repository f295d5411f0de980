// The shell's own platform operations that the page may call ("plugin:<group>|<operation>"):
// one table of every operation the configuration permits, each either run here on the GTK
// thread or refused with a sentence that names it and says why it cannot exist on this desktop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"
#include "main/app_context.h"
#include "shell/page_bridge.h"

namespace sorvane::shell {

namespace platform {
class Resources;
}

/// What the operations act on: the one window and its view (null once gone), the page's event
/// channel, the dialogs of the commands, and the program's identity.
struct PlatformContext {
  std::function<GtkWindow*()> window;
  std::function<WebKitWebView*()> view;
  std::function<EventSink&()> events;
  std::function<Dialogs&()> dialogs;
  std::string window_label;
  std::string product_name;
  std::string version;
  std::string identifier;
};

/// The operations of one window's page with what they hold for it: the images and menus the
/// page made, by resource id (never reused by one owner), and the ids of its listeners. The
/// shell that offers them owns it; the bridge's handlers and the menus it pops up share it, so
/// that an answer that comes late still finds it.
class PlatformOperations : public std::enable_shared_from_this<PlatformOperations> {
 public:
  static std::shared_ptr<PlatformOperations> create(PlatformContext context);
  ~PlatformOperations();
  PlatformOperations(const PlatformOperations&) = delete;
  PlatformOperations& operator=(const PlatformOperations&) = delete;

  /// Offers every operation of the table to `bridge`; the configuration still decides which the
  /// page may reach.
  void offer(PageBridge& bridge);

  const PlatformContext& context() const { return context_; }
  platform::Resources& resources() { return *resources_; }
  /// A new id for a listener of the page.
  std::uint64_t new_listener() { return next_listener_++; }

 private:
  explicit PlatformOperations(PlatformContext context);

  const PlatformContext context_;
  std::unique_ptr<platform::Resources> resources_;
  std::atomic<std::uint64_t> next_listener_{1};
};

/// The names of every operation the table answers (implemented or refused), in table order.
std::vector<std::string_view> platform_operation_names();

/// The refusal of an operation that has no meaning on this desktop: the operation's name, then why.
std::string unavailable_operation(std::string_view operation, std::string_view reason);

// The path operations, free of GTK so that they can be tested on their own.
namespace platform_paths {
/// The folder of a base-folder number or name ("AppLocalData", 15); an error for none.
Result<std::filesystem::path> base_directory(const Json& directory, std::string_view identifier);
/// Lexically normal form: "." for nothing, no trailing separator except for the root.
std::string normalize(std::string_view path);
/// Joins the parts in order (a later absolute part starts again) and normalises.
std::string join(const std::vector<std::string>& parts);
/// Joins the parts onto the current folder and normalises.
std::string resolve(const std::vector<std::string>& parts);
Result<std::string> dirname(std::string_view path);
Result<std::string> extname(std::string_view path);
Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext);
}  // namespace platform_paths

}  // namespace sorvane::shell
